// Start-up against its floor, in one run (bench/startup.sh): starts in turn, on one X server of
// its own, (a) startup_floor, the least a Qt WebEngine program does to show an empty local page,
// and (b) the packaged tavrix with the real front end on a database at realistic volume, and
// prints the medians of
//   window mapped          exec → the first top-level window mapped on the display (window_mapped)
//   page loaded            exec → the load event of the page
//   first bridge answer    exec → the page's first envelope from the bridge  (tavrix only)
//   overview filled        exec → the overview shows its data                (tavrix only)
// with their ratios to the floor, then the idle memory (PSS of all processes) of each, median
// of every run.
// Times in the page are performance marks read over the DevTools protocol (remote debugging is
// on for both programs), turned into wall-clock times with performance.timeOrigin.
//
//   node bench/startup.mjs --build build [--runs 7] [--cmake cmake]
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs, promisify } from 'node:util';
import { CdpSession, Page, findPageTarget } from '../frontend/tests/e2e/cdp.mjs';
import { Processes, freePort, freshUser, installPackage, waitForOutput } from '../frontend/tests/e2e/harness.mjs';
import { median, printTable } from './figures.mjs';

const { values: opts } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    runs: { type: 'string', default: '7' },
    cmake: { type: 'string', default: 'cmake' },
    idle: { type: 'string', default: '5' },
  },
});
const BUILD = resolve(opts.build);
const BIN = join(BUILD, 'bin');
const RUNS = Number(opts.runs);
const OUT = join(BUILD, 'bench-output', 'startup');
mkdirSync(OUT, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'tavrix-bench-startup-'));
const processes = new Processes(OUT);

const MARK_FIRST_ANSWER = 'tavrix:first-bridge-answer';
const MARK_OVERVIEW_FILLED = 'tavrix:overview-filled';

/** Proportional set size (KiB) of `pid` and all its descendants. */
function treePss(pid) {
  const children = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch {
      /* gone meanwhile */
    }
  }
  let total = 0;
  let count = 0;
  const byKind = {};
  const visit = (p) => {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      // Chromium's helpers name their kind (--type=renderer, gpu-process, …); the rest is the
      // program itself.
      const args = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
      const kind = args.find((a) => a.startsWith('--type='))?.slice(7) ?? 'program';
      byKind[kind] = (byKind[kind] ?? 0) + Number(m[1]);
      total += Number(m[1]);
      count++;
    } catch {
      /* gone meanwhile */
    }
    for (const c of children.get(p) ?? []) visit(c);
  };
  visit(pid);
  return { kib: total, processes: count, byKind };
}

/** Reads, in the page, the wall-clock times of its load event and of the given marks, once
 *  they are all there. */
function pageTimes(page, marks) {
  return page.waitFor(
    `the load event and ${marks.join(', ')}`,
    (names) => {
      const nav = performance.getEntriesByType('navigation')[0];
      if (!nav || !nav.loadEventEnd) return null;
      const at = { loaded: performance.timeOrigin + nav.loadEventEnd };
      for (const n of names) {
        const e = performance.getEntriesByName(n)[0];
        if (!e) return null;
        at[n] = performance.timeOrigin + e.startTime;
      }
      return at;
    },
    marks,
  );
}

/** Starts one program, waits until the page is as far as `marks` say, optionally measures its
 *  idle memory, and ends it. Times are milliseconds from the start. */
async function launch(name, program, args, env, pageUrl, marks, memory) {
  const watcher = processes.start(`${name}-window`, join(BIN, 'window_mapped'), [], env);
  await waitForOutput(watcher, 'window_mapped', /ready\n/);
  const port = await freePort();
  const endpoint = `http://127.0.0.1:${port}`;
  const t0 = performance.timeOrigin + performance.now();
  const app = processes.start(name, program, args, { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }, { group: true });
  const failed = app.exited.then(({ code, signal }) => {
    throw new Error(`${name} ended (${code ?? signal}) at start; see ${OUT}/${name}.txt`);
  });
  const [, mappedAt] = await Promise.race([waitForOutput(watcher, 'window_mapped', /^([\d.]+)\n/m, 60_000), failed]);
  const target = await Promise.race([findPageTarget(endpoint, (url) => url.startsWith(pageUrl)), failed]);
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  const page = new Page(session);
  page.timeout = 60_000;
  const at = await Promise.race([pageTimes(page, marks), failed]);
  session.close();
  const times = { mapped: Number(mappedAt) - t0, loaded: at.loaded - t0 };
  for (const m of marks) times[m] = at[m] - t0;
  if (memory) {
    await new Promise((done) => setTimeout(done, Number(opts.idle) * 1000));
    times.memory = treePss(app.pid);
  }
  failed.catch(() => {});
  // The program ends cleanly on SIGTERM (the database is closed); the floor simply ends.
  process.kill(app.pid, 'SIGTERM');
  const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 20_000))]);
  assert.ok(ended, `${name} did not end within 20 s of SIGTERM`);
  try {
    process.kill(-app.pid, 'SIGKILL'); // helper processes the program left behind, if any
  } catch {
    /* none left */
  }
  return times;
}

let ok = false;
try {
  const display = await processes.xvfb();

  const floorPage = join(work, 'floor', 'index.html');
  mkdirSync(join(work, 'floor'));
  writeFileSync(floorPage, '<!doctype html><html lang="zh-CN"><head><meta charset="UTF-8"><title>Tavrix</title></head><body></body></html>\n');
  const floorUser = freshUser(join(work, 'floor-user'));
  const floor = (i, memory) =>
    launch(`floor-${i}`, join(BIN, 'startup_floor'), [floorPage], floorUser.env({ DISPLAY: display }), pathToFileURL(floorPage).href, [], memory);

  const packageDir = join(work, 'tavrix');
  await installPackage(opts.cmake, BUILD, packageDir);
  const user = freshUser(join(work, 'user'));
  console.log('writing a database at realistic volume…');
  await promisify(execFile)(join(BIN, 'tavrix-bench-database'), [join(work, 'data.db')]);
  copyFileSync(join(work, 'data.db'), join(user.dataDir, 'data.db'));
  const appUrl = pathToFileURL(join(packageDir, 'dist', 'index.html')).href;
  const app = (i, memory) =>
    launch(`tavrix-${i}`, join(packageDir, 'tavrix'), [], user.env({ DISPLAY: display }), appUrl, [MARK_FIRST_ANSWER, MARK_OVERVIEW_FILLED], memory);

  // One start of each to warm the file cache and the user's web profile, not counted.
  await floor(0, false);
  await app(0, false);
  const floors = [];
  const apps = [];
  for (let i = 1; i <= RUNS; i++) {
    // Alternating order (A B, B A, …), so that neither always runs second. The idle memory is
    // read in every run: it moves by tens of MiB from one start to the next.
    const memory = true;
    if (i % 2) {
      floors.push(await floor(i, memory));
      apps.push(await app(i, memory));
    } else {
      apps.push(await app(i, memory));
      floors.push(await floor(i, memory));
    }
    process.stdout.write(`run ${i}/${RUNS}: floor loaded ${floors.at(-1).loaded.toFixed(0)} ms, overview filled ${apps.at(-1)[MARK_OVERVIEW_FILLED].toFixed(0)} ms\n`);
  }

  const m = (list, key) => median(list.map((t) => t[key]));
  const floorLoaded = m(floors, 'loaded');
  console.log(`\nstart-up, median of ${RUNS} runs in alternation (ms from exec; ratio to the floor):`);
  printTable(
    ['', 'floor (empty page)', 'tavrix', 'ratio'],
    [
      ['window mapped', m(floors, 'mapped'), m(apps, 'mapped'), m(apps, 'mapped') / m(floors, 'mapped')],
      ['page loaded', floorLoaded, m(apps, 'loaded'), m(apps, 'loaded') / floorLoaded],
      ['first bridge answer', null, m(apps, MARK_FIRST_ANSWER), m(apps, MARK_FIRST_ANSWER) / floorLoaded],
      ['overview filled', null, m(apps, MARK_OVERVIEW_FILLED), m(apps, MARK_OVERVIEW_FILLED) / floorLoaded],
    ],
  );
  console.log('(ratios of the last two: to the floor\'s page loaded; goal for overview filled ≤ 1.3)');
  const mib = (kib) => (kib / 1024).toFixed(0);
  const memory = (list) => median(list.map((t) => t.memory.kib));
  const spread = (list) => list.map((t) => mib(t.memory.kib)).join(' ');
  console.log(`\nidle memory after ${opts.idle} s, PSS of all processes, median of ${RUNS} runs (MiB): floor ${mib(memory(floors))} (runs: ${spread(floors)}); tavrix ${mib(memory(apps))} (runs: ${spread(apps)}) (goal ≤ 300 MiB)`);
  const kinds = (list) => {
    const names = [...new Set(list.flatMap((t) => Object.keys(t.memory.byKind)))];
    return names.map((k) => `${k} ${mib(median(list.map((t) => t.memory.byKind[k] ?? 0)))}`).join(', ');
  };
  console.log(`  by process kind, medians (MiB): floor ${kinds(floors)}; tavrix ${kinds(apps)}`);
  ok = true;
} catch (e) {
  console.error(`\nFAILED: ${e.stack ?? e}\nprogram output: ${OUT}`);
} finally {
  processes.killAll();
}
if (ok) rmSync(work, { recursive: true, force: true });
process.exit(ok ? 0 : 1);
