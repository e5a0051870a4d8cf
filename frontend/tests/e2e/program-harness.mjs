// What the end-to-end scenarios share: the programs they start (output to OUT/<name>.txt, all
// killed when the scenario ends), an X server of their own, a fresh user with its own data,
// runtime and cache folders, the packaged build and its command line.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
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
 * The packaged program in `packageDir` started with `env` (which names the X display), its
 * window's page reached through a remote debugging port of its own once the page shows its
 * title. Gives the program and the Page; the page's errors are collected in `pageErrors`.
 */
export async function openWindow(out, packageDir, env, pageErrors = []) {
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
  session.on('Runtime.exceptionThrown', (e) => pageErrors.push(e.exceptionDetails.exception?.description ?? e.exceptionDetails.text));
  session.on('Runtime.consoleAPICalled', (e) => {
    if (e.type === 'error') pageErrors.push(`console.error: ${e.args.map((a) => a.value ?? a.description).join(' ')}`);
  });
  await session.send('Runtime.enable');
  await page.shown(testId('page-title'));
  await page.idle();
  return { app, page, pageErrors };
}

/**
 * Runs the scenario `body` and ends the process: 0 when it passed, 1 when it failed. On a failure
 * it tells what is known: the trace, a screenshot of the page `currentPage()` gives (OUT/failure.png),
 * the page's errors, the last lines of the program's log and where the fresh user's files stay;
 * after a success the user's files go. The programs it started are killed either way.
 */
export async function runScenario(out, fresh, pageErrors, currentPage, body, t0 = Date.now()) {
  let ok = false;
  try {
    await body();
    ok = true;
  } catch (e) {
    console.error(`\nFAILED: ${e.stack ?? e}`);
    const page = currentPage();
    if (page) await page.screenshot(join(out, 'failure.png')).catch(() => {});
    if (pageErrors.length) console.error(`errors in the page:\n${pageErrors.join('\n')}`);
    const log = join(fresh.dataDir, 'app.log');
    if (existsSync(log)) console.error(`last lines of app.log:\n${readFileSync(log, 'utf8').trim().split('\n').slice(-25).join('\n')}`);
    console.error(`program output: ${out}/tavrix-output.txt; the fresh user's files: ${fresh.work}`);
  } finally {
    killAll();
  }
  if (ok) rmSync(fresh.work, { recursive: true, force: true });
  console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${ok ? 'passed' : 'failed'}`);
  process.exit(ok ? 0 : 1);
}
