// End to end, in the same window session as desktop.mjs: the workspace as an investor reads it.
// Every figure the page shows here is read from the page and compared with what the bridge
// answers for the same question; every input the page must refuse is typed into its field; the
// layout is looked at 1280 and 1024 px wide, in both themes, with screenshots of each.
// What this walk adds to the database it removes again, so the later checks see the walk of
// desktop.mjs alone.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { field, testId } from './cdp.mjs';

/** The page's fixed format: grouped, exactly `digits` decimals. */
const fixed = (v, digits) => v.toLocaleString('zh-CN', { minimumFractionDigits: digits, maximumFractionDigits: digits });
const percentOf = (part, whole) => `${fixed((part / whole) * 100, 2)}%`;
const display = (ymd) => `${ymd.slice(0, 4)}-${ymd.slice(4, 6)}-${ymd.slice(6, 8)}`;

/**
 * @param {object} ctx what desktop.mjs shares: `page`, `go(hash, ready)`, `tab(label, ready)`,
 *   `success(text)`, `confirm(button)`, `pickOption(text)`, `setTheme(theme)`, `step(name)`, `out`.
 */
export async function workspace(ctx) {
  const { page, go, success, step } = ctx;
  const out = join(ctx.out, 'workspace');
  mkdirSync(out, { recursive: true });
  for (const f of readdirSync(out)) if (f.endsWith('.png')) rmSync(join(out, f));

  /** An operation through the page's own bridge: the data the page is compared with. */
  const bridge = (operation, ...args) => page.bridgeData(operation, ...args);
  const rows = (css) => page.tableRows(css);
  const fieldError = (dialogId, text) => page.shown({ css: `[data-testid="${dialogId}"] .el-form-item__error`, text });
  const dateRange = () => page.dateRange();

  const tooltip = (id, fx, fy, what) => page.chartTooltip(id, fx, fy, what);

  // ------------------------------------------------------------ holdings: inputs refused at the field
  step('workspace: a holding whose inputs are refused at the field, then one on an index without stored constituents');
  await go('#/portfolio/holdings', testId('holding-table'));
  const before = await bridge('get_holding_list');
  await page.click(testId('holding-add'));
  await page.fill(field('holding-form-name'), '上证50ETF');
  await page.fill(field('holding-form-code'), '510050');
  for (const [typed, message] of [
    ['abc', '市值须为数字，如 200000、200,000.50 或 20万'],
    ['10万abc', '市值须为数字，如 200000、200,000.50 或 20万'],
    ['-100', '市值不能为负数'],
  ]) {
    await page.fill(field('holding-form-value'), typed);
    await page.click(testId('holding-save'));
    await fieldError('holding-dialog', message);
  }
  await page.fill(field('holding-form-value'), '3.1万');
  await page.fill(field('holding-form-shares'), '33350.5');
  await page.click(testId('holding-save'));
  await fieldError('holding-dialog', '份额须为整数');
  assert.deepEqual(await bridge('get_holding_list'), before, 'nothing was saved while a field was refused');
  await page.fill(field('holding-form-shares'), '33,350');
  await page.click({ css: '[data-testid=holding-dialog] [data-testid=index-picker]' });
  await page.session.send('Input.insertText', { text: '000016' });
  await ctx.pickOption('上证50');
  await page.click(testId('holding-save'));
  await success('添加成功');
  // A cash holding: no index, shown apart in the look-through.
  await page.click(testId('holding-add'));
  await page.fill(field('holding-form-name'), '现金');
  await page.click(testId('holding-form-class'));
  await ctx.pickOption('现金');
  await page.fill(field('holding-form-value'), '9,000');
  await page.click(testId('holding-save'));
  await success('添加成功');
  // The first holding's notice may still be showing: wait for the second row itself.
  let holdings = [];
  let added = [];
  for (const deadline = Date.now() + 10_000; added.length < 2 && Date.now() < deadline; ) {
    if (added.length) await new Promise((r) => setTimeout(r, 100));
    holdings = await bridge('get_holding_list');
    added = holdings.filter((h) => !before.some((b) => b.ID === h.ID));
  }
  assert.deepEqual(
    added.map((h) => [h.名称, h.指数代码, h.市值, h.份额]),
    [
      ['上证50ETF', '000016', 31000, 33350],
      ['现金', null, 9000, 0],
    ],
  );

  // ------------------------------------------------------------ look-through of the whole portfolio
  step('workspace: the look-through counts every holding, the part it cannot look through as 未穿透');
  await ctx.tab('持仓穿透', testId('lookthrough-unlooked'));
  const whole = holdings.reduce((s, h) => s + (h.市值 ?? 0), 0);
  const items = await bridge('get_holding_industry_statistics');
  assert.match(await page.text(testId('lookthrough-whole')), new RegExp(`^组合市值 ${fixed(whole, 2)}`));
  const unlooked = await page.text(testId('lookthrough-unlooked'));
  assert.ok(unlooked.startsWith(`未穿透 31,000.00（占组合 ${percentOf(31000, whole)}）`), unlooked);
  assert.ok(unlooked.includes('上证50ETF（指数 000016 上证50）') && unlooked.includes('将指数 000016 加入关注列表'), unlooked);
  await page.click({ css: '[data-testid=sw-level] label', text: '申万一级' });
  const industries = await rows('[data-testid=industry-table]');
  const stockItems = items.filter((it) => !(it.code === null && it.name === '现金'));
  const bySw1 = new Map();
  for (const it of stockItems) bySw1.set(it.sw1, (bySw1.get(it.sw1) ?? 0) + it.market_value);
  const [topName, topValue] = [...bySw1].sort((a, b) => b[1] - a[1])[0];
  assert.deepEqual(industries[0], [topName, fixed(topValue, 2), percentOf(topValue, whole)]);
  const special = Object.fromEntries(industries.filter((r) => ['未穿透', '未跟踪指数的持仓', '成分股权重未覆盖'].includes(r[0])).map((r) => [r[0], r]));
  assert.deepEqual(special['未穿透'], ['未穿透', '31,000.00', percentOf(31000, whole)]);
  assert.deepEqual(special['未跟踪指数的持仓'], ['未跟踪指数的持仓', '9,000.00', percentOf(9000, whole)]);
  const shareSum = industries.reduce((s, r) => s + Number(r[2].replace('%', '')), 0);
  assert.ok(Math.abs(shareSum - 100) < 0.05 * industries.length, `the parts add up to the whole: ${shareSum}%`);
  assert.deepEqual(await rows('[data-testid=lookthrough-direct]'), [['现金', '', '现金', '9,000.00', percentOf(9000, whole)]]);
  const stocks = await rows('[data-testid=stocks-table]');
  assert.ok(stocks.every((r) => r[2] !== '现金'), 'cash is no underlying stock');

  // ------------------------------------------------------------ watch list: codes checked
  step('workspace: a stock code that is no code is refused; an index code the index list lacks is warned about');
  await ctx.tab('关注列表', testId('watch-table'));
  await page.click(testId('watch-add'));
  await page.click({ css: '[data-testid=watch-form-class] label', text: '股票' });
  await page.fill(field('watch-form-code'), 'abc');
  await page.fill(field('watch-form-name'), '测试股票');
  await page.click(testId('watch-save'));
  await fieldError('watch-dialog', '股票代码须为 6 位数字，如 600519');
  await page.click({ css: '[data-testid=watch-form-class] label', text: '指数' });
  await page.click({ css: '[data-testid=watch-dialog] [data-testid=index-picker]' });
  await page.session.send('Input.insertText', { text: '00030' });
  await page.press('Enter');
  await page.fill(field('watch-form-name'), '不存在的指数');
  await page.click(testId('watch-save'));
  assert.match(await page.text(testId('watch-index-warning')), /^指数列表中没有代码 00030：数据更新不会下载它的行情和成分股/);
  assert.equal((await bridge('get_watch_list')).some((w) => w.代码 === '00030'), false, 'not saved before the warning is accepted');
  await page.click(testId('watch-index-accept'));
  await success('添加成功');
  await page.shown({ css: '[data-testid=watch-table] .el-table__body tr', text: '00030' });
  await page.click({ ...testId('watch-delete'), within: '[data-testid=watch-table] .el-table__body tr:last-child' });
  await ctx.confirm('删除');
  await success('删除成功');

  // ------------------------------------------------------------ snapshots: an empty one is refused
  step('workspace: an empty snapshot is refused; snapshot times read to the minute');
  await go('#/journal/snapshots', testId('snapshot-chart'));
  const trends = await bridge('get_asset_trend_history');
  await page.click(testId('snapshot-add'));
  await page.click(testId('snapshot-save'));
  await fieldError('snapshot-dialog', '请填写市值总和');
  await page.click({ css: '[data-testid=snapshot-dialog] .el-dialog__footer button', text: '取消' });
  await page.gone({ css: '[data-testid=snapshot-dialog]' });
  assert.deepEqual(await bridge('get_asset_trend_history'), trends);
  assert.match(await tooltip('snapshot-chart', 0.5, 0.5, 'the snapshot tooltip'), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}\n/);

  // ------------------------------------------------------------ comparison
  step('workspace: the comparison opens on the watched indexes; 涨跌幅 compounds into a cumulative return');
  await go('#/indexes/compare', testId('compare-chart'));
  const codes = await page.waitFor('the codes in the address', () => new URLSearchParams(location.hash.split('?')[1]).get('codes'));
  const watched = (await bridge('get_watch_list')).filter((w) => w.资产类型 === '指数').map((w) => w.代码);
  assert.deepEqual(codes.split(','), watched.slice(0, 4));
  assert.equal(await page.has(testId('compare-missing')), false, 'every index it opens on has data');
  const [start, end] = await dateRange();
  const closes = await bridge('get_indexes_trade', codes.split(','), '收盘价', start, end);
  const first = codes.split(',')[0];
  const col = (ds, c) => ds.slice(1).map((r) => r[ds[0].indexOf(c)]);
  const close = col(closes, first);
  const rebased = await tooltip('compare-chart', -41, 0.5, 'the last day of the comparison');
  assert.ok(rebased.includes(fixed((close.at(-1) / close[0]) * 100, 2)), `rebased close: ${rebased}`);
  await page.click(testId('compare-field'));
  await ctx.pickOption('涨跌幅');
  await page.click(testId('compare-query'));
  await page.shown({ css: '[data-testid=compare-rebase]', text: '累计涨跌幅' });
  await page.idle();
  const changes = col(await bridge('get_indexes_trade', codes.split(','), '涨跌幅', start, end), first);
  const growth = changes.slice(1).reduce((g, r) => g * (1 + r / 100), 1);
  const cumulative = await tooltip('compare-chart', -41, 0.5, 'the cumulative return of the last day');
  assert.ok(cumulative.includes(`${fixed((growth - 1) * 100, 2)}%`), `cumulative return ${fixed((growth - 1) * 100, 2)}%: ${cumulative}`);

  // ------------------------------------------------------------ history: the candlestick in Chinese
  step('workspace: the K-line tooltip in Chinese with change, volume and turnover; MA lines; log scale; ?code= followed');
  await go('#/indexes/history?code=000300', testId('history-chart'));
  const [hs, he] = await dateRange();
  const trade = await bridge('get_index_trade', '000300', hs, he);
  const last = Object.fromEntries(trade[0].map((c, i) => [c, trade.at(-1)[i]]));
  const lastCloses = trade.slice(-5).map((r) => r[trade[0].indexOf('收盘价')]);
  const kline = (await tooltip('history-chart', -26, 0.4, 'the K-line tooltip')).split('\n').map((l) => l.trim()).filter(Boolean);
  assert.deepEqual(kline.slice(0, 8), [
    display(last.日期),
    `开盘：${fixed(last.开盘价, 2)}`,
    `收盘：${fixed(last.收盘价, 2)}`,
    `最高：${fixed(last.最高价, 2)}`,
    `最低：${fixed(last.最低价, 2)}`,
    `涨跌幅：${fixed(last.涨跌幅, 2)}%`,
    `成交量：${fixed(last.成交量, 2)}万手`,
    `成交额：${fixed(last.成交金额, 2)}亿元`,
  ]);
  assert.ok(kline.includes(`MA5：${fixed(lastCloses.reduce((a, b) => a + b, 0) / 5, 2)}`), kline.join(' | '));
  assert.ok(['MA10', 'MA20', 'MA60'].every((m) => kline.some((l) => l.startsWith(`${m}：`))), kline.join(' | '));
  await page.click(testId('history-log'));
  await page.waitFor('the log-scale chart', () => document.querySelector('[data-testid=history-chart]')?.dataset.chartState === 'finished');
  await page.evaluate(() => {
    location.hash = '#/indexes/history?code=399001';
  });
  await page.textIs(testId('history-latest'), /^399001 深证成指 最新收盘/);
  // A range typed backwards is said, not silently undone.
  await page.fill({ css: '.date-range input' }, '2099-01-01');
  await page.press('Tab');
  assert.match(await page.text(testId('date-range-problem')), /^开始日期 2099-01-01 晚于结束日期 \d{4}-\d{2}-\d{2}，区间未改变$/);
  await page.press('Escape');
  await page.mouseAway();

  // ------------------------------------------------------------ index list
  step('workspace: the index list reads by code, each row offering only the actions that have stored data');
  await go('#/indexes/search', testId('index-count'));
  await page.idle();
  const listed = (await rows('[data-testid=index-table]')).map((r) => r[0]);
  assert.deepEqual(listed, [...listed].sort(), 'sorted by code');
  // Asked one index at a time, where the page asks for the whole page at once.
  const storedActions = await page.evaluate(async (codes) => {
    const out = {};
    for (const c of codes) {
      const [trade, shares, constituents] = await Promise.all([
        window.api.get_index_trade(c, '19901201', null, ['收盘价']),
        window.api.get_index_etf_shares(c, '19901201'),
        window.api.get_index_constituent(c),
      ]);
      out[c] = [
        ...(constituents.status === 'ok' ? ['成分股'] : []),
        ...(shares.status === 'ok' ? ['ETF份额'] : []),
        ...(trade.status === 'ok' && trade.data.length > 1 ? ['删除历史'] : []),
      ];
    }
    return out;
  }, listed);
  const shownActions = await page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-testid=index-table] .el-table__body-wrapper tbody tr')].map((r) => {
        const cells = r.querySelectorAll('td');
        const labels = [...cells[cells.length - 1].querySelectorAll('button')].map((b) => b.innerText.trim());
        return [cells[0].innerText.trim(), labels.filter((l) => ['成分股', 'ETF份额', '删除历史'].includes(l))];
      }),
    ),
  );
  assert.deepEqual(shownActions, storedActions);
  const actionSets = Object.values(shownActions);
  assert.ok(actionSets.some((a) => a.length === 3) && actionSets.some((a) => a.length === 0), JSON.stringify(shownActions));

  // ------------------------------------------------------------ macro
  step('workspace: yields with date and %, the stored FX pairs, the reverse repo stating its dates');
  await go('#/macro/yields', testId('yields-latest'));
  const cn = (await rows('[data-testid=yields-latest]'))[0];
  assert.match(cn[4], /^\d+\.\d{4}%\n\d{4}-\d{2}-\d{2}$/, `the 30-year yield with its date: ${cn[4]}`);
  assert.match(await tooltip('yields-china', 0.5, 0.5, 'the yields tooltip'), /^\d{4}-\d{2}-\d{2}\n/);

  await go('#/macro/fx', testId('fx-card'));
  const pairs = await bridge('get_realtime_exchange_rate_list');
  assert.ok(pairs.some((p) => p.代码 === 'USDCNYC'), JSON.stringify(pairs));
  await page.click({ css: '[data-testid=fx-code]' });
  const offered = await page.evaluate(() =>
    [...document.querySelectorAll('.el-select-dropdown__item')].filter((o) => o.offsetParent !== null).map((o) => o.innerText.replace(/\s+/g, '')),
  );
  assert.deepEqual([...offered].sort(), pairs.map((p) => `${p.代码}${p.名称}`).sort());
  await ctx.pickOption('USDCNYC');
  const quote = await bridge('get_realtime_exchange_rate', 'USDCNYC');
  await page.shown({ css: '[data-testid=fx-card]', text: '美元人民币中间价（USDCNYC）' });
  assert.ok((await page.text(testId('fx-card'))).includes(fixed(quote.最新价, 4)));

  await go('#/macro/repo', testId('repo-span'));
  const repo = (await bridge('get_reverse_repo_rate')).slice(1).map((r) => r[0]).sort();
  const since = await page.evaluate(() => {
    const d = new Date(new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai' }).format(new Date()));
    d.setUTCDate(d.getUTCDate() - 365);
    return d.toISOString().slice(0, 10);
  });
  assert.equal(
    await page.text(testId('repo-span')),
    `库中自 ${since} 起的央行公开市场逆回购操作：${display(repo[0])} 至 ${display(repo.at(-1))}，共 ${repo.length} 条。`,
  );

  // ------------------------------------------------------------ notes
  step('workspace: a built-in note by its name; a title too long; aligned table columns');
  await go('#/notes/builtin/investment-idea', testId('note-not-created'));
  assert.equal(await page.text(testId('note-not-created')), '“投资思路”还没有内容：首次保存时创建');
  assert.equal(await page.evaluate(() => document.body.innerText.includes('BUILTIN_NOTE')), false, 'no stored key on the page');
  await go('#/notes/new', field('note-title'));
  await page.fill(field('note-title'), '长'.repeat(256));
  await page.fill(field('note-content'), '| 名称 | 仓位 |\n|:--|--:|\n| 沪深300 | 50% |');
  await page.click(testId('note-save'));
  await page.textIs(testId('note-title-error'), '标题不能超过 255 个字符');
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid=markdown-preview] td:last-child')).textAlign),
    'right',
  );

  await page.fill(field('note-title'), '');
  await page.fill(field('note-content'), '');

  // ------------------------------------------------------------ ETF shares: which funds are summed
  step('workspace: the ETF view names the funds it sums and those without data');
  await go('#/indexes/etf?codes=000300', testId('etf-funds'));
  const [etfStart, etfEnd] = await dateRange();
  const funds = await bridge('get_index_etf_funds', '000300', etfStart, etfEnd);
  const shown = await rows('[data-testid=etf-funds]');
  assert.deepEqual(
    shown.map((r) => [r[0], r[2], r[4].replace(/\s*详情$/, '')]),
    funds.map((f) => [f.基金代码, f.状态, f.原因]),
  );
  const summed = funds.filter((f) => f.状态 === '已计入').length;
  assert.match(await page.text(testId('etf-coverage')), new RegExp(`^合计含 ${summed} 个ETF`));

  // ------------------------------------------------------------ settings
  step('workspace: diagnostics folded away; 程序日志 and 事件日志 apart');
  await go('#/settings', testId('version'));
  await page.shown({ css: '.el-descriptions__label', text: '程序日志' });
  assert.equal(await page.has(testId('db-open')), false, 'the diagnostics are folded');
  await page.click({ css: '[data-testid=diagnostics] .el-collapse-item__header', text: '诊断' });
  await page.shown(testId('db-open'));
  assert.match(await page.text(testId('nav-journal')), /^事件日志/);

  // ------------------------------------------------------------ layout at 1280 and 1024, both themes
  await layouts(ctx, out);

  // ------------------------------------------------------------ what this walk added, removed
  step('workspace: the holdings it added removed again');
  for (const h of added) assert.equal((await page.evaluate((id) => window.api.delete_holding_item(id), h.ID)).status, 'ok');
  assert.deepEqual(await bridge('get_holding_list'), before);
}

/** The views whose layout matters, at 1280 and 1024 px, light and dark. */
async function layouts(ctx, out) {
  const { page, go, step } = ctx;
  const views = [
    ['holdings', '#/portfolio/holdings', testId('holding-table')],
    ['lookthrough', '#/portfolio/lookthrough', testId('industry-pie')],
    ['compare', '#/indexes/compare', testId('compare-chart')],
    ['history', '#/indexes/history?code=000300', testId('history-chart')],
    ['yields', '#/macro/yields', testId('yields-china')],
    ['repo', '#/macro/repo', testId('repo-chart')],
    ['etf', '#/indexes/etf?codes=000300', testId('etf-funds')],
    ['fx', '#/macro/fx', testId('fx-card')],
    ['notes', '#/notes/new', field('note-content')],
    ['settings', '#/settings', testId('version')],
  ];
  for (const width of [1280, 1024]) {
    step(`workspace: layout at ${width} px`);
    await page.session.send('Emulation.setDeviceMetricsOverride', { width, height: 768, deviceScaleFactor: 1, mobile: false });
    await page.waitFor(`a ${width} px page`, (w) => window.innerWidth === w, width);

    // The navigation shrinks to its icons below 1280 px.
    // (after the page's own resize handler has run: it may come a frame after the new width)
    const asideWidth = width < 1280 ? 64 : 184;
    await page.waitFor(
      `the navigation ${asideWidth} px wide at ${width} px`,
      (w) => document.querySelector('[data-testid=aside]').getBoundingClientRect().width === w,
      asideWidth,
    );

    // The holdings' name and actions stay in view; the figures between them scroll, and say so.
    await go('#/portfolio/holdings', testId('holding-table'));
    const table = await page.evaluate(() => {
      const t = document.querySelector('[data-testid=holding-table]');
      const box = t.getBoundingClientRect();
      const inside = (el) => {
        const r = el.getBoundingClientRect();
        return r.left >= box.left - 1 && r.right <= box.right + 1 && r.width > 0;
      };
      const name = t.querySelector('.el-table-fixed-column--left');
      const edit = [...t.querySelectorAll('[data-testid=holding-edit]')].find((b) => b.getBoundingClientRect().width > 0);
      const body = t.querySelector('.el-table__body-wrapper .el-scrollbar__wrap');
      const bar = t.querySelector('.el-scrollbar__bar.is-horizontal');
      return {
        name: !!name && inside(name),
        edit: !!edit && inside(edit) && document.elementFromPoint(edit.getBoundingClientRect().left + 2, edit.getBoundingClientRect().top + 2)?.closest('[data-testid=holding-edit]') === edit,
        scrolls: body.scrollWidth > body.clientWidth,
        bar: !!bar && getComputedStyle(bar).display !== 'none' && getComputedStyle(bar).opacity !== '0',
      };
    });
    assert.equal(table.name, true, `the name column at ${width} px`);
    assert.equal(table.edit, true, `the actions at ${width} px`);
    if (table.scrolls) assert.equal(table.bar, true, `a table wider than the page shows its scroll bar at ${width} px`);

    // The note editor puts the preview under the source below 1100 px.
    await go('#/notes/new', field('note-content'));
    await page.fill(field('note-content'), '# 布局');
    const panes = await page.evaluate(() => {
      const source = document.querySelector('.panes .source').getBoundingClientRect();
      const preview = document.querySelector('.panes .preview').getBoundingClientRect();
      return { stacked: preview.top >= source.bottom - 1, side: preview.left >= source.right - 1 };
    });
    assert.deepEqual(panes, width < 1100 ? { stacked: true, side: false } : { stacked: false, side: true }, `the note editor at ${width} px`);
    await page.fill(field('note-content'), '');

    for (const theme of ['light', 'dark']) {
      await ctx.setTheme(theme);
      for (const [i, [name, hash, ready]] of views.entries()) {
        await go(hash, ready);
        await page.settled(name);
        await page.screenshot(join(out, `${String(i + 1).padStart(2, '0')}-${name}-${width}-${theme}.png`));
      }
    }
    await ctx.setTheme('light');
  }
  await page.session.send('Emulation.clearDeviceMetricsOverride');
  await page.waitFor('the window width again', () => window.innerWidth >= 1280);
}
