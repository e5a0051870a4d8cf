// Development check: opens the built dist/index.html from the file system in headless Chromium,
// with the in-memory bridge stand-in, and saves a screenshot of every page in both themes.
//   node tests/dev/screenshots.mjs [output-dir]
// Fails on any page error, any alert (a note's script must never run) or a missing page.
import { chromium } from 'playwright-core';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const out = resolve(process.argv[2] ?? resolve(root, '../test-output/frontend-screenshots'));
mkdirSync(out, { recursive: true });
const page0 = pathToFileURL(resolve(root, 'dist/index.html')).href;
const fake = readFileSync(resolve(here, 'fake-bridge.js'), 'utf8');

const PAGES = [
  ['overview', '#/'],
  ['indexes-search', '#/indexes/search'],
  ['indexes-history', '#/indexes/history?code=000300'],
  ['indexes-compare', '#/indexes/compare?codes=000300,000905,399006'],
  ['indexes-constituents', '#/indexes/constituents?code=000300'],
  ['indexes-etf', '#/indexes/etf?codes=000300,000905'],
  ['macro-yields', '#/macro/yields'],
  ['macro-strategy', '#/macro/strategy'],
  ['macro-repo', '#/macro/repo'],
  ['macro-fx', '#/macro/fx'],
  ['portfolio-holdings', '#/portfolio/holdings'],
  ['portfolio-lookthrough', '#/portfolio/lookthrough'],
  ['portfolio-watch', '#/portfolio/watch'],
  ['notes', '#/notes/1'],
  ['notes-builtin', '#/notes/builtin/investment-idea'],
  ['journal-events', '#/journal/events'],
  ['journal-snapshots', '#/journal/snapshots'],
  ['settings', '#/settings'],
];

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  // The built page's module scripts load from file:// as in the program's web engine.
  args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const problems = [];
async function shoot(theme, withBridge, list) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
  await context.route(/^(https?|wss?):/, (r) => {
    problems.push(`network request: ${r.request().url()}`);
    return r.abort();
  });
  await context.addInitScript((t) => localStorage.setItem('tavrix.theme', t), theme);
  if (withBridge) await context.addInitScript(fake);
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push(`${theme}: page error: ${e.message}`));
  page.on('dialog', (d) => {
    problems.push(`${theme}: dialog opened: ${d.message()}`);
    void d.dismiss();
  });
  for (const [name, hash] of list) {
    await page.goto(`${page0}${hash}`);
    await page.waitForSelector('[data-testid="page-title"]');
    await page.waitForFunction(() => document.documentElement.dataset.bridgePending === '0');
    await page.waitForTimeout(1200); // chart animations
    await page.screenshot({ path: `${out}/${name}-${theme}.png` });
  }
  await context.close();
}
for (const theme of ['light', 'dark']) await shoot(theme, true, PAGES);
await shoot('light', false, [['no-bridge', '#/']]);
await browser.close();
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`screenshots in ${out}`);
