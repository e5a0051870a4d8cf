// Every view, click to drawn (bench/views.sh): the packaged tavrix on a database at realistic
// volume, driven through its remote debugging port in an X server of its own.
//
// 1. The floor: each bridge operation the views call, through the dispatcher in process
//    (dispatch_bench: Api::call to the JSON text) on the same database.
// 2. The bridge: the same calls from the page (window.api → the envelope as a JavaScript value),
//    round trip; its ratio to the floor is the cost of the transport.
// 3. The views: from navigation (or the click on a view's query button) to every chart drawn
//    (data-chart-state="finished"), the view's element shown and no bridge call in flight.
// 4. Long series: frames while the 30-year K-line and the ten-index comparison are zoomed with
//    the mouse wheel and dragged, counted in the page with requestAnimationFrame.
// Prints medians of RUNS runs.
//
// With --profile, each view is also run once under the DevTools protocol's profiler: the
// functions of most self time are printed and the profile is kept as
// build/bench-output/views/<view>.cpuprofile (opens in Chrome's DevTools). --only NAME keeps the
// calls and views whose names contain NAME (several names: separated by commas).
//
//   node bench/views.mjs --build build [--runs 7] [--cmake cmake] [--profile] [--only NAME]
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs, promisify } from 'node:util';
import { CdpSession, Page, findPageTarget, testId } from '../frontend/tests/e2e/cdp.mjs';
import { Processes, freePort, freshUser, installPackage } from '../frontend/tests/e2e/harness.mjs';
import { median, printTable } from './figures.mjs';

const { values: opts } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    runs: { type: 'string', default: '7' },
    cmake: { type: 'string', default: 'cmake' },
    profile: { type: 'boolean', default: false },
    only: { type: 'string', default: '' },
  },
});
const BUILD = resolve(opts.build);
const BIN = join(BUILD, 'bin');
const RUNS = Number(opts.runs);
const OUT = join(BUILD, 'bench-output', 'views');
mkdirSync(OUT, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'tavrix-bench-views-'));
const processes = new Processes(OUT);

// ---------------------------------------------------------------- what is measured

const chinaDate = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit' });
const today = chinaDate.format(new Date()).replaceAll('-', '');
/** The YYYYMMDD date `years` years and `days` days before China's today (as the page counts). */
function before({ years = 0, days = 0 }) {
  const d = new Date(Number(today.slice(0, 4)) - years, Number(today.slice(4, 6)) - 1, Number(today.slice(6)) - days);
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
}
const ALL = '19901201';
const TEN = ['000300', '000905', '399001', '399006', '000852', '000016', '000688', '000922', '000015', '399673'];

// The bridge calls the views make, by name (the same in process and from the page).
const calls = {
  'index list': ['get_index_list', []],
  // Without codes: every index with data stored, as many as the list's first page asks for.
  'index status': ['get_index_data_status', []],
  'history 3y': ['get_index_trade', ['000300', before({ years: 3 }), today]],
  'history 30y': ['get_index_trade', ['000300', ALL, today]],
  // The panels under the history: risk and return (every day since the first), valuation.
  'risk panel': ['get_index_statistics', [['000300']]],
  'valuation panel': ['get_index_valuation', ['000300', 'PE', '', '', '']],
  'compare 2×3y': ['get_indexes_trade', [['000300', '000905'], '收盘价', before({ years: 3 }), today]],
  'compare 10×30y': ['get_indexes_trade', [TEN, '收盘价', ALL, today]],
  constituents: ['get_index_constituent', ['000300']],
  'etf shares 2×1y': ['get_indexes_etf_shares', [['000300', '399001'], before({ years: 1 }), today]],
  'bond yields 5y': ['get_national_bond', [before({ years: 5 }), today]],
  'bond yields 30y': ['get_national_bond', [ALL, today]],
  'reverse repo': ['get_reverse_repo_rate', []],
  'look-through': ['get_holding_look_through', []],
  events: ['get_event_list', []],
};

// Each view: its route, the element that shows it is there, the calls it makes, and for the
// long ranges the date-range shortcut chosen and the query button clicked once it is shown.
const views = [
  { name: 'overview', hash: '#/', ready: 'strategy-verdict', calls: ['events'] },
  { name: 'indexes: list', hash: '#/indexes/search', ready: 'index-count', calls: ['index list', 'index status'] },
  { name: 'indexes: history 3y', hash: '#/indexes/history?code=000300', ready: 'history-chart', calls: ['history 3y'] },
  // The same first visit until the panels below the K-line are drawn too (they are read once
  // the K-line is on screen).
  { name: 'indexes: history 3y, panels', hash: '#/indexes/history?code=000300', ready: 'underwater-chart', calls: ['history 3y', 'risk panel', 'valuation panel'] },
  { name: 'indexes: history 30y', hash: '#/indexes/history?code=000300', ready: 'history-chart', range: '全部', query: 'history-query', calls: ['history 30y'] },
  { name: 'indexes: compare 2×3y', hash: '#/indexes/compare?codes=000300,000905', ready: 'compare-chart', calls: ['compare 2×3y'] },
  { name: 'indexes: compare 10×30y', hash: `#/indexes/compare?codes=${TEN.join(',')}`, ready: 'compare-chart', range: '全部', query: 'compare-query', calls: ['compare 10×30y'] },
  { name: 'indexes: constituents', hash: '#/indexes/constituents?code=000300', ready: 'constituents-chart', calls: ['constituents'] },
  { name: 'indexes: ETF shares', hash: '#/indexes/etf?codes=000300,399001', ready: 'etf-chart', calls: ['etf shares 2×1y'] },
  { name: 'macro: yields 5y', hash: '#/macro/yields', ready: 'yields-spread', calls: ['bond yields 5y'] },
  { name: 'macro: yields 30y', hash: '#/macro/yields', ready: 'yields-spread', range: '全部', query: 'yields-query', calls: ['bond yields 30y'] },
  { name: 'macro: strategy', hash: '#/macro/strategy', ready: 'strategy-chart', calls: [] },
  { name: 'macro: reverse repo', hash: '#/macro/repo', ready: 'repo-chart', calls: ['reverse repo'] },
  { name: 'macro: FX', hash: '#/macro/fx', ready: 'fx-card', calls: [] },
  { name: 'portfolio: holdings', hash: '#/portfolio/holdings', ready: 'holding-table', calls: [] },
  { name: 'portfolio: look-through', hash: '#/portfolio/lookthrough', ready: 'industry-pie', calls: ['look-through'] },
  { name: 'portfolio: watch list', hash: '#/portfolio/watch', ready: 'watch-table', calls: [] },
  { name: 'notes', hash: '#/notes', ready: 'note-item', calls: [] },
  { name: 'journal: events', hash: '#/journal/events', ready: 'event-table', calls: ['events'] },
  { name: 'journal: snapshots', hash: '#/journal/snapshots', ready: 'snapshot-chart', calls: [] },
  { name: 'settings', hash: '#/settings', ready: 'version', calls: [] },
];

const only = opts.only.split(',');
const chosen = (name) => only.some((o) => name.includes(o));

// ---------------------------------------------------------------- in the page

// Resolves with performance.now() once every chart in the page has finished drawing, the
// element `ready` is shown and no bridge call is in flight; checked on every change of the DOM.
function settled(ready) {
  return new Promise((done) => {
    // The element's size last: reading it makes the page lay itself out there and then, which
    // while the view is being built would cost it layouts it would not otherwise do.
    const check = () => {
      const el = document.querySelector(`[data-testid="${ready}"]`);
      if (!el || document.documentElement.dataset.bridgePending !== '0') return false;
      if (![...document.querySelectorAll('.echart')].every((c) => c.dataset.chartState === 'finished')) return false;
      return el.getBoundingClientRect().height > 0;
    };
    const finish = () => {
      if (!check()) return;
      observer.disconnect();
      done(performance.now());
    };
    const observer = new MutationObserver(finish);
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-chart-state', 'data-bridge-pending', 'class', 'style'] });
    // Already there (a navigation to the route shown): nothing will change.
    queueMicrotask(finish);
  });
}

/** Navigates by the hash and gives the milliseconds until the view has settled. */
async function timeNavigation(settle, hash, ready) {
  const t0 = performance.now();
  const done = settle(ready);
  location.hash = hash;
  return (await done) - t0;
}

/** Marks the view's chart as stale, clicks the query button and gives the milliseconds until
 *  the view has settled again with that chart redrawn (charts the query leaves as they were,
 *  such as the history's risk panel, stay drawn). */
async function timeQuery(settle, button, ready) {
  document.querySelector(`[data-testid="${ready}"]`).dataset.chartState = 'stale';
  const t0 = performance.now();
  const done = settle(ready);
  document.querySelector(`[data-testid="${button}"]`).click();
  return (await done) - t0;
}

/** Round trips of one bridge call from the page: milliseconds of each of `n` runs. */
async function roundTrips(operation, args, n) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    const reply = await window.api[operation](...args);
    times.push(performance.now() - t0);
    if (reply.status !== 'ok') throw new Error(`${operation}: ${reply.text}`);
  }
  return times;
}

// ---------------------------------------------------------------- the driver

let page;

/** Runs `fn(settled, ...args)` in the page. */
function withSettled(fn, ...args) {
  return page.evaluate(`(${fn})(${settled}, ...${JSON.stringify(args)})`);
}

async function settleAt(hash, ready) {
  await withSettled(timeNavigation, hash, ready);
}

/** Picks the date range of a shortcut ("全部": from 1990-12-01). */
async function chooseRange(shortcut) {
  await page.click({ css: '.toolbar .el-range-editor' });
  await page.click({ css: '.el-picker-panel__shortcut', text: shortcut });
  await page.waitFor('the range to be chosen', () => document.querySelector('.toolbar .el-range-editor input')?.value === '1990-12-01');
}

/** CPU time (ms) of the page's main thread so far (the DevTools protocol's Performance domain). */
async function pageCpu() {
  const { metrics } = await page.session.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'ThreadTime').value * 1000;
}

/** One run of a view: milliseconds from navigation (or the query click) to the settled view,
 *  and the CPU time the page's main thread spent on it (less sensitive to a busy machine). */
async function viewOnce(view) {
  // From a page without charts, so that every run mounts the view afresh.
  const away = view.hash === '#/settings' ? '#/notes' : '#/settings';
  await settleAt(away, away === '#/settings' ? 'version' : 'note-item');
  if (view.range) {
    await settleAt(view.hash, view.ready);
    await chooseRange(view.range);
  }
  const cpu = await pageCpu();
  const ms = view.range ? await withSettled(timeQuery, view.query, view.ready) : await withSettled(timeNavigation, view.hash, view.ready);
  return { ms, cpu: (await pageCpu()) - cpu };
}

/** One more run of a view under the sampling profiler: keeps the profile and prints the
 *  functions of most self time (with their script position). */
async function profileOnce(view) {
  await profiled(view.name, async () => (await viewOnce(view)).ms);
}

/** Runs `work()` (giving milliseconds, or nothing) under the sampling profiler: keeps the
 *  profile as <name>.cpuprofile and prints the functions of most self time. */
async function profiled(name, work) {
  await page.session.send('Profiler.enable');
  await page.session.send('Profiler.setSamplingInterval', { interval: 200 });
  await page.session.send('Profiler.start');
  const ms = await work();
  const { profile } = await page.session.send('Profiler.stop');
  writeFileSync(join(OUT, `${name.replace(/[^\w]+/g, '-')}.cpuprofile`), JSON.stringify(profile));
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000));
  const self = new Map();
  for (const n of profile.nodes) {
    const f = n.callFrame;
    if (['(idle)', '(program)', '(root)'].includes(f.functionName)) continue;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt.get(n.id) ?? 0));
  }
  console.log(`\nprofile of ${name}${typeof ms === 'number' ? ` (${ms.toFixed(0)} ms)` : ''}, self time:`);
  printTable(['function', 'ms'], [...self].sort((a, b) => b[1] - a[1]).slice(0, 12));
}

/** Counts the page's frames (requestAnimationFrame) while `work()` runs: how long, how many,
 *  how many a 60 Hz display missed, and the longest gap between two. */
async function framesWhile(work) {
  await page.evaluate(() => {
    const frames = [];
    window.benchFrames = frames;
    const loop = (t) => {
      frames.push(t);
      if (window.benchFrames === frames) requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  });
  await work();
  return page.evaluate(() => {
    const t = window.benchFrames;
    window.benchFrames = null;
    const gaps = t.slice(1).map((v, i) => v - t[i]);
    const frame = 1000 / 60;
    return {
      seconds: (t.at(-1) - t[0]) / 1000,
      frames: t.length,
      dropped: gaps.reduce((s, g) => s + Math.max(0, Math.round(g / frame) - 1), 0),
      longest: Math.max(...gaps),
    };
  });
}

/** Frames while a chart is zoomed in and out with the mouse wheel, then dragged sideways. */
async function smoothness(ready) {
  const at = await page.evaluate((id) => {
    const r = document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height * 0.35) };
  }, ready);
  const send = (params) => page.session.send('Input.dispatchMouseEvent', { x: at.x, y: at.y, ...params });
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  await send({ type: 'mouseMoved', button: 'none' });
  return framesWhile(async () => {
    for (const deltaY of [...Array(20).fill(-120), ...Array(20).fill(120), ...Array(8).fill(-120)]) {
      await send({ type: 'mouseWheel', deltaX: 0, deltaY });
      await pause(40);
    }
    await send({ type: 'mousePressed', button: 'left', buttons: 1, clickCount: 1 });
    for (const dx of [...Array(30).fill(-12), ...Array(30).fill(12)]) {
      at.x += dx;
      await send({ type: 'mouseMoved', button: 'left', buttons: 1 });
      await pause(20);
    }
    await send({ type: 'mouseReleased', button: 'left', buttons: 0, clickCount: 1 });
    await pause(300);
  });
}

async function startProgram(packageDir, env) {
  const port = await freePort();
  const app = processes.start('tavrix-output', join(packageDir, 'tavrix'), [], { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }, { group: true });
  const pageUrl = pathToFileURL(join(packageDir, 'dist', 'index.html')).href;
  const target = await Promise.race([
    findPageTarget(`http://127.0.0.1:${port}`, (url) => url.startsWith(pageUrl)),
    app.exited.then(({ code, signal }) => {
      throw new Error(`the program ended (${code ?? signal}) at start; see ${OUT}/tavrix-output.txt`);
    }),
  ]);
  page = new Page(await CdpSession.connect(target.webSocketDebuggerUrl));
  page.timeout = 60_000;
  await page.session.send('Performance.enable');
  await page.shown(testId('strategy-verdict'));
  await page.idle();
  return app;
}

/** Milliseconds of one call through the dispatcher in process (dispatch_bench: Api::call to the
 *  JSON text, mean of a short run after a warm-up) and the size of its reply. */
async function inProcess(db, name) {
  const [operation, args] = calls[name];
  const file = join(work, 'call.json');
  writeFileSync(file, JSON.stringify([{ name: 'call', operation, args }]));
  const out = join(work, 'dispatch.json');
  await promisify(execFile)(
    join(BIN, 'dispatch_bench'),
    ['--db', db, '--calls', file, '--benchmark_min_warmup_time=0.1', '--benchmark_min_time=0.2', `--benchmark_out=${out}`, '--benchmark_out_format=json'],
    { maxBuffer: 16 * 1024 * 1024 },
  );
  const [b] = JSON.parse(readFileSync(out, 'utf8')).benchmarks;
  if (b.error_occurred) throw new Error(`${name}: ${b.error_message}`);
  return { ms: b.real_time, bytes: b.reply_bytes };
}

let ok = false;
try {
  const display = await processes.xvfb();
  const packageDir = join(work, 'tavrix');
  await installPackage(opts.cmake, BUILD, packageDir);
  const user = freshUser(join(work, 'user'));
  const db = join(user.dataDir, 'data.db');
  console.log('writing a database at realistic volume…');
  await promisify(execFile)(join(BIN, 'tavrix-bench-database'), [db]);

  console.log('the window…');
  // The in-process runs work on a copy: the program holds its database file.
  const copy = join(work, 'copy.db');
  copyFileSync(db, copy);
  const app = await startProgram(packageDir, user.env({ DISPLAY: display }));
  // In alternation, call by call, so that the load of the machine weighs on both alike.
  const floor = {};
  const trips = {};
  for (const [name, [operation, args]] of Object.entries(calls)) {
    if (!views.some((v) => chosen(v.name) && v.calls.includes(name)) && !chosen(name)) continue;
    await page.evaluate(roundTrips, operation, args, 2); // warm
    const local = [];
    const remote = [];
    for (let i = 0; i < RUNS; i++) {
      local.push(await inProcess(copy, name));
      remote.push(median(await page.evaluate(roundTrips, operation, args, 3)));
    }
    floor[name] = { ms: median(local.map((l) => l.ms)), bytes: local[0].bytes };
    trips[name] = median(remote);
  }
  console.log(`\nbridge calls, median of ${RUNS} runs in alternation (ms): in process (Api::call to JSON text) and from the page (window.api to a JavaScript value)`);
  printTable(
    ['call', 'reply KiB', 'in process', 'from the page', 'ratio'],
    Object.keys(floor).map((n) => [n, floor[n].bytes / 1024, floor[n].ms, trips[n], trips[n] / floor[n].ms]),
  );
  console.log('(goal: ratio ≤ 1.5 for the 30-year history)');

  const rows = [];
  for (const view of views) {
    if (!chosen(view.name)) continue;
    await viewOnce(view); // warm
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await viewOnce(view));
    const times = runs.map((r) => r.ms);
    const bridge = view.calls.reduce((s, c) => s + trips[c], 0);
    if (opts.profile) await profileOnce(view);
    const t = median(times);
    const share = view.calls.length ? `${Math.round((100 * bridge) / t)}%` : '';
    rows.push([view.name, t, Math.min(...times), Math.max(...times), median(runs.map((r) => r.cpu)), view.calls.length ? bridge : null, share]);
    process.stdout.write('.');
  }
  console.log(`\n\nviews, navigation (or query click) to drawn, ms over ${RUNS} runs; the page's CPU time; the bridge's share: round trips of its calls`);
  printTable(['view', 'median', 'min', 'max', 'page CPU', 'bridge', 'share'], rows);
  console.log('(goal: every view ≤ 200 ms)');

  console.log(`\nlong series, zoomed with the mouse wheel (20 steps in, 20 out, 8 in) and dragged, median of ${RUNS} runs:`);
  const idle = await framesWhile(() => new Promise((done) => setTimeout(done, 2000)));
  const smooth = [['idle page (for reference)', [idle]]];
  for (const name of ['indexes: history 30y', 'indexes: compare 10×30y']) {
    if (!chosen(name)) continue;
    const view = views.find((v) => v.name === name);
    const runs = [];
    for (let i = 0; i < RUNS; i++) {
      await viewOnce(view);
      runs.push(await smoothness(view.ready));
    }
    smooth.push([name, runs]);
    if (opts.profile) await profiled(`${name} zoomed`, () => smoothness(view.ready).then(() => undefined));
  }
  printTable(
    ['chart', 'seconds', 'frames', 'dropped', 'longest ms'],
    smooth.map(([n, runs]) => [n, ...['seconds', 'frames', 'dropped', 'longest'].map((k) => median(runs.map((r) => r[k])))]),
  );
  console.log('(goal: none dropped)');
  page.session.close();
  process.kill(app.pid, 'SIGTERM');
  await app.exited;
  ok = true;
} catch (e) {
  console.error(`\nFAILED: ${e.stack ?? e}\nprogram output: ${OUT}`);
  if (page) await page.screenshot(join(OUT, 'failure.png')).catch(() => {});
} finally {
  processes.killAll();
}
if (ok) rmSync(work, { recursive: true, force: true });
process.exit(ok ? 0 : 1);
