// End to end: the packaged desktop program (production mode, dist/ from the file system) on a
// database rebuilt from the loopback source fixtures, in an X server of its own, driven through
// Qt WebEngine's remote debugging port like a user: every view, editing flows, an update from
// the overview, error envelopes shown as errors, and screenshots of every view in both themes.
// Every request the page makes is recorded: only the application's own files may be loaded.
//
//   node tests/e2e/desktop.mjs --build ../build [--cmake cmake] [--out DIR]
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs, promisify } from 'node:util';
import { CdpSession, Page, field, findPageTarget, testId, until } from './cdp.mjs';
import { Processes, freePort, freshUser, installPackage, waitForOutput } from './harness.mjs';
import { workspace } from './workspace.mjs';
import { dataInSettings } from './data.mjs';
import { analytics } from './analytics.mjs';
import { valuation } from './valuation.mjs';
import { LARGE_TEXT, largeReplies } from './transport.mjs';
import { XUser } from './x-user.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    build: { type: 'string' },
    cmake: { type: 'string', default: 'cmake' },
    out: { type: 'string' },
    'x-window-tool': { type: 'string' },
  },
});
if (!opts.build) throw new Error('usage: node tests/e2e/desktop.mjs --build BUILD_DIR [--cmake CMAKE] [--out DIR]');
const BUILD = resolve(opts.build);
const OUT = resolve(opts.out ?? join(BUILD, 'test-output', 'frontend-e2e'));
const DIST = resolve(here, '../../dist/index.html');
const WAIT_UPDATE_MS = 120_000;
// Served by the sources as part of an industry name: the page must show it as text and run
// nothing (the handler would set window.pwned).
const MARKUP = '<img src=x onerror=window.pwned=1>';

// ---------------------------------------------------------------- processes

const processes = new Processes(OUT);
const start = processes.start.bind(processes);

// ---------------------------------------------------------------- the fresh user and the program

const work = mkdtempSync(join(tmpdir(), 'tavrix-frontend-e2e-'));
const user = freshUser(work);
const dataDir = user.dataDir;
const packageDir = join(work, 'tavrix');
const userEnv = user.env;

/** One bridge operation through the packaged command line (on the same database, while the
 *  window is not running): the envelope. */
async function cli(env, operation, ...args) {
  const { stdout } = await promisify(execFile)(join(packageDir, 'tavrix-cli'), ['call', operation, ...args.map((a) => JSON.stringify(a))], {
    env,
    maxBuffer: 64 * 1024 * 1024,
  });
  return JSON.parse(stdout);
}

function ymd(date) {
  return `${date.getFullYear()}${String(date.getMonth() + 1).padStart(2, '0')}${String(date.getDate()).padStart(2, '0')}`;
}
function daysBefore(days) {
  const d = new Date();
  d.setDate(d.getDate() - days);
  return ymd(d);
}
const chinaClock = new Intl.DateTimeFormat('sv-SE', { timeZone: 'Asia/Shanghai', dateStyle: 'short', timeStyle: 'medium' });
/** An instant as the window writes every time: China time, 2025-07-10 15:08:44. */
const chinaTime = (instant) => chinaClock.format(instant);
/** The page's number format (fmtFixed): grouped, exactly `digits` decimals. */
function fmt(v, digits = 2) {
  return v.toLocaleString('zh-CN', { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

const t0 = Date.now();
function step(name) {
  console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${name}`);
}

// ---------------------------------------------------------------- the walk

let page;
let endpoint;
const requests = [];
const failedLoads = [];
const requestUrls = new Map(); // request id → URL, to name a failed load
const loadedUrls = new Set();
const pageErrors = [];
const policyMessages = [];

async function prepare() {
  assert.ok(existsSync(DIST), `no front-end build at ${DIST}: run scripts/setup.sh (or npm run build in frontend/)`);
  mkdirSync(OUT, { recursive: true });
  for (const f of readdirSync(OUT)) if (f.endsWith('.png')) rmSync(join(OUT, f));

  step('packaged build');
  await installPackage(opts.cmake, BUILD, packageDir);
}

async function startSources() {
  step('source fixtures on loopback');
  const args = ['--port', '0', '--industry-suffix', MARKUP, '--watch', join(dataDir, 'data.db')];
  const sources = start('source-fixtures', join(BUILD, 'bin', 'tavrix-source-fixtures'), args, userEnv());
  const [, base] = await waitForOutput(sources, 'tavrix-source-fixtures', /TAVRIX_SOURCE_BASE=(http:\/\/127\.0\.0\.1:\d+)\n/);
  return base;
}

/** What the page should show, read through the command line from the rebuilt database. */
async function expectations(env) {
  // The indexes whose ETF shares the fixtures hold: a table long enough to be packed.
  const ETF_CODES = ['000300', '399001', '399006'];
  const get = async (op, ...args) => {
    const r = await cli(env, op, ...args);
    assert.equal(r.status, 'ok', `${op}: ${r.text}`);
    return r;
  };
  const lastRow = (ds, column) => {
    const i = ds[0].indexOf(column);
    for (let r = ds.length - 1; r > 0; r--) if (ds[r][i] != null) return { date: ds[r][0], value: ds[r][i] };
    throw new Error(`no ${column} values`);
  };
  const constituents = (await get('get_index_constituent', '000300')).data;
  const newest = constituents.map((c) => c.日期).sort().at(-1);
  const heaviest = constituents.filter((c) => c.日期 === newest).sort((a, b) => b.权重 - a.权重)[0];
  return {
    strategy: (await get('get_national_bond_strategy')).data,
    bond30: lastRow((await get('get_national_bond', daysBefore(90), '')).data, '中国国债收益率30年'),
    close300: lastRow((await get('get_index_trade', '000300', daysBefore(365))).data, '收盘价'),
    events: (await get('get_event_list')).data,
    indexCount: (await get('get_index_list')).data.length,
    fx: (await get('get_realtime_exchange_rate', 'USDCNH')).data,
    etfText: (await get('get_index_etf_shares', '000300', daysBefore(365))).text,
    heaviest,
    lastUpdated: (await get('get_app_state', 'app_state_last_database_updated_time')).data,
    replies: {
      history: { args: ['000300', '19901201', ''], envelope: await get('get_index_trade', '000300', '19901201', '') },
      etfShares: { args: [ETF_CODES, '19901201', ''], envelope: await get('get_indexes_etf_shares', ETF_CODES, '19901201', '') },
      statistics: { args: [ETF_CODES], envelope: await get('get_index_statistics', ETF_CODES) },
      echo: await get('echo', LARGE_TEXT),
    },
  };
}

async function startProgram(env) {
  step('the program, in production mode, with remote debugging on loopback');
  const port = await freePort();
  const app = start('tavrix-output', join(packageDir, 'tavrix'), [], { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  const pageUrl = pathToFileURL(join(packageDir, 'dist', 'index.html')).href;
  endpoint = `http://127.0.0.1:${port}`;
  const target = await Promise.race([
    findPageTarget(endpoint, (url) => url.startsWith(pageUrl)),
    app.exited.then(({ code, signal }) => {
      throw new Error(`the program ended (${code ?? signal}) at start; see ${OUT}/tavrix-output.txt`);
    }),
  ]);
  const session = await CdpSession.connect(target.webSocketDebuggerUrl);
  page = new Page(session);

  // Everything the page loads from here on, from the first request of a fresh load.
  session.on('Network.requestWillBeSent', (e) => {
    requests.push(e.request.url);
    requestUrls.set(e.requestId, e.request.url);
  });
  session.on('Network.webSocketCreated', (e) => requests.push(e.url));
  session.on('Network.loadingFinished', (e) => loadedUrls.add(requestUrls.get(e.requestId)));
  session.on('Network.loadingFailed', (e) =>
    failedLoads.push({ url: requestUrls.get(e.requestId) ?? e.requestId, text: `${e.errorText} at ${((Date.now() - t0) / 1000).toFixed(1)}s` }),
  );
  session.on('Runtime.exceptionThrown', (e) => pageErrors.push(e.exceptionDetails.exception?.description ?? e.exceptionDetails.text));
  session.on('Runtime.consoleAPICalled', (e) => {
    if (e.type === 'error') pageErrors.push(`console.error: ${e.args.map((a) => a.value ?? a.description).join(' ')}`);
  });
  // What the page's Content-Security-Policy refuses: reported to the page as events (recorded
  // from the document's start on) and to the console as security messages.
  session.on('Log.entryAdded', ({ entry }) => {
    if (entry.source === 'security' || /Content Security Policy/.test(entry.text)) policyMessages.push(entry.text);
  });
  await session.send('Page.addScriptToEvaluateOnNewDocument', {
    source: `window.policyViolations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.policyViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile, line: e.lineNumber, sample: e.sample }));`,
  });
  await session.send('Network.enable');
  await session.send('Runtime.enable');
  await session.send('Page.enable');
  await session.send('Log.enable');
  // Reloaded with calls still in flight: their answers must not reach the new document.
  await page.evaluate(() => {
    for (let i = 0; i < 20; i++) void window.api.get_index_list();
  });
  await session.send('Page.reload', { ignoreCache: true });
  await page.shown(testId('page-title'));
  await page.idle();
  assert.equal(await page.evaluate(() => location.protocol), 'file:');
  assert.equal(await page.has(testId('bridge-unavailable')), false, 'the page has no bridge');
  return app;
}

async function go(hash, ready) {
  await page.evaluate((h) => {
    location.hash = h;
  }, hash);
  await page.shown(ready);
  await page.idle();
}

async function tab(label, ready) {
  await page.click({ css: '.el-tabs__item', text: label });
  await page.shown(ready);
  await page.idle();
}

const success = (text) => page.shown({ css: '.tavrix-success-message', text });
const errorNotice = (text) => page.text({ css: '.tavrix-error-notification', text });
async function closeNotices() {
  while (await page.has({ css: '.tavrix-error-notification .el-notification__closeBtn' })) {
    await page.click({ css: '.tavrix-error-notification .el-notification__closeBtn' });
    await page.waitFor('the notification to close', () => !document.querySelector('.tavrix-error-notification'));
  }
}
async function confirm(button) {
  await page.click({ css: '.tavrix-confirm .el-message-box__btns button', text: button });
  await page.gone({ css: '.tavrix-confirm' });
}
async function pickOption(text) {
  await page.click({ css: '.el-select-dropdown__item', text });
}
const dialog = (testid) => `[data-testid="${testid}"]`;
const targetId = async (p) => (await p.session.send('Target.getTargetInfo')).targetInfo.targetId;

async function overviewAndUpdate(expect) {
  step('overview: strategy lines, latest 30-year yield, unread events; an update against the fixtures');
  await page.click(testId('nav-overview'));
  await page.shown(testId('strategy-verdict'));
  await page.idle();
  const s = expect.strategy;
  assert.equal(await page.text(testId('safe-line')), `${fmt(s['30年期国债利率安全线'], 4)}%`);
  assert.equal(await page.text(testId('risk-line')), `${fmt(s['30年期国债利率风险线'], 4)}%`);
  const bondDate = `${expect.bond30.date.slice(0, 4)}-${expect.bond30.date.slice(4, 6)}-${expect.bond30.date.slice(6)}`;
  assert.equal(await page.text(testId('latest-30y')), `${fmt(expect.bond30.value, 4)}%（${bondDate}）`);
  assert.equal(await page.text(testId('strategy-verdict')), '高于安全线：投资机会');
  // Stored in the computer's zone, shown in China time like every other time on screen.
  const [y, mo, d, h, mi, sec] = expect.lastUpdated.match(/\d+/g).map(Number);
  assert.equal(await page.text(testId('last-updated')), chinaTime(new Date(y, mo - 1, d, h, mi, sec)));
  const opportunity = expect.events[0];
  assert.equal(opportunity.事件类型, '机会事件', 'the rebuild recorded an opportunity event');
  const unreadText = await page.text(testId('unread-event'));
  assert.ok(unreadText.includes(opportunity.事件描述), unreadText);
  const unreadBefore = await page.evaluate(() => document.querySelectorAll('[data-testid=unread-event]').length);

  // Against the loopback sources an update may end between two looks: a watcher in the page
  // notes whether the running indicator was shown at all.
  await page.evaluate(() => {
    window.sawUpdateRunning = false;
    new MutationObserver((_, watcher) => {
      if (!document.querySelector('[data-testid=update-running]')) return;
      window.sawUpdateRunning = true;
      watcher.disconnect();
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.click(testId('update-database'));
  page.timeout = WAIT_UPDATE_MS;
  await page.shown({ css: '[data-testid=update-result][data-status]' });
  page.timeout = 20_000;
  const status = await page.evaluate(() => document.querySelector('[data-testid=update-result]').dataset.status);
  const resultText = await page.text(testId('update-result'));
  assert.equal(status, 'ok', `the update failed: ${resultText}`);
  assert.match(resultText, /数据库更新成功/);
  assert.ok(await page.evaluate(() => window.sawUpdateRunning), 'the running indicator was shown');
  // The update evaluated the strategy again on unchanged data: the same event of the same day is
  // not stored twice, so the overview still shows the one it showed.
  await page.idle();
  const events = await page.evaluate(() => window.api.get_event_list());
  assert.equal(events.data.filter((e) => e.事件描述 === opportunity.事件描述).length, 1, 'the opportunity is stored once');
  assert.equal(await page.evaluate(() => document.querySelectorAll('[data-testid=unread-event]').length), unreadBefore);
}

async function indexes(expect) {
  step('indexes: list and search, download and delete a history, history, comparison, constituents, ETF shares');
  await page.click(testId('nav-indexes'));
  assert.equal(await page.text(testId('index-count')), `共 ${expect.indexCount} 个指数`);
  await page.fill(field('index-search-input'), '399006');
  await page.click(testId('index-search'));
  await page.textIs(testId('index-count'), '共 1 个指数');
  await page.shown({ css: '[data-testid=index-table] .el-table__body tr', text: '创业板指' });

  // Delete 399006's history, see it gone, download it again from the sources, see it back.
  await page.click(testId('row-delete'));
  await confirm('删除');
  await success('删除指数交易数据成功');
  await go('#/indexes/history?code=399006', testId('history-empty'));
  await go('#/indexes/search', testId('index-count'));
  await page.fill(field('index-search-input'), '创业板');
  await page.click({ css: '[data-testid=search-by] label', text: '按名称' });
  await page.click(testId('index-search'));
  await page.textIs(testId('index-count'), '共 1 个指数');
  await page.shown({ css: '[data-testid=index-table] .el-table__body tr', text: '399006' });
  await page.click(testId('row-download'));
  await page.click(testId('download-confirm'));
  page.timeout = WAIT_UPDATE_MS;
  await success('下载指数交易数据成功');
  page.timeout = 20_000;
  await go('#/indexes/history?code=399006', testId('history-latest'));
  assert.match(await page.text(testId('history-latest')), /^399006 创业板指 最新收盘/);

  // An action the bridge refuses is shown as an error: 000300 is already on the watch list.
  await go('#/indexes/search', testId('index-count'));
  await page.fill(field('index-search-input'), '000300');
  await page.click(testId('index-search'));
  await page.textIs(testId('index-count'), '共 1 个指数');
  await page.shown({ css: '[data-testid=index-table] .el-table__body tr', text: '沪深300' });
  await page.click(testId('row-watch'));
  const notice = await errorNotice('代码 000300 已在关注列表中');
  assert.match(notice, /加入关注失败/);
  await closeNotices();

  await go('#/indexes/history?code=000300', testId('history-latest'));
  const close = expect.close300;
  const closeDate = `${close.date.slice(0, 4)}-${close.date.slice(4, 6)}-${close.date.slice(6)}`;
  const latest = await page.text(testId('history-latest'));
  assert.ok(latest.startsWith(`000300 沪深300 最新收盘 ${fmt(close.value)}`), latest);
  assert.ok(latest.endsWith(`（${closeDate}）`), latest);
  await page.click({ css: '[data-testid=chart-kind] label', text: '收盘价' });
  await page.waitFor('the chart redrawn', () => document.querySelector('[data-testid=history-chart]')?.dataset.chartState === 'finished');

  await go('#/indexes/compare?codes=000300,399001,399006', testId('compare-chart'));
  assert.equal(await page.has({ css: '.el-alert', text: '没有数据' }), false, 'every compared index has data');

  await go('#/indexes/constituents?code=000300', testId('constituents-table'));
  const first = await page.text({ css: '[data-testid=constituents-table] .el-table__body tr' });
  assert.match(first, new RegExp(`${expect.heaviest.成分股代码}\\s+${expect.heaviest.成分股名称}\\s+${fmt(expect.heaviest.权重, 3)}%`));

  await go('#/indexes/etf?codes=000300', testId('etf-chart'));
  assert.equal(await page.text(testId('etf-text')), expect.etfText);
  // A second index picked in the page: the sums side by side.
  await page.click({ css: '[data-testid=index-picker]' });
  await page.session.send('Input.insertText', { text: '399001' });
  await pickOption('深证成指');
  await page.press('Escape');
  await page.click(testId('etf-query'));
  await page.waitFor('the sums of two indexes', () => document.querySelector('[data-testid=etf-text]')?.innerText.startsWith('成功获取 2 个指数'));
  assert.match(await page.text(testId('etf-text')), /^成功获取 2 个指数的共 \d+ 个ETF的份额数据$/);
}

async function macro(expect) {
  step('macro: yields, strategy lines, reverse repo, an FX quote and an unknown pair');
  await page.click(testId('nav-macro'));
  await page.shown(testId('yields-latest'));
  await page.idle();
  const chinaRow = await page.text({ css: '[data-testid=yields-latest] .el-table__body tr', text: '中国' });
  assert.ok(chinaRow.includes(fmt(expect.bond30.value, 4)), `latest Chinese yields: ${chinaRow}`);

  await tab('30年国债与策略线', testId('strategy-lines'));
  const lines = await page.text(testId('strategy-lines'));
  assert.ok(lines.includes(`${fmt(expect.strategy['30年期国债利率安全线'], 4)}%`), lines);
  assert.ok(lines.includes(`${fmt(expect.strategy.操作利率, 4)}%`), lines);

  await tab('逆回购操作', testId('repo-table'));
  assert.ok((await page.text({ css: '[data-testid=repo-table] .el-table__body tr' })).includes(String(expect.strategy.操作利率)));

  await tab('汇率', testId('fx-card'));
  const card = await page.text(testId('fx-card'));
  assert.ok(card.includes(`${expect.fx.名称}（USDCNH）`) && card.includes(fmt(expect.fx.最新价, 4)), card);
  // A pair that is not stored: the bridge's error, in place.
  await page.click({ css: '[data-testid=fx-code]' });
  await page.session.send('Input.insertText', { text: 'XXXCNY' });
  await page.press('Enter');
  await page.click(testId('fx-query'));
  await page.textIs(testId('envelope-error'), /^读取汇率失败\s+汇率数据不存在$/);
}

async function portfolio(expect) {
  step('holdings: add (with validation) and edit; look-through; watch list');
  await page.click(testId('nav-portfolio'));
  assert.equal(await page.text(testId('empty-state')), '持仓列表为空');
  await page.click(testId('holding-add'));
  await page.click(testId('holding-save'));
  await page.shown({ css: `${dialog('holding-dialog')} .el-form-item__error`, text: '请填写名称' });
  await page.fill(field('holding-form-name'), '沪深300ETF');
  await page.fill(field('holding-form-code'), '510300');
  await page.click({ css: `${dialog('holding-dialog')} [data-testid=index-picker]` });
  await page.session.send('Input.insertText', { text: '000300' });
  await pickOption('沪深300');
  assert.equal(await page.evaluate(() => document.querySelector('input[data-testid=holding-form-index-name]').value), '沪深300');
  await page.fill(field('holding-form-value'), '100000');
  await page.fill(field('holding-form-pl'), '5000');
  await page.click(testId('holding-save'));
  await success('添加成功');
  await page.gone({ css: dialog('holding-dialog') });
  const row = { css: '[data-testid=holding-table] .el-table__body tr', text: '沪深300ETF' };
  assert.match(await page.text(row), /000300 沪深300[\s\S]*100,000/);

  await page.click({ ...testId('holding-edit'), within: `${row.css}` });
  await page.shown({ css: '.el-dialog__title', text: '编辑持仓 #' });
  await page.fill(field('holding-form-value'), '200000');
  await page.click(testId('holding-save'));
  await success('更新成功');
  await page.gone({ css: dialog('holding-dialog') });
  await page.waitFor('the edited market value', () =>
    [...document.querySelectorAll('[data-testid=holding-table] .el-table__body tr')].some((r) => r.innerText.includes('200,000')),
  );
  assert.match(await page.text(testId('holding-totals')), /市值合计 200,000/);

  await tab('持仓穿透', testId('stocks-table'));
  const h = expect.heaviest;
  const top = await page.text({ css: '[data-testid=stocks-table] .el-table__body tr' });
  assert.match(top, new RegExp(`${h.成分股代码}\\s+${h.成分股名称}[\\s\\S]*${fmt((200000 * h.权重) / 100)}`));
  for (const level of ['申万一级', '申万二级', '申万三级']) {
    await page.click({ css: '[data-testid=sw-level] label', text: level });
    await page.shown({ css: '[data-testid=industry-table] .el-table__body tr' });
  }
  // Constituents found among the Shenwan stocks have their industries, the others count as 未知.
  const industries = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid=industry-table] .el-table__body tr td:first-child')].map((td) => td.innerText.trim()),
  );
  assert.ok(industries.includes('未知') && industries.some((i) => i.endsWith('Ⅲ')), `third-level industries: ${industries}`);
  await industryNamesAsText();

  await tab('关注列表', testId('watch-table'));
  await page.shown({ css: '[data-testid=watch-table] .el-table__body tr', text: '399006' });
}

/** The industry whose name carries markup: shown as text in the table and in the tooltip of its
 *  pie slice, and nothing of it runs. */
async function industryNamesAsText() {
  step('look-through: an industry name with markup from the sources stays text, tooltip included');
  await page.click({ css: '[data-testid=sw-level] label', text: '申万一级' });
  const named = await page.waitFor('the industry with markup in its name', (markup) =>
    [...document.querySelectorAll('[data-testid=industry-table] .el-table__body tr td:first-child')]
      .map((td) => td.innerText.trim())
      .find((name) => name.endsWith(markup)),
  MARKUP);
  await page.waitFor('the pie drawn', () => document.querySelector('[data-testid=industry-pie]')?.dataset.chartState === 'finished');
  // Along the middle of the ring (radii 32%–68% of the shorter side, centre at 32%, 52%) until
  // the slice of that industry shows its tooltip.
  const box = await page.evaluate(() => {
    const r = document.querySelector('[data-testid=industry-pie]').getBoundingClientRect();
    return { x: r.left + 0.32 * r.width, y: r.top + 0.52 * r.height, radius: 0.25 * Math.min(r.width, r.height) };
  });
  let tooltip = null;
  for (let step = 0; step < 24 && !tooltip; step++) {
    const angle = (step * Math.PI) / 12 + 0.05;
    const at = { x: Math.round(box.x + box.radius * Math.sin(angle)), y: Math.round(box.y - box.radius * Math.cos(angle)) };
    await page.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', ...at, button: 'none' });
    tooltip = await page
      .waitFor('a tooltip', (name) => {
        const tip = [...document.querySelectorAll('[data-testid=industry-pie] > div')].find((d) => getComputedStyle(d).display !== 'none' && d.innerText.includes('（'));
        return tip && tip.innerText.includes(name) ? { text: tip.innerText, html: tip.innerHTML, images: tip.querySelectorAll('img').length } : null;
      }, named)
      .catch(() => null);
  }
  assert.ok(tooltip, `no slice showed the tooltip of ${named}`);
  assert.equal(tooltip.text.split('\n')[0].trim(), named, `the tooltip: ${tooltip.html}`);
  assert.equal(tooltip.images, 0, `the tooltip holds an element of the name: ${tooltip.html}`);
  assert.deepEqual(await page.evaluate(() => [typeof window.pwned, document.querySelectorAll('img[src=x]').length]), ['undefined', 0]);
  await page.mouseAway();
}

async function notes() {
  step('notes: create (with validation), edit with live preview, a built-in note, delete with confirmation');
  await page.click(testId('nav-notes'));
  await page.click(testId('note-new'));
  await page.click(testId('note-save'));
  await page.textIs(testId('note-title-error'), '请填写标题');
  await page.fill(field('note-title'), '投资计划');
  await page.fill(field('note-content'), '# 目标\n**年化 8%**');
  await page.shown({ css: '[data-testid=markdown-preview] h1', text: '目标' });
  await page.shown({ css: '[data-testid=markdown-preview] strong', text: '年化 8%' });
  await page.click(testId('note-save'));
  await success('创建笔记成功');
  const id = await page.waitFor('the note route', () => /^#\/notes\/(\d+)$/.exec(location.hash)?.[1]);
  await page.fill(field('note-content'), '# 目标\n**年化 10%**\n\n- 定投沪深300');
  await page.shown(testId('note-dirty'));
  await page.shown({ css: '[data-testid=markdown-preview] li', text: '定投沪深300' });
  await page.click(testId('note-save'));
  await success('更新笔记成功');
  await page.gone(testId('note-dirty'));
  await page.shown({ css: '[data-testid=note-item]', text: '投资计划' });

  await page.click(testId('builtin-family-finance'));
  await page.shown(testId('note-not-created'));
  await page.fill(field('note-content'), '家庭预算：每月结余 **30%**');
  await page.click(testId('note-save'));
  await success('创建笔记成功');
  await page.gone(testId('note-not-created'));

  await page.click(testId('note-new'));
  await page.fill(field('note-title'), '临时笔记');
  await page.fill(field('note-content'), '稍后删除');
  await page.click(testId('note-save'));
  await success('创建笔记成功');
  await page.shown({ css: '[data-testid=note-item]', text: '临时笔记' });
  await page.click(testId('note-delete'));
  await confirm('删除');
  await success('删除笔记成功');
  await page.gone({ css: '[data-testid=note-item]', text: '临时笔记' });
  return id;
}

async function journal() {
  step('journal: add an event (with validation) and mark it read; record and edit a snapshot');
  await page.click(testId('nav-journal'));
  await page.shown({ css: '[data-testid=event-table] .el-table__body tr', text: '机会事件' });
  await page.click(testId('event-add'));
  await page.click(testId('event-save'));
  await page.shown({ css: `${dialog('event-dialog')} .el-form-item__error`, text: '请填写事件描述' });
  await page.click({ css: `${dialog('event-form-category')} label`, text: '风险事件' });
  await page.fill(field('event-form-description'), '手动记录：减仓创业板');
  await page.click(testId('event-save'));
  await success('事件添加成功');
  const first = { css: '[data-testid=event-table] .el-table__body tr' };
  assert.match(await page.text(first), /风险事件\s+手动记录：减仓创业板\s+未读/);
  await page.click({ ...testId('event-toggle'), within: first.css });
  await page.waitFor('the event marked read', () =>
    document.querySelector('[data-testid=event-table] .el-table__body tr [data-testid=event-state]')?.innerText === '已读',
  );

  await tab('资产快照', testId('snapshot-add'));
  await page.shown({ css: '.el-empty', text: '还没有资产快照' });
  await page.click(testId('snapshot-add'));
  await page.click(testId('snapshot-fill'));
  await page.waitFor('the figures of the holdings', () => document.querySelector('input[data-testid=snapshot-form-value]')?.value === '200000.00');
  await page.fill(field('snapshot-form-remark'), '月末');
  await page.click(testId('snapshot-save'));
  await success('创建资产快照成功');
  const row = { css: '[data-testid=snapshot-table] .el-table__body tr' };
  assert.match(await page.text(row), /200,000\.00\s+5,000\.00\s+195,000\.00\s+2\.56%\s+月末/);
  await page.click({ ...testId('snapshot-edit'), within: row.css });
  await page.fill(field('snapshot-form-value'), '210000');
  await page.fill(field('snapshot-form-remark'), '月末复核');
  // 210,000 − 195,000 is not the 5,000 of 盈亏总和: said at the field, saved only when confirmed.
  await page.click(testId('snapshot-save'));
  await page.textIs(testId('snapshot-pl-warning'), '市值总和 − 成本 = 15,000.00，与盈亏总和 5,000.00 不符');
  await page.click(testId('snapshot-save-anyway'));
  await success('更新资产数据成功');
  await page.waitFor('the edited snapshot', () => {
    const r = document.querySelector('[data-testid=snapshot-table] .el-table__body tr');
    return r && r.innerText.includes('210,000.00') && r.innerText.includes('月末复核');
  });
  // A second one, typed in: the chart draws a line over both.
  await page.click(testId('snapshot-add'));
  await page.fill(field('snapshot-form-value'), '190000');
  await page.fill(field('snapshot-form-pl'), '-5000');
  await page.fill(field('snapshot-form-cost'), '195000');
  await page.fill(field('snapshot-form-rate'), '-2.56');
  await page.click(testId('snapshot-save'));
  await success('创建资产快照成功');
  await page.waitFor('two snapshots', () => document.querySelectorAll('[data-testid=snapshot-table] .el-table__body tr').length === 2);
  assert.match(await page.text(row), /190,000\.00\s+-5,000\.00\s+195,000\.00\s+-2\.56%/);
  await page.shown(testId('snapshot-chart'));
}

async function settings() {
  step('settings: version; the schedule (a bad time refused, then saved)');
  await page.click(testId('nav-settings'));
  assert.equal(await page.text(testId('version')), readFileSync(join(packageDir, 'version.txt'), 'utf8').trim());
  await page.shown(testId('schedule-card'));
  await page.click(testId('schedule-enabled'));
  await page.click(testId('schedule-add-time'));
  await page.fill(field('schedule-time-0'), '24:00');
  await page.click(testId('schedule-save'));
  await page.textIs(testId('schedule-problem'), '时间格式错误：24:00，应为 HH:MM 格式');
  await page.fill(field('schedule-time-0'), '12:15');
  await page.click(testId('schedule-add-time'));
  await page.fill(field('schedule-time-1'), '20:00');
  await page.click(testId('schedule-save'));
  await success('定时任务配置更新成功');
  await page.idle();

  step('this page in a secondary window, by its route; closed again');
  await page.click(testId('window-menu'));
  await page.click(testId('open-in-window'));
  await success('已在新窗口中打开');
  const mainId = await targetId(page);
  const target = await findPageTarget(endpoint, (url, id) => id !== mainId && url.endsWith('/dist/index.html#/settings'), 20_000);
  const secondary = new Page(await CdpSession.connect(target.webSocketDebuggerUrl));
  assert.equal(await secondary.text(testId('page-title')), '设置');
  assert.equal(await secondary.text(testId('version')), await page.text(testId('version')), 'the bridge serves the secondary window');
  secondary.session.close();
  await page.click(testId('window-menu'));
  await page.click(testId('close-secondary'));
  await success('窗口已关闭');
  await until('the secondary window to close', async () => {
    const targets = await (await fetch(`${endpoint}/json/list`)).json();
    return !targets.some((t) => t.id === target.id);
  });
}

/** Every view, in the current theme, into OUT/<nn>-<view>-<theme>.png. */
async function screenshots(theme, noteId) {
  const views = [
    ['overview', '#/', testId('strategy-verdict')],
    ['indexes-search', '#/indexes/search', testId('index-count')],
    ['indexes-history', '#/indexes/history?code=000300', testId('history-chart')],
    ['indexes-compare', '#/indexes/compare?codes=000300,399001,399006', testId('compare-chart')],
    ['indexes-constituents', '#/indexes/constituents?code=000300', testId('constituents-chart')],
    ['indexes-etf', '#/indexes/etf?codes=000300,399001', testId('etf-chart')],
    ['macro-yields', '#/macro/yields', testId('yields-spread')],
    ['macro-strategy', '#/macro/strategy', testId('strategy-chart')],
    ['macro-repo', '#/macro/repo', testId('repo-chart')],
    ['macro-fx', '#/macro/fx', testId('fx-card')],
    ['portfolio-holdings', '#/portfolio/holdings', testId('holding-table')],
    ['portfolio-lookthrough', '#/portfolio/lookthrough', testId('industry-pie')],
    ['portfolio-watch', '#/portfolio/watch', testId('watch-table')],
    ['notes', `#/notes/${noteId}`, { css: '[data-testid=markdown-preview] li', text: '定投沪深300' }],
    ['notes-builtin', '#/notes/builtin/family-finance', { css: '[data-testid=markdown-preview] strong', text: '30%' }],
    ['journal-events', '#/journal/events', testId('event-table')],
    ['journal-snapshots', '#/journal/snapshots', testId('snapshot-chart')],
    ['settings', '#/settings', testId('version')],
  ];
  const files = [];
  for (const [i, [name, hash, ready]] of views.entries()) {
    await go(hash, ready);
    await page.settled(name);
    const file = join(OUT, `${String(i + 1).padStart(2, '0')}-${name}-${theme}.png`);
    await page.screenshot(file);
    files.push(file);
  }
  return files;
}

async function setTheme(theme) {
  if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) await page.click(testId('theme-toggle'));
  await page.waitFor(`the ${theme} theme`, (t) => document.documentElement.dataset.theme === t, theme);
}

/** The page declares a strict policy, its own code never ran into it, and the engine enforces it. */
async function checkPolicy() {
  step('content security policy: declared, never violated by the page, enforced');
  const declared = await page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null);
  assert.ok(declared, 'the page declares no Content-Security-Policy');
  const directives = Object.fromEntries(declared.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...sources]) => [name, sources.join(' ')]));
  for (const [name, sources] of Object.entries({ 'default-src': "'none'", 'script-src': "'self'", 'object-src': "'none'", 'connect-src': 'tavrix-reply:', 'base-uri': "'none'" })) {
    assert.equal(directives[name], sources, `${name} in ${declared}`);
  }
  assert.doesNotMatch(declared, /unsafe-eval|script-src[^;]*unsafe-inline|https?:|\*/, declared);
  assert.deepEqual(await page.evaluate(() => window.policyViolations), [], 'the page ran into its own policy');
  assert.deepEqual(policyMessages, [], 'security messages of the page');

  // Markup slipped into the page by other means still runs nothing: the policy refuses its handler.
  await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<img id="probe" src="x" onerror="window.probeRan = 1">'));
  const refused = await page.waitFor('the refused handler', () => window.policyViolations.find((v) => v.directive.startsWith('script-src')));
  assert.equal(await page.evaluate(() => window.probeRan), undefined, `the handler ran: ${JSON.stringify(refused)}`);
  await page.evaluate(() => document.getElementById('probe').remove());
}

function checkRequests() {
  step(`requests of the page:\n  ${requests.join('\n  ')}`);
  const distUrl = pathToFileURL(join(packageDir, 'dist')).href + '/';
  const foreign = requests.filter((url) => !url.startsWith(distUrl) && !/^(data|blob|tavrix-reply):/.test(url));
  assert.deepEqual(foreign, [], `the page reached beyond its own files in ${distUrl}`);
  assert.ok(requests.some((url) => url.endsWith('.js')), 'the page script was loaded (and recorded)');
  // The engine may drop a request for a file that another request of the page loads (a view's
  // code asked for ahead of its visit and on it at once): a file counts as missing only when no
  // request for it finished.
  const missing = failedLoads.filter((f) => !loadedUrls.has(f.url)).map((f) => `${f.url}: ${f.text}`);
  assert.deepEqual(missing, [], 'every file of the page loaded');
}

async function closeProgram(app) {
  step('closing the program');
  page.session.close();
  app.kill('SIGTERM');
  const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 30_000))]);
  assert.ok(ended, 'the program did not end within 30 s of SIGTERM');
  assert.equal(ended.code, 0, `the program's exit: ${JSON.stringify(ended)}`);
  const log = readFileSync(join(dataDir, 'app.log'), 'utf8').trim().split('\n');
  assert.match(log.at(-1), / - main - INFO - 清理资源后退出App\.\.\.$/);
  assert.ok(log.some((l) => l.endsWith(' - main - INFO - 进入生产模式...')), 'production mode');
}

/** What the walk stored, read back through the command line once the window is gone. */
async function checkStored(env) {
  step('what the walk stored, read back');
  const schedule = await cli(env, 'get_schedule_config');
  assert.deepEqual(schedule.data, { times: ['12:15', '20:00'], enabled: true });
  const holdings = (await cli(env, 'get_holding_list')).data;
  assert.deepEqual(
    holdings.map((h) => [h.名称, h.代码, h.指数代码, h.指数名称, h.市值, h.盈亏]),
    [['沪深300ETF', '510300', '000300', '沪深300', 200000, 5000]],
  );
  const notesList = (await cli(env, 'get_note_list')).data;
  assert.deepEqual(notesList.map((n) => [n.标题, n.内容]), [['投资计划', '# 目标\n**年化 10%**\n\n- 定投沪深300']]);
  assert.equal((await cli(env, 'get_note_by_title', 'BUILTIN_NOTE_FAMILY_FINANCE')).data.内容, '家庭预算：每月结余 **30%**');
  const events = (await cli(env, 'get_event_list')).data;
  assert.deepEqual([events[0].事件类型, events[0].事件描述, events[0].已读标记], ['风险事件', '手动记录：减仓创业板', true]);
  const trends = (await cli(env, 'get_asset_trend_history')).data;
  assert.deepEqual(
    trends.map((t) => [t.市值总和, t.盈亏总和, t.成本, t.收益率, t.备注]),
    [
      [210000, 5000, 195000, 2.56, '月末复核'],
      [190000, -5000, 195000, -2.56, ''],
    ],
  );
}

// ---------------------------------------------------------------- main

let ok = false;
try {
  await prepare();
  const display = await processes.xvfb();
  const base = await startSources();
  const env = userEnv({ TAVRIX_SOURCE_BASE: base, TAVRIX_SLEEP_SECOND: '0', DISPLAY: display });

  step('rebuilding a fresh database from the fixtures through tavrix-cli');
  const rebuilt = await cli(env, 'rebuild_database');
  assert.deepEqual(rebuilt, { text: '数据库重建成功', data: null, status: 'ok' });
  const expect = await expectations(env);

  const app = await startProgram(env);
  await largeReplies({ page, step, expected: expect.replies });
  await overviewAndUpdate(expect);
  await indexes(expect);
  await macro(expect);
  await portfolio(expect);
  const noteId = await notes();
  await journal();
  await settings();
  await workspace({ page, go, tab, success, confirm, pickOption, setTheme, step, out: OUT });
  const xUser = new XUser(opts['x-window-tool'] ?? join(BUILD, 'bin', 'x_window_tool'), display);
  await dataInSettings({ page, go, success, step, out: OUT, downloads: join(user.home, 'Downloads'), xUser });
  await analytics({ page, go, setTheme, step, out: OUT });
  await valuation({ page, go, setTheme, step, out: OUT });

  step('screenshots of every view, light and dark');
  await setTheme('light');
  const shots = await screenshots('light', noteId);
  await setTheme('dark');
  shots.push(...(await screenshots('dark', noteId)));
  await setTheme('light');
  checkRequests();
  await checkPolicy();
  assert.deepEqual(pageErrors, [], 'errors in the page');
  await closeProgram(app);
  await checkStored(env);
  console.log(`screenshots (${shots.length}) in ${OUT}`);
  ok = true;
} catch (e) {
  console.error(`\nFAILED: ${e.stack ?? e}`);
  if (page) {
    await page.screenshot(join(OUT, 'failure.png')).then(
      () => console.error(`the page at the failure: ${join(OUT, 'failure.png')}`),
      () => {},
    );
  }
  if (pageErrors.length) console.error(`errors in the page:\n${pageErrors.join('\n')}`);
  const log = join(dataDir, 'app.log');
  if (existsSync(log)) console.error(`last lines of app.log:\n${readFileSync(log, 'utf8').trim().split('\n').slice(-25).join('\n')}`);
  console.error(`program output: ${OUT}/tavrix-output.txt; the fresh user's files: ${work}`);
} finally {
  processes.killAll();
}
if (ok) rmSync(work, { recursive: true, force: true });
console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${ok ? 'passed' : 'failed'}`);
process.exit(ok ? 0 : 1);
