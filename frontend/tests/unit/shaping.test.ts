import { describe, expect, it } from 'vitest';
import type { AssetTrend, HoldingItem, IndexConstituent } from '@/api/types';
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
import { assetTrendSeries, constituentsOn, holdingTotals } from '@/shaping/portfolio';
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


describe('portfolio figures', () => {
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
