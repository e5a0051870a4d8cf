// What the end-to-end scenarios share: the programs they start (output to OUT/<name>.txt, all
// killed when the scenario ends), an X server of their own, a fresh user with its own data,
// runtime and cache folders, the packaged build and its command line.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { CdpSession, Page, findPageTarget, testId } from './cdp.mjs';
import { Processes, freePort, waitForOutput } from './harness.mjs';

export { freePort, waitForOutput };

// One set of programs per output folder (the scenario uses one): killed together when it ends.
let processes = null;
function processesIn(out) {
  if (processes?.outDir !== out) processes = new Processes(out);
  return processes;
}

export function killAll() {
  processes?.killAll();
}

/** Starts a program whose output goes to `out`/<name>.txt (and to `onOutput`). */
export function start(out, ...args) {
  return processesIn(out).start(...args);
}

/** An X server of our own (Processes.xvfb); gives the DISPLAY value. */
export function startXvfb(out) {
  return processesIn(out).xvfb();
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

/**
 * Starts the packaged program of `packageDir` with `env` (output to `out`/tavrix-output.txt) and
 * connects to its page once it shows: `{ app, page, pageErrors }`, the errors and console errors
 * of the page collected as they come.
 */
export async function openProgram(out, packageDir, env) {
  const port = await freePort();
  const app = start(out, 'tavrix-output', join(packageDir, 'tavrix'), [], { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  const pageUrl = pathToFileURL(join(packageDir, 'dist', 'index.html')).href;
  const target = await Promise.race([
    findPageTarget(`http://127.0.0.1:${port}`, (url) => url.startsWith(pageUrl)),
    app.exited.then(({ code, signal }) => {
      throw new Error(`the program ended (${code ?? signal}) at start; see ${out}/tavrix-output.txt`);
    }),
  ]);
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  const page = new Page(session);
  const pageErrors = [];
  session.on('Runtime.exceptionThrown', (e) => pageErrors.push(e.exceptionDetails.exception?.description ?? e.exceptionDetails.text));
  session.on('Runtime.consoleAPICalled', (e) => {
    if (e.type === 'error') pageErrors.push(`console.error: ${e.args.map((a) => a.value ?? a.description).join(' ')}`);
  });
  await session.send('Runtime.enable');
  await page.shown(testId('page-title'));
  await page.idle();
  return { app, page, pageErrors };
}

/** Shows the view of route `hash` on `page` and waits until `ready` shows and no call is left. */
export async function showView(page, hash, ready) {
  await page.evaluate((h) => {
    location.hash = h;
  }, hash);
  await page.shown(ready);
  await page.idle();
}

/**
 * Runs a scenario's `body` with its output folder `out` made and emptied of screenshots, then
 * ends the process: after a failure with its stack, a screenshot of the page (`page()`), the
 * page's errors (`pageErrors()`), the end of the user's app.log in `dataDir` and where the files
 * are; the programs killed; the fresh user's files (`work`) removed after a pass.
 */
export async function runScenario({ out, work, dataDir, t0, page, pageErrors }, body) {
  let ok = false;
  try {
    mkdirSync(out, { recursive: true });
    for (const f of readdirSync(out)) if (f.endsWith('.png')) rmSync(join(out, f));
    await body();
    ok = true;
  } catch (e) {
    console.error(`\nFAILED: ${e.stack ?? e}`);
    await page()?.screenshot(join(out, 'failure.png')).catch(() => {});
    if (pageErrors().length) console.error(`errors in the page:\n${pageErrors().join('\n')}`);
    const log = join(dataDir, 'app.log');
    if (existsSync(log)) console.error(`last lines of app.log:\n${readFileSync(log, 'utf8').trim().split('\n').slice(-25).join('\n')}`);
    console.error(`program output: ${out}/tavrix-output.txt; the fresh user's files: ${work}`);
  } finally {
    killAll();
  }
  if (ok) rmSync(work, { recursive: true, force: true });
  console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${ok ? 'passed' : 'failed'}`);
  process.exit(ok ? 0 : 1);
}
