// End to end, in the same window session as desktop.mjs: index valuation. The watch list's 估值
// column and the history view's valuation chart show what get_watch_valuation and
// get_index_valuation answer: every figure, percentile and statement is read from the page and
// compared with the bridge's data, formatted here on its own. Both are photographed in both
// themes into valuation-e2e/ beside the walk's own output folder.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { themeShots } from './analytics.mjs';
import { testId } from './cdp.mjs';

const fixed2 = (v) => v.toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const percentMetric = (metric) => metric === '股息率' || metric === '股权风险溢价';
/** A metric's value as the page writes it: PE/PB with two decimals, the others in percent. */
const valueText = (metric, v) => (typeof v !== 'number' ? '-' : percentMetric(metric) ? `${fixed2(v)}%` : fixed2(v));
/** A percentile with one decimal at most: "35.2%". */
const percentileText = (p) => `${p.toLocaleString('zh-CN', { maximumFractionDigits: 1 })}%`;
/** Cheap to dear by the percentile, turned round where a higher figure is cheaper. */
function bandOf(metric, p) {
  if (!p || p.状态 !== '正常') return '';
  const dear = percentMetric(metric) ? 100 - p.分位 : p.分位;
  return dear < 20 ? 'cheap' : dear < 40 ? 'low' : dear < 60 ? 'fair' : dear < 80 ? 'high' : 'dear';
}

/**
 * @param {object} ctx what desktop.mjs shares: `page`, `go(hash, ready)`, `setTheme(theme)`,
 *   `step(name)`, `out` (the walk's folder; ours is valuation-e2e beside it).
 */
export async function valuation(ctx) {
  const { page, go, step } = ctx;
  const out = join(dirname(ctx.out), 'valuation-e2e');
  mkdirSync(out, { recursive: true });
  for (const f of readdirSync(out)) if (f.endsWith('.png')) rmSync(join(out, f));

  const bridge = (operation, ...args) => page.bridgeData(operation, ...args);
  const shots = themeShots(ctx, out);

  step('valuation: PE, PB, 股息率 and PS ticked for the watched 000300');
  const watchList = await bridge('get_watch_list');
  const watched = watchList.find((w) => w.代码 === '000300');
  assert.ok(watched, 'the walk watches 000300');
  await bridge('update_watch_item', '000300', watched.名称, watched.资产类型, watched.分组, ['PE', 'PB', '股息率', 'PS']);

  step('valuation: the watch list’s 估值 column against get_watch_valuation');
  const watchValuation = await bridge('get_watch_valuation');
  const of300 = watchValuation.find((w) => w.代码 === '000300');
  assert.deepEqual(
    of300.估值.map((e) => e.指标),
    ['PE', 'PB', '股息率', 'PS', '股权风险溢价'],
    'the ticked metrics, then the premium of the PE',
  );
  const pe300 = of300.估值.find((e) => e.指标 === 'PE');
  assert.equal(pe300.状态, '正常', 'the fixtures give 000300 a PE');
  // legulegu's long series gives the PE the three years a percentile needs, so its cell has a colour.
  assert.equal(pe300.分位.find((p) => p.窗口 === '近10年').状态, '正常', 'a 10-year percentile of the PE');
  await go('#/portfolio/watch', testId('watch-table'));
  await page.waitFor(
    'the valuations in the watch list',
    (n) => document.querySelectorAll('[data-testid=watch-valuation][data-code="000300"] [data-testid=valuation-badge]').length === n,
    of300.估值.length,
  );
  const shown = await page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-testid=watch-valuation]')].map((cell) => [
        cell.dataset.code,
        [...cell.querySelectorAll('[data-testid=valuation-badge]')].map((b) => [
          b.querySelector('[data-testid=valuation-value]')?.textContent.trim(),
          b.querySelector('[data-testid=valuation-percentile]')?.textContent.trim() ?? '',
          b.dataset.band,
        ]),
      ]),
    ),
  );
  for (const w of watchValuation) {
    const expected = w.估值.map((e) => {
      if (e.状态 === '无数据') return [e.指标 === 'PS' ? '无数据源' : '无数据', '', ''];
      if (e.状态 === '亏损') return ['亏损', '亏损', ''];
      const ten = e.分位.find((p) => p.窗口 === '近10年');
      const percentile = ten.状态 === '正常' ? percentileText(ten.分位) : ten.状态;
      return [valueText(e.指标, e.值), percentile, bandOf(e.指标, ten)];
    });
    assert.deepEqual(shown[w.代码] ?? [], expected, `the 估值 cell of ${w.代码}`);
  }
  await shots('watch-valuation', async () => {});

  step('valuation: the history view’s chart and statements against get_index_valuation');
  const v = await bridge('get_index_valuation', '000300', 'PE', '', '', '');
  await go('#/indexes/history?code=000300', testId('valuation-chart'));
  await page.waitFor('the valuation chart drawn', () => document.querySelector('[data-testid=valuation-chart]')?.dataset.chartState === 'finished');
  const current = await page.text(testId('valuation-current'));
  assert.ok(current.startsWith(`000300 ${v.名称} PE·${v.口径}·${v.来源}`), current);
  assert.ok(current.endsWith(`当前 ${v.当前.状态 === '亏损' ? '亏损' : valueText('PE', v.当前.值)}（${v.当前.日期}）`), current);
  const statements = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid=valuation-statements] li')].map((li) => [
      li.dataset.window,
      li.querySelector('[data-testid=valuation-statement]').textContent.trim(),
      li.querySelector('[data-testid=valuation-basis]')?.textContent.trim() ?? '',
    ]),
  );
  assert.deepEqual(
    statements,
    v.分位.map((p) => [
      p.窗口,
      p.状态 === '正常'
        ? `PE 处于${p.窗口} ${percentileText(p.分位)} 分位`
        : p.状态 === '亏损'
          ? 'PE 为负（亏损），不计分位'
          : p.状态 === '历史太短'
            ? `PE ${p.窗口}历史太短，不计分位`
            : 'PE 无数据',
      p.说明 ? `（${p.说明}）` : '',
    ]),
  );
  // The tooltip near the right end: the day's value and close as stored.
  await page.evaluate(() => document.querySelector('[data-testid=valuation-chart]').scrollIntoView({ block: 'center' }));
  const tip = (await page.chartTooltip('valuation-chart', -80, 0.5, 'the valuation tooltip')).split('\n');
  const day = tip[0].replaceAll('-', '');
  const row = v.序列.find((r) => r[0] === day);
  assert.ok(row, `the tooltip's day ${tip[0]} is in the series`);
  assert.ok(tip.includes(`PE：${row[1].toLocaleString('zh-CN', { maximumFractionDigits: 2 })}`), tip.join(' | '));
  if (row[2] != null) assert.ok(tip.includes(`收盘：${row[2].toLocaleString('zh-CN', { maximumFractionDigits: 2 })}`), tip.join(' | '));
  await shots('history-valuation', () => page.evaluate(() => document.querySelector('[data-testid=valuation-panel]').scrollIntoView()));

  step('valuation: the watch list as it was');
  await bridge('update_watch_item', '000300', watched.名称, watched.资产类型, watched.分组, watched.估值指标 ?? []);
}
