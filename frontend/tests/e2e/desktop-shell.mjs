// End to end: what the packaged program does around its page, in an X server and on a session bus
// of its own. A strategy event stored by an update raises a desktop notification (a notification
// service of our own records it) and a click on it opens the journal; with notifications turned
// off in Settings a new event raises none. The tracking-fund refresh that follows the update
// shows its progress, the countdown to its next request and an estimate of the time left. Exports
// go through the save dialog: saved where the user typed, nothing saved when cancelled. Without a
// tray, closing the window quits even when the user chose to keep running in the background.
// Screenshots go to OUT.
//
//   node tests/e2e/desktop-shell.mjs --build ../build --notification-server BIN --x-window-tool BIN
//        [--cmake cmake] [--out DIR]
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { testId, until } from './cdp.mjs';
import { cliCall, freshUser, installPackage, openProgram, runScenario, showView, start, startXvfb, waitForOutput } from './program-harness.mjs';
import { XUser } from './x-user.mjs';

const { values: opts } = parseArgs({
  options: {
    build: { type: 'string' },
    cmake: { type: 'string', default: 'cmake' },
    out: { type: 'string' },
    'notification-server': { type: 'string' },
    'x-window-tool': { type: 'string' },
  },
});
if (!opts.build) throw new Error('usage: node tests/e2e/desktop-shell.mjs --build BUILD_DIR [--notification-server BIN] [--x-window-tool BIN] [--out DIR]');
const BUILD = resolve(opts.build);
const OUT = resolve(opts.out ?? join(BUILD, 'test-output', 'desktop-shell-e2e'));
const NOTIFICATION_SERVER = opts['notification-server'] ?? join(BUILD, 'bin', 'notification_server');
const X_WINDOW_TOOL = opts['x-window-tool'] ?? join(BUILD, 'bin', 'x_window_tool');
// Long enough to watch the countdown, short enough for a quick run.
const PAUSE_SECONDS = 3;

const { work, user, dataDir, packageDir, env: userEnv } = freshUser('tavrix-desktop-shell-e2e-');
const t0 = Date.now();
const step = (name) => console.log(`[${((Date.now() - t0) / 1000).toFixed(1)}s] ${name}`);
let page;
let pageErrors = [];

const go = (hash, ready) => showView(page, hash, ready);

/** A session bus of our own with the test notification service on it: its address and the
 *  notifications it was asked to show so far. */
async function notificationBus(env) {
  const bus = start(OUT, 'dbus-daemon', 'dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], env);
  const [, address] = await waitForOutput(bus, 'dbus-daemon', /^(unix:[^\n]+)\n/);
  const shown = [];
  const server = start(OUT, 'notification-server', NOTIFICATION_SERVER, [], { ...env, DBUS_SESSION_BUS_ADDRESS: address }, {
    stdio: ['pipe', 'pipe', 'pipe'],
    onOutput: (chunk) => {
      for (const m of chunk.matchAll(/^NOTIFY (.*)$/gm)) shown.push(JSON.parse(m[1]));
    },
  });
  await waitForOutput(server, 'notification-server', /READY\n/);
  const click = (id) => server.stdin.write(`invoke ${id} default\n`);
  return { address, shown, click };
}

async function updateFromOverview() {
  await go('#/', testId('update-database'));
  await page.click(testId('update-database'));
  page.timeout = 120_000;
  await page.shown({ css: '[data-testid=update-result]', text: '完成' });
  page.timeout = 20_000;
}

async function notifications(bus) {
  step('an update stores a strategy event: a desktop notification, and a click opens the journal');
  // Every text the refresh's progress shows, noted by the page itself: it moves every few seconds.
  await page.evaluate(() => {
    window.seenFunds = [];
    new MutationObserver(() => {
      const t = [...document.querySelectorAll('[data-testid=fund-progress] .line span')].map((e) => e.textContent).join(' | ');
      if (t && window.seenFunds.at(-1) !== t) window.seenFunds.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await updateFromOverview();
  const event = (await page.evaluate(() => window.api.get_event_list())).data[0];
  assert.ok(event, 'the update stored no event');
  const notified = await until('the notification', () => bus.shown.find((n) => n.body === event.事件描述));
  assert.equal(notified.summary, `策略事件：${event.事件类型}`);
  assert.deepEqual(notified.actions.slice(0, 1), ['default']);

  step('the tracking-fund refresh in the background: its countdown and the estimate of the time left');
  page.timeout = 60_000;
  await page.textIs(testId('fund-progress-text'), /预计剩余约 \d+ 分钟/);
  await page.textIs(testId('fund-countdown'), /下一次请求 \d 秒后/);
  await page.screenshot(join(OUT, '01-fund-progress.png'));
  await page.gone(testId('fund-progress'));
  page.timeout = 20_000;
  const seen = await page.evaluate(() => window.seenFunds);
  assert.ok(seen.some((t) => /基金列表 1\/\d+ .* \| 下一次请求 [1-3] 秒后/.test(t)), seen.join('\n'));
  // Counted down in the page between two pushes: several seconds of one pause.
  const countdowns = new Set(seen.map((t) => /下一次请求 (\d) 秒后/.exec(t)?.[1]).filter(Boolean));
  assert.ok(countdowns.size >= 2, seen.join('\n'));

  await go('#/settings', testId('desktop-card'));
  bus.click(notified.id);
  await page.waitFor('the journal', () => location.hash.startsWith('#/journal/events'));
  await page.shown(testId('page-title'));
  await page.settled('the journal');
  await page.screenshot(join(OUT, '02-journal-from-notification.png'));

  step('notifications turned off in Settings: a new event raises none');
  await go('#/settings', testId('desktop-notifications'));
  await page.click(testId('desktop-notifications'));
  await page.shown({ css: '.tavrix-success-message', text: '桌面设置已保存' });
  assert.equal(JSON.parse(readFileSync(join(dataDir, 'setting.json'), 'utf8')).desktop_notifications, false);
  await page.screenshot(join(OUT, '03-settings-desktop.png'));
  assert.equal((await page.evaluate((id) => window.api.delete_event(id), event.ID)).status, 'ok');
  const before = bus.shown.length;
  await updateFromOverview();
  const again = (await page.evaluate(() => window.api.get_event_list())).data;
  assert.ok(
    again.some((e) => e.事件描述 === event.事件描述),
    'the update stored the event again',
  );
  // The notification would be on its way by now; give it a moment to show that none comes.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(bus.shown.length, before, JSON.stringify(bus.shown.slice(before)));
}

async function exports(xUser) {
  const chosen = join(work, 'chosen');
  mkdirSync(chosen);
  const downloads = join(user.home, 'Downloads');
  const saved = () => [...(existsSync(chosen) ? readdirSync(chosen) : []), ...(existsSync(downloads) ? readdirSync(downloads) : [])];

  step('an export saved through the save dialog where the user typed');
  await go('#/settings', testId('export-csv'));
  const listed = (await page.evaluate(() => window.api.get_watch_list())).data;
  await page.click(testId('export-csv'));
  const target = join(chosen, 'watch-list.csv');
  await xUser.saveAs(target);
  const lines = () => (existsSync(target) ? readFileSync(target, 'utf8').trim().split('\r\n') : []);
  await until(`the CSV written whole: a header and ${listed.length} rows`, () => lines().length === listed.length + 1);
  assert.ok(readFileSync(target, 'utf8').startsWith('\uFEFF代码,名称,资产类型,分组,估值指标\r\n'));
  assert.deepEqual(saved(), ['watch-list.csv']);

  step('a cancelled save dialog saves nothing');
  await page.click(testId('export-csv'));
  await xUser.cancel();
  await until('the cancel logged', () => readFileSync(join(dataDir, 'app.log'), 'utf8').includes('取消保存'));
  assert.deepEqual(saved(), ['watch-list.csv']);
}

async function closeWithoutTray(app, xUser) {
  step('without a tray, closing the window quits even when the user chose to keep running');
  await go('#/settings', testId('desktop-tray'));
  await page.click(testId('desktop-tray'));
  await page.shown({ css: '.tavrix-success-message', text: '桌面设置已保存' });
  assert.equal(JSON.parse(readFileSync(join(dataDir, 'setting.json'), 'utf8')).keep_running_in_tray, true);
  assert.ok(readFileSync(join(dataDir, 'app.log'), 'utf8').includes('桌面没有系统托盘：关闭窗口即退出程序'));
  page.session.close();
  await until('the close asked for', async () => ((await xUser.closeWindow('Tavrix')) ? true : null));
  // The quit confirmation, answered with its default button.
  await xUser.accept();
  const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 30_000))]);
  assert.deepEqual(ended, { code: 0, signal: null }, 'closing the window did not end the program');
}

await runScenario({ out: OUT, work, dataDir, t0, page: () => page, pageErrors: () => pageErrors }, async () => {
  step('packaged build, X server, session bus, sources');
  await installPackage(opts.cmake, BUILD, packageDir);
  const display = await startXvfb(OUT);
  const bus = await notificationBus(userEnv());
  const sources = start(OUT, 'source-fixtures', join(BUILD, 'bin', 'tavrix-source-fixtures'), ['--port', '0'], userEnv());
  const [, base, served] = await waitForOutput(sources, 'tavrix-source-fixtures', /TAVRIX_SOURCE_BASE=(http:\/\/127\.0\.0\.1:\d+)\n关注的指数:([^\n]*)\n/);
  const env = userEnv({
    TAVRIX_SOURCE_BASE: base,
    TAVRIX_SLEEP_SECOND: String(PAUSE_SECONDS),
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  });
  // Three watched indexes (the tracking funds need the token): a refresh of a few requests.
  for (const code of served.trim().split(/\s+/).slice(0, 3)) {
    assert.equal((await cliCall(packageDir, env, 'add_watch_item', code, code, '指数')).status, 'ok');
  }
  assert.equal((await cliCall(packageDir, env, 'set_lixinger_token', 'e2e-shell-token')).status, 'ok');

  step('the program');
  const xUser = new XUser(X_WINDOW_TOOL, display);
  const opened = await openProgram(OUT, packageDir, env);
  ({ page, pageErrors } = opened);
  await notifications(bus);
  await exports(xUser);
  assert.deepEqual(pageErrors, [], 'errors in the page');
  await closeWithoutTray(opened.app, xUser);
});
