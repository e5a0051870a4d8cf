// What the end-to-end scenarios share: the programs they start (output to OUT/<name>.txt, all
// killed when the scenario ends), an X server of their own, a fresh user with its own data,
// runtime and cache folders, the packaged build and its command line.
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { chmodSync, createWriteStream, existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { freePort, waitForOutput } from './harness.mjs';

export { freePort, waitForOutput };

const children = new Set();
export function killAll() {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}
process.on('exit', killAll);
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    killAll();
    process.exit(1);
  });
}

/** Starts a program whose output goes to `out`/<name>.txt (and to `onOutput`). */
export function start(out, name, program, args, env, { stdio, onOutput } = {}) {
  const child = spawn(program, args, { env, stdio: stdio ?? ['ignore', 'pipe', 'pipe'] });
  children.add(child);
  const log = createWriteStream(join(out, `${name}.txt`));
  for (const stream of [child.stdout, child.stderr]) {
    stream?.on('data', (chunk) => {
      log.write(chunk);
      onOutput?.(chunk.toString());
    });
  }
  child.exited = new Promise((done) => {
    child.on('exit', (code, signal) => done({ code, signal }));
    child.on('error', (e) => {
      log.write(`\n${name}: ${e.message}\n`);
      done({ code: null, signal: e.message });
    });
  });
  return child;
}

/** An X server of our own: Xvfb picks a free display itself (-displayfd), so runs never clash. */
export async function startXvfb(out) {
  const child = start(out, 'xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], process.env, {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  const display = await new Promise((ok, fail) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) ok(text.trim());
    });
    child.exited.then(({ code }) => fail(new Error(`Xvfb ended (${code}) before it was ready; see ${out}/xvfb.txt`)));
  });
  return `:${display}`;
}

/**
 * A fresh user below a new temporary folder: its data, runtime, cache and home folders, the
 * program's data directory in it and where the packaged build goes. `env(extra)` is this
 * process's environment with the user's folders instead of ours.
 */
export function freshUser(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const user = { data: join(work, 'data'), run: join(work, 'run'), cache: join(work, 'cache'), home: join(work, 'home') };
  for (const d of Object.values(user)) mkdirSync(d, { recursive: true });
  chmodSync(user.run, 0o700);
  const dataDir = join(user.data, 'tavrix-desk');
  const env = (extra) => {
    const kept = {};
    for (const [k, v] of Object.entries(process.env)) {
      if (/^(XDG_|QT_QPA|QTWEBENGINE_|TAVRIX_)/.test(k) || ['HOME', 'DISPLAY', 'WAYLAND_DISPLAY'].includes(k)) continue;
      kept[k] = v;
    }
    return { ...kept, XDG_DATA_HOME: user.data, XDG_RUNTIME_DIR: user.run, XDG_CACHE_HOME: user.cache, HOME: user.home, ...extra };
  };
  return { work, user, dataDir, packageDir: join(work, 'tavrix'), env };
}

/** Installs the build into `packageDir`: the packaged program, as ./scripts/run.sh starts it. */
export async function installPackage(cmake, build, packageDir) {
  await promisify(execFile)(cmake, ['--install', build, '--prefix', packageDir]);
  for (const f of ['tavrix', 'tavrix-cli', '.packaged-build', 'version.txt', 'dist/index.html', 'icon/logo.png']) {
    assert.ok(existsSync(join(packageDir, f)), `the packaged build lacks ${f}`);
  }
}

/** One bridge operation through the packaged command line: the envelope. */
export async function cliCall(packageDir, env, operation, ...args) {
  const { stdout } = await promisify(execFile)(join(packageDir, 'tavrix-cli'), ['call', operation, ...args.map((a) => JSON.stringify(a))], {
    env,
    maxBuffer: 64 * 1024 * 1024,
  });
  return JSON.parse(stdout);
}
