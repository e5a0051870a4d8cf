// Development check of the editing flows against the in-memory bridge stand-in, in headless
// Chromium on the built dist/. The end-to-end tests against the desktop program use the same
// test ids.   node tests/dev/flows.mjs
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const here = dirname(fileURLToPath(import.meta.url));
const index = pathToFileURL(resolve(here, '../../dist/index.html')).href;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  // The built page's module scripts load from file:// as in the program's web engine.
  args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
await context.addInitScript(readFileSync(resolve(here, 'fake-bridge.js'), 'utf8'));
const page = await context.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(e.message));
const t = (id) => page.getByTestId(id);
// Element Plus puts the test id on the <input> itself for el-input, on a wrapper for others.
const field = (id) => page.locator(`input[data-testid="${id}"], textarea[data-testid="${id}"], [data-testid="${id}"] input, [data-testid="${id}"] textarea`).first();
const idle = () => page.waitForFunction(() => document.documentElement.dataset.bridgePending === '0');
const go = async (hash) => {
  await page.goto(`${index}${hash}`);
  await t('page-title').waitFor();
  await idle();
};
const errorNotice = page.locator('.tavrix-error-notification');
async function closeNotices() {
  for (const b of await page.locator('.tavrix-error-notification .el-notification__closeBtn').all()) await b.click();
}

// A holding: the form refuses an empty name, then adds; then an edit changes the market value.
await go('#/portfolio/holdings');
await t('holding-add').click();
await t('holding-save').click();
await page.getByText('请填写名称').waitFor();
await field('holding-form-name').fill('黄金ETF');
await field('holding-form-code').fill('518880');
await field('holding-form-value').fill('12345.6');
await t('holding-save').click();
await idle();
await page.getByRole('cell', { name: '黄金ETF' }).waitFor();
const row = page.locator('[data-testid="holding-table"] tr', { hasText: '黄金ETF' }).first();
await row.getByTestId('holding-edit').click();
await field('holding-form-value').fill('20000');
await t('holding-save').click();
await idle();
await page.locator('[data-testid="holding-table"] tr', { hasText: '20,000' }).first().waitFor();

// A note: created, then edited; its script never runs (a dialog would be recorded as an error).
page.on('dialog', (d) => {
  errors.push(`dialog: ${d.message()}`);
  void d.dismiss();
});
await go('#/notes/new');
await t('note-save').click();
await t('note-title-error').waitFor();
await field('note-title').fill('测试笔记');
await field('note-content').fill('**粗体**<script>alert(1)</script>');
await t('note-save').click();
await page.waitForURL(/#\/notes\/\d+$/);
await t('markdown-preview').locator('strong', { hasText: '粗体' }).waitFor();
await field('note-content').fill('改过的内容');
await t('note-dirty').waitFor();
await t('note-save').click();
await idle();
await t('note-dirty').waitFor({ state: 'detached' });
await t('builtin-family-finance').click();
await t('note-not-created').waitFor();
await field('note-content').fill('家庭预算');
await t('note-save').click();
await idle();
await t('note-not-created').waitFor({ state: 'detached' });

// An event: added, listed first, marked read.
await go('#/journal/events');
await t('event-add').click();
await field('event-form-description').fill('手动记录：加仓红利');
await t('event-save').click();
await idle();
const first = page.locator('[data-testid="event-table"] .el-table__body tr').first();
await first.getByText('手动记录：加仓红利').waitFor();
await first.getByTestId('event-toggle').click();
await idle();
assert.equal(await page.locator('[data-testid="event-table"] .el-table__body tr').first().getByTestId('event-state').innerText(), '已读');

// The schedule: a bad time is refused in place with the bridge's text; a good one is saved.
await go('#/settings');
await t('schedule-add-time').click();
await field('schedule-time-2').fill('24:00');
await t('schedule-save').click();
assert.equal(await t('schedule-problem').innerText(), '时间格式错误：24:00，应为 HH:MM 格式');
await field('schedule-time-2').fill('12:15');
await t('schedule-save').click();
await idle();
await page.getByText('定时任务配置更新成功').waitFor();

// Errors are shown as errors: a failed call of an unguarded operation, and a failed update.
await t('open-data-dir').click();
await errorNotice.filter({ hasText: '目录不存在: /root/.local/share/tavrix-desk' }).waitFor();
await closeNotices();
await go('#/');
await t('update-database').click();
await t('update-running').waitFor();
await page.locator('[data-testid="update-result"][data-status="error"]').waitFor();
assert.match(await t('update-result').innerText(), /数据库更新包含以下错误:\n更新指数历史交易数据失败: HTTP 503/);

await browser.close();
assert.deepEqual(errors, []);
console.log('flows passed');
