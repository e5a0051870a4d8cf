import { describe, expect, it } from 'vitest';
import type { AssetTrend, HoldingItem, IndexConstituent, StockIndustryInfo } from '@/api/types';
import { sortByDate } from '@/shaping/dataset';
import { candles, datasetSeries, dropEmptySeries, etfColumnCode, latestValue, rebaseTo100, spread } from '@/shaping/series';
import { assetTrendSeries, constituentsOn, holdingTotals, industryBreakdown, topStocks } from '@/shaping/portfolio';
import { chinaToday, toYmd, ymdBefore } from '@/shaping/dates';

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
