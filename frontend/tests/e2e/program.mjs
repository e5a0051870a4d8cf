// End to end: the packaged desktop program as a desktop program, in an X server of its own:
// a fresh data directory that shows no error on any view and guides the first steps; the
// Lixinger token set and cleared in Settings; a second start handing over to the first; the
// command line beside the open window; an update's progress pushed to the page and a cancel
// during the index history that leaves index_trade as it was. Screenshots of the first run,
// the progress and Settings go to OUT.
//
//   node tests/e2e/program.mjs --build ../build [--cmake cmake] [--out DIR]
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs, promisify } from 'node:util';
import { field, testId } from './cdp.mjs';
import { cliCall, freshUser, installPackage, openWindow, runScenario, start, startXvfb, waitForOutput } from './program-harness.mjs';

const { values: opts } = parseArgs({
  options: { build: { type: 'string' }, cmake: { type: 'string', default: 'cmake' }, out: { type: 'string' } },
});
if (!opts.build) throw new Error('usage: node tests/e2e/program.mjs --build BUILD_DIR [--cmake CMAKE] [--out DIR]');
const BUILD = resolve(opts.build);
const OUT = resolve(opts.out ?? join(BUILD, 'test-output', 'program-e2e'));
const TOKEN = 'e2e0-token-7f3a-91c2';

const fresh = freshUser('tavrix-program-e2e-');
const { dataDir, packageDir, env: userEnv } = fresh;
const t0 = Date.now();
const step = (name) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${name}`);
const cli = (env, operation, ...args) => cliCall(packageDir, env, operation, ...args);
/** The command line with -v: its exit status, envelope text and what it said on standard error. */
async function cliVerbose(env, ...args) {
  try {
    const { stdout, stderr } = await promisify(execFile)(join(packageDir, 'tavrix-cli'), ['-v', 'call', ...args], { env });
    return { status: 0, stdout, stderr };
  } catch (e) {
    return { status: e.code, stdout: e.stdout, stderr: e.stderr };
  }
}

let page;
const pageErrors = [];

async function startProgram(env) {
  const opened = await openWindow(OUT, packageDir, env, pageErrors);
  page = opened.page;
  return opened.app;
}

async function go(hash, ready) {
  await page.evaluate((h) => {
    location.hash = h;
  }, hash);
  await page.shown(ready);
  await page.idle();
}

/** Nothing red on the page: no error envelope, no error notice, no error text. */
async function noErrorShown(view) {
  const red = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid=envelope-error], .tavrix-error-notification, .el-alert--error, [data-testid=last-updated-error]')].map(
      (e) => e.textContent.trim(),
    ),
  );
  assert.deepEqual(red, [], `errors shown on ${view}`);
}

async function firstRun() {
  step('a fresh data directory: the guide, and no error on any view');
  await go('#/', testId('first-run-guide'));
  await page.shown({ css: '[data-testid=strategy-card] [data-testid=no-data-yet]', text: '尚无数据：先更新数据' });
  await page.shown({ css: '[data-testid=strategy-card] [data-testid=no-data-update]', text: '更新数据' });
  await page.settled('the first run');
  await page.screenshot(join(OUT, '01-first-run.png'));
  await noErrorShown('the overview');
  const views = [
    '#/indexes/search',
    '#/indexes/history?code=000300',
    '#/indexes/compare?codes=000300,399001',
    '#/indexes/constituents?code=000300',
    '#/indexes/etf?codes=000300',
    '#/macro/yields',
    '#/macro/strategy',
    '#/macro/repo',
    '#/macro/fx',
    '#/portfolio/holdings',
    '#/portfolio/lookthrough',
    '#/portfolio/watch',
    '#/notes',
    '#/journal/events',
    '#/journal/snapshots',
    '#/settings',
  ];
  for (const hash of views) {
    await go(hash, testId('page-title'));
    await page.settled(hash);
    await noErrorShown(hash);
  }
  await page.screenshot(join(OUT, '02-first-run-macro.png')).catch(() => {});
}

async function token(env) {
  step('the Lixinger token: set, tried and cleared in Settings; never in the page, the log or a reply');
  await go('#/settings', testId('token-card'));
  await page.textIs(testId('token-state'), '未设置');
  await page.fill(field('token-input'), `  ${TOKEN}  `);
  await page.click(testId('token-save'));
  await page.textIs(testId('token-state'), '已设置（末四位 91c2）');
  const settingFile = join(dataDir, 'setting.json');
  assert.equal(statSync(settingFile).mode & 0o777, 0o600);
  assert.equal(JSON.parse(readFileSync(settingFile, 'utf8')).lixingren_api_token, TOKEN);
  await page.click(testId('token-test'));
  await page.textIs(testId('token-check'), '令牌有效');
  await page.settled('Settings');
  await page.screenshot(join(OUT, '03-settings-token.png'));
  const pageState = await page.evaluate(() =>
    [document.documentElement.outerHTML, JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage }), [...document.querySelectorAll('input')].map((i) => i.value).join('\n')].join('\n'),
  );
  assert.ok(!pageState.includes(TOKEN) && !pageState.includes('e2e0-token'), 'the token is in the page');
  const status = await cli(env, 'get_lixinger_token_status');
  assert.deepEqual(status.data, { 已设置: true, 末四位: '91c2' });

  await page.click(testId('token-clear'));
  await page.click({ css: '.tavrix-confirm .el-message-box__btns button', text: '清除' });
  await page.textIs(testId('token-state'), '未设置');
  assert.equal(JSON.parse(readFileSync(settingFile, 'utf8')).lixingren_api_token, '');
  assert.equal(statSync(settingFile).mode & 0o777, 0o600);
  assert.ok(!readFileSync(join(dataDir, 'app.log'), 'utf8').includes('e2e0-token'), 'the token is in the log');
}

async function secondStart(env) {
  step('a second start hands over to the first and ends');
  const second = start(OUT, 'tavrix-second', join(packageDir, 'tavrix'), [], env);
  const ended = await Promise.race([second.exited, new Promise((done) => setTimeout(() => done(null), 20_000))]);
  assert.deepEqual(ended, { code: 0, signal: null }, 'the second start did not end at once with 0');
  await waitForLog(/ - main - INFO - 程序再次启动：已显示窗口$/);
}

async function waitForLog(pattern) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const lines = readFileSync(join(dataDir, 'app.log'), 'utf8').split('\n');
    if (lines.some((l) => pattern.test(l))) return;
    if (Date.now() > deadline) throw new Error(`no ${pattern} in app.log`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function besideTheWindow(env, codes) {
  step('the command line beside the open window');
  for (const code of codes) {
    const added = await cliVerbose(env, 'add_watch_item', JSON.stringify(code), JSON.stringify(code), '"指数"');
    assert.equal(JSON.parse(added.stdout).status, 'ok', added.stdout);
  }
  const beside = await cliVerbose(env, 'get_watch_list');
  assert.equal(beside.status, 0);
  assert.match(beside.stderr, /经由正在运行的程序/);
  const failed = await cliVerbose(env, 'no_such_operation');
  assert.equal(failed.status, 1);
  assert.equal(failed.stdout, '');
  return { list: beside.stdout, failed };
}

async function historyOf(env, codes) {
  const out = {};
  for (const code of codes) out[code] = (await cli(env, 'get_index_trade', code, '19901201')).data;
  return out;
}

async function progressAndCancel(env, codes) {
  step('an update from the overview: progress pushed to the page');
  await go('#/', testId('update-database'));
  // Every progress text the page shows, noted by the page itself: the sources answer quickly.
  await page.evaluate(() => {
    window.seenProgress = [];
    new MutationObserver(() => {
      const t = document.querySelector('[data-testid=update-progress]')?.textContent;
      if (t && window.seenProgress.at(-1) !== t) window.seenProgress.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.click(testId('guide-update'));
  await page.waitFor('the progress of the index history', () => /第 2\/7 步：指数历史行情 · \d+\/\d+ /.test(document.querySelector('[data-testid=update-progress]')?.textContent ?? ''));
  await page.screenshot(join(OUT, '04-progress.png'));
  page.timeout = 180_000;
  await page.shown({ css: '[data-testid=update-result]', text: '完成' });
  const seen = await page.evaluate(() => window.seenProgress);
  const steps = [...new Set(seen.map((t) => /第 (\d)\/7 步/.exec(t)?.[1]).filter(Boolean))];
  assert.deepEqual(steps, ['1', '2', '3', '4', '5', '6', '7'], seen.join('\n'));
  assert.ok(seen.some((t) => new RegExp(`第 2/7 步：指数历史行情 · ${codes.length}/${codes.length} `).test(t)), seen.join('\n'));
  const before = await historyOf(env, codes);
  assert.ok(Object.values(before).every((d) => d.length > 1), 'the update stored history');

  step('a rebuild cancelled during the index history: index_trade as it was');
  await page.click(testId('rebuild-database'));
  await page.click({ css: '.tavrix-confirm .el-message-box__btns button', text: '重建' });
  await page.waitFor('the index history', () => /第 2\/7 步/.test(document.querySelector('[data-testid=update-progress]')?.textContent ?? ''));
  await page.click(testId('update-cancel'));
  page.timeout = 30_000;
  const result = await page.text({ css: '[data-testid=update-result][data-status=error]' });
  assert.match(result, /已取消/);
  assert.deepEqual(await historyOf(env, codes), before, 'index_trade changed');
  page.timeout = 20_000;
}

async function closeProgram(app) {
  page.session.close();
  app.kill('SIGTERM');
  const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 30_000))]);
  assert.deepEqual(ended, { code: 0, signal: null }, 'the program did not end cleanly');
}

await runScenario(OUT, fresh, pageErrors, () => page, async () => {
    mkdirSync(OUT, { recursive: true });
    for (const f of readdirSync(OUT)) if (f.endsWith('.png')) rmSync(join(OUT, f));
    step('packaged build');
    await installPackage(opts.cmake, BUILD, packageDir);
    const display = await startXvfb(OUT);
    // Slow like remote sources, so that a run can be watched and stopped.
    const sources = start(OUT, 'source-fixtures', join(BUILD, 'bin', 'tavrix-source-fixtures'), ['--port', '0', '--delay-ms', '150'], userEnv());
    const [, base, served] = await waitForOutput(sources, 'tavrix-source-fixtures', /TAVRIX_SOURCE_BASE=(http:\/\/127\.0\.0\.1:\d+)\n关注的指数:([^\n]*)\n/);
    const codes = served.trim().split(/\s+/);
    const env = userEnv({ TAVRIX_SOURCE_BASE: base, TAVRIX_SLEEP_SECOND: '0', DISPLAY: display });

    step('the program on a fresh data directory');
    const app = await startProgram(env);
    await firstRun();
    await token(env);
    await secondStart(env);
    const beside = await besideTheWindow(env, codes);
    await progressAndCancel(env, codes);
    assert.deepEqual(pageErrors, [], 'errors in the page');
    await closeProgram(app);

    step('the same calls with the window closed answer the same');
    const alone = await cliVerbose(env, 'get_watch_list');
    assert.match(alone.stderr, /直接打开数据库/);
    assert.equal(alone.stdout, beside.list);
    const failedAlone = await cliVerbose(env, 'no_such_operation');
    assert.equal(failedAlone.status, beside.failed.status);
    assert.equal(failedAlone.stdout, beside.failed.stdout);
}, t0);
