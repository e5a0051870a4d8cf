import { describe, expect, it } from 'vitest';
import type { AssetTrend, HoldingItem, IndexConstituent, StockIndustryInfo } from '@/api/types';
import { sortByDate } from '@/shaping/dataset';
import {
  candles,
  cumulativeReturn,
  datasetSeries,
  dropEmptySeries,
  etfColumnCode,
  latestValue,
  movingAverage,
  rebaseTo100,
  relativeForm,
  spread,
  timePoints,
} from '@/shaping/series';
import { assetTrendSeries, constituentsOn, holdingTotals, industryBreakdown, lookThrough, topStocks } from '@/shaping/portfolio';
import { chinaToday, displayToTime, timeText, toYmd, ymdBefore } from '@/shaping/dates';

const trade = [
  ['日期', '开盘价', '收盘价', '最高价', '最低价', '成交量'],
  ['20240102', 10, 11, 12, 9, 100],
  ['20240103', 11, 10.5, 11.5, 10, null],
];

describe('dataset to chart series', () => {
  it('picks named columns over display dates, skipping absent ones', () => {
    expect(datasetSeries(trade, ['收盘价', '不存在', '成交量'])).toEqual({
      dates: ['2024-01-02', '2024-01-03'],
      series: [
        { name: '收盘价', data: [11, 10.5] },
        { name: '成交量', data: [100, null] },
      ],
    });
    expect(datasetSeries([], ['收盘价'])).toEqual({ dates: [], series: [] });
  });

  it('orders candlestick points as open, close, low, high', () => {
    const c = candles(trade);
    expect(c.ohlc).toEqual([
      [10, 11, 9, 12],
      [11, 10.5, 10, 11.5],
    ]);
    expect(c.volume).toEqual([100, null]);
  });

  it.each([
    ['from the first value', [50, 55, 45], [100, 110, 90]],
    ['after leading gaps and zeros', [null, 0, 20, 30, null], [null, null, 100, 150, null]],
    ['to all null without a usable value', [0, null], [null, null]],
  ])('rebases to 100 %s', (_n, input, expected) => {
    expect(rebaseTo100(input)).toEqual(expected);
  });

  it.each([
    ['收盘价', 'rebase'],
    ['成交量', 'rebase'],
    ['成交金额', 'rebase'],
    ['涨跌幅', 'cumulative'],
    ['指数名称', null],
  ])('compares %s relatively as %s', (field, form) => {
    expect(relativeForm(field)).toBe(form);
  });

  it.each([
    // +10% then −10% is a 1% loss, not 0: changes compound.
    ['compounds from 0 on the first day', [5, 10, -10], [0, 10, -1]],
    ['starts after leading gaps and leaves later gaps out', [null, 2, null, 50], [null, 0, null, 50]],
    ['matches the rebased close over many days', Array(250).fill(1), null],
  ])('cumulative return %s', (_n, changes, expected) => {
    const r = cumulativeReturn(changes);
    if (expected) expect(r).toEqual(expected);
    // A rebased daily +1% index ends at 100 · 1.01^249: the same figure as a cumulative return.
    else expect(r.at(-1)).toBeCloseTo((1.01 ** 249 - 1) * 100, 2);
  });

  it('averages the last n closes, skipping gaps', () => {
    expect(movingAverage([1, 2, 3, null, 4, 5], 3)).toEqual([null, null, 2, null, 3, 4]);
    expect(movingAverage([10, 20], 5)).toEqual([null, null]);
  });

  it('spaces irregular dates by their real distance on a time axis', () => {
    // Seven points over 3½ years, then fourteen over 1½ years: the first span is 3½ : 1½ wide.
    const sparse = ['2021-01-01', '2021-07-01', '2022-01-01', '2022-07-01', '2023-01-01', '2023-07-01', '2024-07-01'];
    const dense = Array.from({ length: 14 }, (_, i) => `2024-${String(8 + (i % 5)).padStart(2, '0')}-${String(1 + i).padStart(2, '0')}`);
    const dates = [...sparse, ...dense.sort(), '2026-01-01'];
    const points = timePoints(dates.map(displayToTime), dates.map((_, i) => i));
    const x = (date: string) => points[dates.indexOf(date)][0];
    const ratio = (x('2024-07-01') - x('2021-01-01')) / (x('2026-01-01') - x('2024-07-01'));
    expect(ratio).toBeCloseTo(3.5 / 1.5, 1);
    expect(points).toHaveLength(dates.length);
    expect(timePoints([NaN, displayToTime('20240102')], [1, 2])).toEqual([[new Date(2024, 0, 2).getTime(), 2]]);
  });

  it('reads date-times in wall-clock time and labels them without seconds', () => {
    const t = displayToTime('2026-03-05T08:30:59.123456');
    expect(timeText(t, 'minute')).toBe('2026-03-05 08:30');
    expect(timeText(displayToTime('2026-03-05 23:59:59'), 'day')).toBe('2026-03-05');
    expect(displayToTime('三月')).toBeNaN();
  });

  it('drops series that hold nothing but gap-fill zeros or nulls', () => {
    const ts = { dates: ['a', 'b'], series: [{ name: 'x', data: [0, 0] }, { name: 'y', data: [null, null] }, { name: 'z', data: [0, 1] }] };
    expect(dropEmptySeries(ts).series.map((s) => s.name)).toEqual(['z']);
  });

  it('computes spreads point by point', () => {
    expect(spread([2.7, null, 2.5], [4.1, 4.0, null])).toEqual([-1.4, null, null]);
  });

  it('finds the latest value and orders unordered replies by date', () => {
    const repo = [['日期', '操作利率'], ['20250301', 1.5], ['20250101', 1.7], ['20250201', null]];
    expect(sortByDate(repo).slice(1).map((r) => r[0])).toEqual(['20250101', '20250201', '20250301']);
    expect(latestValue(sortByDate([['日期', '操作利率'], ['20250301', null], ['20250101', 1.7]]), '操作利率')).toEqual({ date: '2025-01-01', value: 1.7 });
    expect(etfColumnCode('000300_场内基金份额')).toBe('000300');
  });
});

const item = (code: string | null, name: string, sw1: string, sw2: string, market_value: number): StockIndustryInfo => ({ code, name, sw1, sw2, sw3: '未知', market_value });

describe('look-through and portfolio figures', () => {
  const items = [
    item('600519', '贵州茅台', '食品饮料', '白酒Ⅱ', 30),
    item('000858', '五粮液', '食品饮料', '白酒Ⅱ', 10),
    item('600036', '招商银行', '银行', '股份制银行Ⅱ', 20),
    item(null, '货币基金', '未知', '未知', 40),
    item('600519', '贵州茅台', '食品饮料', '白酒Ⅱ', 20),
  ];

  it('sums market value by industry level with each share of the total', () => {
    expect(industryBreakdown(items, 1)).toEqual([
      { industry: '食品饮料', value: 60, share: 0.5 },
      { industry: '未知', value: 40, share: 40 / 120 },
      { industry: '银行', value: 20, share: 20 / 120 },
    ]);
    expect(industryBreakdown(items, 2).map((b) => b.industry)).toEqual(['白酒Ⅱ', '未知', '股份制银行Ⅱ']);
    expect(industryBreakdown([item('1', 'a', 'x', 'y', 0)], 1)).toEqual([{ industry: 'x', value: 0, share: 0 }]);
  });

  it('merges a stock held through several holdings among the largest stocks', () => {
    const top = topStocks(items, 2);
    expect(top.map((s) => [s.name, s.value])).toEqual([
      ['贵州茅台', 50],
      ['货币基金', 40],
    ]);
    expect(top[0].share).toBeCloseTo(50 / 120);
  });

  describe('the whole portfolio', () => {
    const holding = (ID: number, 名称: string, 市值: number | null, 指数代码: string | null = null, 代码: string | null = null) =>
      ({ ID, 名称, 代码, 指数代码, 市值 }) as HoldingItem;
    // 200,000 in all: 100,000 on 000300 (constituents stored, weights summing to 99), 31,000 on
    // 000905 (none stored), 60,000 in a money fund, 9,000 in cash without a code.
    const holdings = [holding(1, '沪深300ETF', 100000, '000300', '510300'), holding(2, '中证500ETF', 31000, '000905', '510500'), holding(3, '货币基金', 60000, null, '000198'), holding(4, '现金', 9000), holding(5, '无市值', null, '000300')];
    const items = [
      item('600519', '贵州茅台', '食品饮料', '白酒Ⅱ', 60000),
      item('300750', '宁德时代', '电力设备', '电池', 39000),
      item('000198', '货币基金', '未知', '未知', 60000),
      item(null, '现金', '未知', '未知', 9000),
      item('600519', '贵州茅台', '食品饮料', '白酒Ⅱ', 0),
      item('300750', '宁德时代', '电力设备', '电池', 0),
    ];
    const lt = lookThrough(holdings, items, new Set(['000300']));

    it('counts every holding in the whole and sets apart what is not looked through', () => {
      expect(lt.whole).toBe(200000);
      expect([lt.direct.holdings.map((h) => h.名称), lt.direct.value, lt.direct.share]).toEqual([['货币基金', '现金'], 69000, 0.345]);
      expect([lt.unlooked.holdings.map((h) => h.名称), lt.unlooked.indexes, lt.unlooked.value, lt.unlooked.share]).toEqual([['中证500ETF'], ['000905'], 31000, 0.155]);
      expect(lt.uncovered).toBe(1000);
      expect(lt.stocks.map((s) => s.name)).toEqual(['贵州茅台', '宁德时代', '贵州茅台', '宁德时代']);
    });

    it('gives industries and stocks as shares of the whole, so that the parts add up to it', () => {
      const industries = industryBreakdown(lt.stocks, 1, lt.whole);
      expect(industries).toEqual([
        { industry: '食品饮料', value: 60000, share: 0.3 },
        { industry: '电力设备', value: 39000, share: 0.195 },
      ]);
      const parts = industries.reduce((s, b) => s + b.value, 0) + lt.direct.value + lt.unlooked.value + lt.uncovered;
      expect(parts).toBe(lt.whole);
      expect(topStocks(lt.stocks, 5, lt.whole).map((s) => [s.name, s.share])).toEqual([
        ['贵州茅台', 0.3],
        ['宁德时代', 0.195],
      ]);
    });

    it('leaves a stock of unknown industry among the stocks, and a look-through of nothing empty', () => {
      const stock = item('688981', '中芯国际', '未知', '未知', 100);
      const single = lookThrough([holding(1, 'ETF', 100, '000688')], [stock], new Set(['000688']));
      expect([single.stocks, single.direct.holdings, single.uncovered]).toEqual([[stock], [], 0]);
      expect(lookThrough([], [], new Set())).toMatchObject({ whole: 0, stocks: [], uncovered: 0, direct: { share: 0 } });
    });
  });

  it('totals holdings as a snapshot records them', () => {
    const h = (市值: number | null, 盈亏: number | null) => ({ 市值, 盈亏 }) as HoldingItem;
    expect(holdingTotals([h(200, 20), h(100, -10), h(null, null)])).toEqual({ marketValue: 300, profitLoss: 10, cost: 290, returnRate: 3.45 });
    expect(holdingTotals([]).returnRate).toBeNull();
  });

  it('orders snapshots by creation time and constituents by weight', () => {
    const t = (ID: number, 创建时间: string) => ({ ID, 创建时间, 市值总和: ID }) as AssetTrend;
    expect(assetTrendSeries([t(2, '2026-02-01T10:00:00'), t(1, '2026-01-01T10:00:00.5')]).marketValue).toEqual([1, 2]);
    const c = (成分股代码: string, 权重: number | null, 日期 = '2026-01-31') => ({ 日期, 成分股代码, 权重 }) as IndexConstituent;
    expect(constituentsOn([c('a', 1), c('b', null), c('c', 5), c('d', 9, '2025-12-31')], '2026-01-31').map((r) => r.成分股代码)).toEqual(['c', 'a', 'b']);
  });
});

describe('dates of the stored data', () => {
  it("takes today from China's calendar, whatever the computer's time zone", () => {
    // 16:00 UTC is midnight in China.
    expect(toYmd(chinaToday(new Date('2024-12-31T15:59:59Z')))).toBe('20241231');
    expect(toYmd(chinaToday(new Date('2024-12-31T16:00:00Z')))).toBe('20250101');
    expect(ymdBefore(chinaToday(new Date('2024-03-01T16:30:00Z')), { years: 1, days: 1 })).toBe('20230301');
  });
});
