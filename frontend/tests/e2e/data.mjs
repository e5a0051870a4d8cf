// End to end, in the same window session as desktop.mjs: the user's data in Settings. The number
// of backups kept changed and given back, a backup made and listed, the watch list exported through
// the window's save dialog into the download folder it offers, a CSV with a bad row
// previewed and refused, then a good one previewed and imported. What this walk adds to the
// watch list it removes again, so the later checks see the walk of desktop.mjs alone.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { field, testId, until } from './cdp.mjs';

/**
 * @param {object} ctx what desktop.mjs shares: `page`, `go(hash, ready)`, `success(text)`,
 *   `step(name)`, `out`, `downloads`, the folder the window's save dialog offers, and
 *   `xUser` (x-user.mjs) to answer it.
 */
export async function dataInSettings(ctx) {
  const { page, go, success, step } = ctx;
  const out = join(ctx.out, 'data');
  mkdirSync(out, { recursive: true });
  const bridge = async (operation, ...args) => {
    const env = await page.evaluate((op, a) => window.api[op](...a), operation, args);
    assert.equal(env.status, 'ok', `${operation}: ${env.text}`);
    return env.data;
  };
  const tableRows = (id) =>
    page.evaluate((i) => document.querySelectorAll(`[data-testid="${i}"] .el-table__body-wrapper tbody tr`).length, id);

  step('data: the number of backups kept changed in Settings');
  await go('#/settings', testId('backup-card'));
  const kept = (await bridge('list_backups')).保留数量;
  await page.fill(field('backup-keep'), String(kept + 2));
  await page.click(testId('backup-keep-save'));
  await success(`备份保留数量已设为 ${kept + 2}`);
  assert.equal((await bridge('list_backups')).保留数量, kept + 2);
  await bridge('set_backup_keep', kept);

  step('data: a backup made and listed in Settings');
  const before = (await bridge('list_backups')).备份.length;
  await page.click(testId('backup-now'));
  await success('备份数据库成功');
  await until('the new backup listed', async () => ((await tableRows('backup-list')) === before + 1 ? true : null));
  assert.equal((await bridge('list_backups')).备份.length, before + 1);

  step('data: the watch list exported as CSV through the save dialog');
  const listed = await bridge('get_watch_list');
  await page.click(testId('export-csv'));
  // The dialog is modal to the whole window: the page answers again once it is closed.
  await ctx.xUser.accept();
  const file = await until('the CSV saved', () => {
    if (!existsSync(ctx.downloads)) return null;
    const name = readdirSync(ctx.downloads).find((f) => f.startsWith('关注列表') && f.endsWith('.csv'));
    return name ? join(ctx.downloads, name) : null;
  });
  // The window writes the file after the dialog: wait until it is whole.
  const lines = () => readFileSync(file, 'utf8').trim().split('\r\n');
  await until(`the CSV written whole: a header and ${listed.length} rows`, () => lines().length === listed.length + 1);
  const text = readFileSync(file, 'utf8');
  assert.ok(text.startsWith('\uFEFF代码,名称,资产类型,分组,估值指标\r\n'), text.slice(0, 80));

  const pick = async (content) => {
    const path = join(out, `import-${Date.now()}.csv`);
    writeFileSync(path, content);
    const { root } = await page.session.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await page.session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '[data-testid="import-file"]' });
    await page.session.send('DOM.setFileInputFiles', { nodeId, files: [path] });
  };

  step('data: a CSV with a bad row previewed, named and refused');
  await pick('\uFEFF代码,名称,资产类型\n930050,中证A50,指数\n,无代码,指数\n');
  await page.shown({ css: '[data-testid="import-verdict"]', text: '第3行，列「代码」：不能为空' });
  assert.equal(await tableRows('import-preview'), 2);
  assert.ok(await page.evaluate(() => document.querySelector('[data-testid="import-apply"]').disabled));

  step('data: a good CSV previewed and imported');
  await pick('代码,名称,资产类型,分组\n930050,中证A50,指数,宽基;试验\n');
  await page.shown({ css: '[data-testid="import-verdict"]', text: '预览：全部 1 行可以导入' });
  await page.screenshot(join(out, 'import-preview.png'));
  await page.click(testId('import-apply'));
  await success('导入成功，共 1 行');
  const added = (await bridge('get_watch_list')).find((w) => w.代码 === '930050');
  assert.deepEqual(added?.分组, ['宽基', '试验']);
  await bridge('delete_watch_item', '930050');
  await page.screenshot(join(out, 'settings-data.png'));
}
