// End to end, in the same window session as desktop.mjs: the analytics views. Every figure the
// page shows is read from the page and compared with what the bridge answers for the same
// question; each view is photographed in both themes.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { testId } from './cdp.mjs';

/** The page's signed percent: "+1.25%", "-3.40%", "0.00%"; "-" for no number. */
function signedPercent(v) {
  if (typeof v !== 'number') return '-';
  const text = `${v.toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}%`;
  return v > 0 ? `+${text}` : text;
}

/**
 * Screenshots in both themes: `shots(name, prepare)` runs `prepare` in each theme, waits for the
 * page to settle and writes `out`/<name>-<theme>.png; the light theme is back afterwards.
 */
export function themeShots({ page, setTheme }, out) {
  return async (name, prepare) => {
    for (const theme of ['light', 'dark']) {
      await setTheme(theme);
      await prepare();
      await page.settled(name);
      await page.screenshot(join(out, `${name}-${theme}.png`));
    }
    await setTheme('light');
  };
}

/**
 * @param {object} ctx what desktop.mjs shares: `page`, `go(hash, ready)`, `setTheme(theme)`,
 *   `step(name)`, `out`.
 */
export async function analytics(ctx) {
  const { page, go, step } = ctx;
  const out = join(ctx.out, 'analytics');
  mkdirSync(out, { recursive: true });
  for (const f of readdirSync(out)) if (f.endsWith('.png')) rmSync(join(out, f));

  const bridge = (operation, ...args) => page.bridgeData(operation, ...args);
  const rows = (css) => page.tableRows(css);
  const shots = themeShots(ctx, out);

  step('analytics: the risk panel of the history view against get_index_statistics');
  const [stats] = await bridge('get_index_statistics', ['000300']);
  await go('#/indexes/history?code=000300', testId('risk-periods'));
  await page.waitFor('the underwater chart drawn', () => document.querySelector('[data-testid=underwater-chart]')?.dataset.chartState === 'finished');
  assert.deepEqual(
    await rows('[data-testid=risk-periods]'),
    stats.区间统计.map((p) => [p.区间, p.起点日期 ?? '数据不足', signedPercent(p.收益率), signedPercent(p.年化收益率), signedPercent(p.年化波动率)]),
  );
  assert.ok(stats.区间统计.some((p) => p.起点日期), 'the fixtures cover at least one period');
  const max = stats.最大回撤;
  const maxText = await page.text(testId('risk-max-drawdown'));
  assert.ok(maxText.startsWith(`最大回撤 ${signedPercent(max.回撤)}`), maxText);
  if (max.峰值日期) assert.ok(maxText.includes(`峰值 ${max.峰值日期}，谷底 ${max.谷底日期}`), maxText);
  assert.ok((await page.text(testId('risk-current-drawdown'))).startsWith(`当前回撤 ${signedPercent(stats.当前回撤.回撤)}`));
  const series = stats.序列;
  assert.deepEqual(series[0], ['日期', '回撤', '滚动一年收益率']);
  assert.ok(series.slice(1).every((r) => r[1] <= 0), 'a drawdown is never above zero');
  await shots('history-risk', () => page.evaluate(() => document.querySelector('[data-testid=risk-panel]').scrollIntoView()));

  step('analytics: the watched indexes side by side against get_index_statistics');
  const watched = (await bridge('get_watch_list')).filter((w) => w.资产类型 === '指数').map((w) => w.代码);
  assert.ok(watched.length >= 2, `watched indexes: ${watched}`);
  const all = await bridge('get_index_statistics', watched);
  await go('#/analytics/risk', testId('risk-table'));
  const period = (s, label) => s.区间统计.find((p) => p.区间 === label);
  assert.deepEqual(
    await rows('[data-testid=risk-table]'),
    all.map((s) => [
      `${s.代码} ${s.名称}`,
      signedPercent(period(s, '近1年').收益率),
      ...['近3年', '近5年', '近10年'].map((l) => signedPercent(period(s, l).年化收益率)),
      signedPercent(period(s, '近1年').年化波动率),
      signedPercent(s.最大回撤.回撤),
      signedPercent(s.当前回撤.回撤),
      s.截止日期,
    ]),
  );
  await shots('analytics-risk', async () => {});

  step('analytics: the correlation heat map against get_index_correlation');
  await go('#/analytics/correlation', testId('correlation-chart'));
  const range = await page.dateRange();
  const m = await bridge('get_index_correlation', watched, range[0], range[1]);
  const n = m.代码.length;
  const labels = m.代码.map((c, i) => `${c} ${m.名称[i]}`.trim());
  // The cell of the first row and the last column: the grid sits 160 px from the left, 80 from
  // the right, 16 from the top and 120 from the bottom of the chart.
  const box = await page.evaluate(() => {
    const r = document.querySelector('[data-testid=correlation-chart]').getBoundingClientRect();
    return { w: r.width, h: r.height };
  });
  const [i, j] = [0, n - 1];
  const fx = (160 + ((j + 0.5) * (box.w - 240)) / n) / box.w;
  const fy = (16 + ((i + 0.5) * (box.h - 136)) / n) / box.h;
  const tip = await page.chartTooltip('correlation-chart', fx, fy, 'the correlation tooltip');
  const rho = m.相关系数[i][j];
  assert.equal(
    tip,
    [`${labels[i]} × ${labels[j]}`, `相关系数：${typeof rho === 'number' ? rho.toLocaleString('zh-CN', { maximumFractionDigits: 2 }) : '-'}`, `共同交易日：${m.共同天数[i][j]}`].join('\n'),
  );
  assert.ok(m.相关系数.every((row, a) => row[a] === null || Math.abs(row[a] - 1) < 1e-9), 'each index correlates fully with itself');
  await shots('analytics-correlation', async () => {});

  step('analytics: the portfolio against 000300 — the walk took its snapshots on one day');
  const range5 = await (async () => {
    await go('#/analytics/portfolio', testId('performance-query'));
    return page.dateRange();
  })();
  const perf = await page.evaluate((a) => window.api.get_portfolio_performance(...a), ['000300', ...range5]);
  assert.deepEqual(perf, { text: '所选区间内只有一个资产快照，至少需要两个才能计算收益', data: null, status: 'error' });
  await page.shown({ css: '.el-alert', text: perf.text });
  await shots('analytics-portfolio', async () => {});

  step('analytics: ETF flows of 000300 and the watched indexes ranked, against get_index_etf_flows');
  await go('#/analytics/flows', testId('flows-ranking'));
  const flowRange = await page.dateRange();
  const flows = await page.evaluate((a) => window.api.get_index_etf_flows(...a), ['000300', ...flowRange, 'week']);
  assert.equal(flows.status, 'ok', flows.text);
  await page.waitFor('the flows chart drawn', () => document.querySelector('[data-testid=flows-chart]')?.dataset.chartState === 'finished');
  assert.equal(await page.text(testId('flows-funds')), `计入的ETF：${flows.data.ETF.join('、')}`);
  if (flows.text) assert.equal(await page.text(testId('flows-missing')), flows.text);
  else assert.equal(await page.has(testId('flows-missing')), false);
  const ranking = await rows('[data-testid=flows-ranking]');
  assert.deepEqual(ranking.map((r) => r[1]).sort(), [...watched].sort(), 'every watched index is ranked');
  await shots('analytics-flows', async () => {});

  step('analytics: exposure to each stock, the overlap of the two first holdings, against the bridge');
  const exposure = await bridge('get_holding_stock_exposure');
  await go('#/analytics/exposure', testId('exposure-table'));
  const shownRows = (await rows('[data-testid=exposure-table]')).filter((r) => r.length > 2).slice(0, 5);
  const weight = (v) => (typeof v === 'number' ? `${v.toLocaleString('zh-CN', { minimumFractionDigits: 3, maximumFractionDigits: 3 })}%` : '-');
  const money = (v) => v.toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  assert.deepEqual(
    shownRows.map((r) => r.slice(1)),
    exposure.个股.slice(1, 6).map(([code, name, industry, amount, share, count]) => [code, name, industry ?? '未知', money(amount), weight(share), String(count)]),
  );
  // Each stock's parts come by its code, one per holding behind it, every holding named.
  const [firstCode, , , firstAmount, , firstCount] = exposure.个股[1];
  const firstParts = exposure.来源.slice(1).filter(([code]) => code === firstCode);
  assert.equal(firstParts.length, firstCount);
  assert.ok(Math.abs(firstParts.reduce((sum, [, , amount]) => sum + amount, 0) - firstAmount) < 1e-6 * firstAmount);
  const named = new Set(exposure.持仓.slice(1).map(([id]) => id));
  assert.ok(exposure.来源.slice(1).every(([, id]) => named.has(id)), 'every part names a holding of the list');
  const holdings = await bridge('get_holding_list');
  if (holdings.length >= 2) {
    await page.click(testId('overlap-query'));
    await page.shown(testId('overlap-summary'));
    const o = await bridge('get_holding_overlap', holdings[0].ID, holdings[1].ID);
    assert.ok((await page.text(testId('overlap-summary'))).startsWith(`共同权重 ${weight(o.共同权重)}，共同成分股 ${o.共同成分股数} 只`));
  }
  await shots('analytics-exposure', async () => {});

  step('analytics: industry drift of 000300 against get_index_industry_drift');
  const drift = await bridge('get_index_industry_drift', '000300');
  await go('#/analytics/drift', testId('drift-table'));
  const driftRows = await rows('[data-testid=drift-table]');
  const signed = (v) => (v > 0 ? `+${weight(v)}` : weight(v));
  assert.deepEqual(
    driftRows,
    drift.行业.slice(1).map(([name, a, b, change]) => [name, weight(a), weight(b), signed(change)]),
  );
  await shots('analytics-drift', async () => {});

  step('analytics: industry drift of the look-through portfolio against get_portfolio_industry_drift');
  const portfolio = await page.evaluate(() => window.api.get_portfolio_industry_drift());
  await page.click({ css: `${testId('drift-scope').css} .el-radio-button`, text: '持仓组合' });
  if (portfolio.status === 'ok') {
    const p = portfolio.data;
    await page.textIs(testId('drift-caption'), `持仓组合（总市值 ${money(p.总市值)}）从 ${p.日期A} 到 ${p.日期B} 的申万一级行业权重变化（变化最大的前20个）`);
    assert.deepEqual(
      await rows('[data-testid=drift-table]'),
      p.行业.slice(1).map(([name, a, b, change]) => [name, weight(a), weight(b), signed(change)]),
    );
    assert.ok((await page.text(testId('drift-method'))).includes('未穿透'));
  } else {
    await page.shown({ css: '.el-alert', text: portfolio.text });
  }
  await shots('analytics-portfolio-drift', async () => {});
}
