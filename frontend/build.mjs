// Copies the page into dist/; with --serve, serves this folder on the development address.
import {cpSync, mkdirSync, rmSync, readFileSync, existsSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, normalize} from 'node:path';

const here = new URL('.', import.meta.url).pathname;

if (process.argv.includes('--serve')) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
  createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = join(here, path === '/' ? 'index.html' : path);
    if (!file.startsWith(here) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': (types[extname(file)] || 'application/octet-stream') + '; charset=utf-8'});
    res.end(readFileSync(file));
  }).listen(5173, '127.0.0.1', () => console.log('http://127.0.0.1:5173'));
} else {
  rmSync(join(here, 'dist'), {recursive: true, force: true});
  mkdirSync(join(here, 'dist'));
  cpSync(join(here, 'index.html'), join(here, 'dist/index.html'));
  cpSync(join(here, 'src'), join(here, 'dist/src'), {recursive: true});
}
