// End to end: how the sources answered, in Settings of the packaged program. A fresh database is
// rebuilt through the command line from sources that answer only on their moved paths (CNI
// history at getIndexDailyData, the central bank's list as 17081-1.html); then the sources go
// away and an update fails. The window's "数据源状态" shows every source with its last success,
// its newer failure and reason, and the form in use, as get_source_status answers them. The
// screenshot of the panel goes to OUT.
//
//   node tests/e2e/sources.mjs --build ../build [--cmake cmake] [--out DIR]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { testId } from './cdp.mjs';
import { cliCall, freshUser, installPackage, openProgram, runScenario, showView, start, startXvfb, waitForOutput } from './program-harness.mjs';

const { values: opts } = parseArgs({
  options: { build: { type: 'string' }, cmake: { type: 'string', default: 'cmake' }, out: { type: 'string' } },
});
if (!opts.build) throw new Error('usage: node tests/e2e/sources.mjs --build BUILD_DIR [--cmake CMAKE] [--out DIR]');
const BUILD = resolve(opts.build);
const OUT = resolve(opts.out ?? join(BUILD, 'test-output', 'sources-e2e'));

const { work, dataDir, packageDir, env: userEnv } = freshUser('tavrix-sources-e2e-');
const t0 = Date.now();
const step = (name) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${name}`);
const cli = (env, operation, ...args) => cliCall(packageDir, env, operation, ...args);

let page;
let pageErrors = [];
await runScenario({ out: OUT, work, dataDir, t0, page: () => page, pageErrors: () => pageErrors }, async () => {
  step('packaged build');
  await installPackage(opts.cmake, BUILD, packageDir);
  const display = await startXvfb(OUT);
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const sources = start(OUT, 'source-fixtures', join(BUILD, 'bin', 'tavrix-source-fixtures'), ['--port', '0', '--moved-paths', '--watch', join(dataDir, 'data.db')], userEnv());
  const [, base] = await waitForOutput(sources, 'tavrix-source-fixtures', /TAVRIX_SOURCE_BASE=(http:\/\/127\.0\.0\.1:\d+)\n/);
  const env = userEnv({ TAVRIX_SOURCE_BASE: base, TAVRIX_SLEEP_SECOND: '0', DISPLAY: display });

  step('a rebuild from the moved paths');
  const rebuilt = await cli(env, 'rebuild_database');
  assert.equal(rebuilt.text, '数据库重建成功', JSON.stringify(rebuilt));

  step('the sources gone: an update fails');
  sources.kill('SIGTERM');
  await sources.exited;
  const updated = await cli(env, 'update_database');
  assert.equal(updated.status, 'error', JSON.stringify(updated));

  step('Settings lists every source: last success, the newer failure and its reason, the form');
  const opened = await openProgram(OUT, packageDir, env);
  ({ page, pageErrors } = opened);
  const app = opened.app;
  await showView(page, '#/settings', testId('source-status-card'));
  await page.shown({ css: '[data-testid=source-status-list] [data-testid=source-form]', text: 'getIndexDailyData' });
  await page.idle();
  const shown = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid=source-status-list] tbody tr')].map((tr) => ({
      name: tr.querySelector('[data-testid=source-name]')?.textContent.trim(),
      failing: tr.querySelector('[data-testid=source-name]')?.classList.contains('bad'),
      failure: tr.querySelector('[data-testid=source-failure-time]')?.textContent.trim() ?? '',
      reason: tr.querySelector('[data-testid=source-failure-reason]')?.textContent.trim() ?? '',
      form: tr.querySelector('[data-testid=source-form]')?.textContent.trim(),
      cells: [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()),
    })),
  );
  const status = (await cli(env, 'get_source_status')).data;
  assert.deepEqual(
    shown.map((s) => s.name),
    status.map((s) => s.数据源),
  );
  const byName = Object.fromEntries(shown.map((s) => [s.name, s]));
  assert.equal(byName['国证指数'].form, 'getIndexDailyData');
  assert.equal(byName['中国人民银行'].form, '17081-1.html');
  for (const s of status.filter((x) => x.最近失败)) {
    const row = byName[s.数据源];
    assert.ok(row.failing, `${s.数据源} is not shown as failing`);
    assert.equal(row.reason, s.失败原因);
    // China time, as every time the window shows.
    assert.match(row.failure, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    assert.equal(row.failure, s.最近失败.slice(0, 19).replace('T', ' '));
  }
  assert.ok(byName['东方财富'].failing, 'the failed update shows no failing source');
  assert.match(byName['东方财富'].reason, /127\.0\.0\.1/);
  await page.settled('Settings');
  await page.evaluate(() => document.querySelector('[data-testid=source-status-card]').scrollIntoView());
  await page.screenshot(join(OUT, 'source-status.png'));
  assert.deepEqual(pageErrors, [], 'errors in the page');

  page.session.close();
  app.kill('SIGTERM');
  const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 30_000))]);
  assert.deepEqual(ended, { code: 0, signal: null }, 'the program did not end cleanly');
});
