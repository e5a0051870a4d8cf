import type { Dataset } from '@/api/types';
import { columnValues, columnsOf, numericColumn, rowsOf } from './dataset';
import { ymdToDisplay } from './dates';

export interface Series {
  name: string;
  data: (number | null)[];
}

/** A time axis (display dates) with one numeric series per named column. */
export interface TimeSeries {
  dates: string[];
  series: Series[];
}

/** Picks columns of a dataset as series over its 日期 column. Absent columns are skipped. */
export function datasetSeries(ds: Dataset | null | undefined, columns: readonly string[], rename?: (c: string) => string): TimeSeries {
  const present = columnsOf(ds);
  const dates = columnValues(ds, '日期').map((d) => ymdToDisplay(d == null ? '' : String(d)));
  const series = columns
    .filter((c) => present.includes(c))
    .map((c) => ({ name: rename ? rename(c) : c, data: numericColumn(ds, c) }));
  return { dates, series };
}

/** Every column but 日期 as a series, for replies whose columns are named by the caller's codes. */
export function allSeries(ds: Dataset | null | undefined, rename?: (c: string) => string): TimeSeries {
  return datasetSeries(ds, columnsOf(ds).filter((c) => c !== '日期'), rename);
}

/**
 * Rebases a series to 100 at its first usable value (finite and not zero); values before it stay
 * null. A series without a usable value becomes all null.
 */
export function rebaseTo100(values: readonly (number | null)[]): (number | null)[] {
  const start = values.findIndex((v) => v != null && Number.isFinite(v) && v !== 0);
  if (start < 0) return values.map(() => null);
  const base = values[start] as number;
  return values.map((v, i) => (i < start || v == null ? null : round((v / base) * 100, 4)));
}

/**
 * Fields of index_trade whose comparison rebases to 100 at the start: prices and amounts, whose
 * levels differ between indexes. 涨跌幅 is already relative: it compounds into a cumulative return.
 */
export const REBASED_FIELDS: readonly string[] = ['收盘价', '开盘价', '最高价', '最低价', '成交量', '成交金额'];

/** How a compared field is shaped when the comparison is made relative: rebased, compounded, or as is. */
export function relativeForm(field: string): 'rebase' | 'cumulative' | null {
  if (REBASED_FIELDS.includes(field)) return 'rebase';
  return field === '涨跌幅' ? 'cumulative' : null;
}

/**
 * Daily changes in percent compounded into the return since the first usable day, in percent:
 * 0 on that day (its change happened before the start, as a rebased close starts at 100), then
 * (1 + r₁/100)(1 + r₂/100)… − 1. Leading gaps stay null; a gap later is null and changes nothing.
 */
export function cumulativeReturn(changes: readonly (number | null)[]): (number | null)[] {
  let growth: number | null = null;
  return changes.map((r) => {
    if (r == null || !Number.isFinite(r)) return null;
    growth = growth == null ? 1 : growth * (1 + r / 100);
    return round((growth - 1) * 100, 4);
  });
}

/**
 * The mean of the last `n` values at each point (a moving average of closes); null until `n`
 * values have been seen and where the value itself is missing. Gaps are skipped, not counted.
 */
export function movingAverage(values: readonly (number | null)[], n: number): (number | null)[] {
  const window: number[] = [];
  let sum = 0;
  return values.map((v) => {
    if (v == null || !Number.isFinite(v)) return null;
    window.push(v);
    sum += v;
    if (window.length > n) sum -= window.shift() as number;
    return window.length === n ? round(sum / n, 4) : null;
  });
}

/**
 * Points of a time axis: [time, value] pairs, so that irregular dates keep their real distances
 * (a chart of 3½ years of sparse data and 1½ years of dense data is 3½ : 1½ wide). Points
 * whose time is unknown are left out.
 */
export function timePoints(times: readonly number[], values: readonly (number | null)[]): [number, number | null][] {
  const out: [number, number | null][] = [];
  times.forEach((t, i) => {
    if (Number.isFinite(t)) out.push([t, values[i] ?? null]);
  });
  return out;
}

/**
 * Drops series with no information: all null, or all exactly 0 (the gap fill of the history
 * replies writes 0.0 on every date of a column that has no value in the range).
 */
export function dropEmptySeries(ts: TimeSeries): TimeSeries {
  return { dates: ts.dates, series: ts.series.filter((s) => s.data.some((v) => v != null && v !== 0)) };
}

/** Point-wise a − b; null where either is missing. */
export function spread(a: readonly (number | null)[], b: readonly (number | null)[]): (number | null)[] {
  return a.map((v, i) => (v == null || b[i] == null ? null : round(v - (b[i] as number), 6)));
}

export function round(v: number, digits: number): number {
  const f = 10 ** digits;
  return Math.round(v * f) / f;
}

/** One trading day of the candlestick chart, as its tooltip reads it. */
export interface KlineDay {
  date: string;
  open: number | null;
  close: number | null;
  low: number | null;
  high: number | null;
  change: number | null;
  volume: number | null;
  amount: number | null;
}

/** Candlestick points in the order the chart wants them: [open, close, low, high]. */
export interface Candles {
  dates: string[];
  ohlc: (number | null)[][];
  close: (number | null)[];
  volume: (number | null)[];
  /** Each day with every figure the tooltip shows. */
  days: KlineDay[];
}

export function candles(ds: Dataset | null | undefined): Candles {
  const open = numericColumn(ds, '开盘价');
  const close = numericColumn(ds, '收盘价');
  const low = numericColumn(ds, '最低价');
  const high = numericColumn(ds, '最高价');
  const change = numericColumn(ds, '涨跌幅');
  const volume = numericColumn(ds, '成交量');
  const amount = numericColumn(ds, '成交金额');
  const dates = columnValues(ds, '日期').map((d) => ymdToDisplay(d == null ? '' : String(d)));
  return {
    dates,
    ohlc: close.map((c, i) => [open[i] ?? null, c, low[i] ?? null, high[i] ?? null]),
    close,
    volume,
    days: dates.map((date, i) => ({
      date,
      open: open[i] ?? null,
      close: close[i] ?? null,
      low: low[i] ?? null,
      high: high[i] ?? null,
      change: change[i] ?? null,
      volume: volume[i] ?? null,
      amount: amount[i] ?? null,
    })),
  };
}

/** The last row whose `column` holds a number: its display date and value. */
export function latestValue(ds: Dataset | null | undefined, column: string): { date: string; value: number } | null {
  const values = numericColumn(ds, column);
  const dates = columnValues(ds, '日期');
  for (let i = values.length - 1; i >= 0; i--) {
    const v = values[i];
    if (v != null) return { date: ymdToDisplay(String(dates[i] ?? '')), value: v };
  }
  return null;
}

/** Name of an ETF-share column ("000300_场内基金份额") without its suffix. */
export function etfColumnCode(column: string): string {
  return column.replace(/_场内基金份额$/, '');
}

export function hasRows(ds: Dataset | null | undefined): boolean {
  return rowsOf(ds).length > 0;
}
