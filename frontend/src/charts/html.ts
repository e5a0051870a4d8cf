// Chart tooltips are HTML: ECharts puts a tooltip formatter's result into the page as markup.
// Names in them come from the sources (industries, stocks, indexes) or from the user, so every
// text goes through escapeHtml before it joins markup. Labels, legends and axes are drawn on the
// canvas and take plain text. The formatters a view may give a tooltip are the ones below.
import { format } from 'echarts/core';
import { timeText } from '@/shaping/dates';
import type { KlineDay } from '@/shaping/series';
import { fmtFixed, fmtNumber, fmtPercent } from './format';

/** A text (or number) as HTML that shows exactly that text: & < > " ' are written as entities. */
export function escapeHtml(text: unknown): string {
  return format.encodeHTML(text == null ? '' : String(text));
}

/** Tooltip markup of text lines, one under the other; each line is escaped. */
export function tooltipLines(...lines: unknown[]): string {
  return lines.map(escapeHtml).join('<br/>');
}

/** The tooltip of a pie slice: its name over its value and share of the whole. */
export function pieTooltip(p: { name: string; value: number; percent: number }): string {
  return tooltipLines(p.name, `${fmtNumber(p.value)}（${p.percent}%）`);
}

/** What ECharts hands an axis tooltip formatter for each series under the pointer. */
export interface AxisParam {
  seriesName?: string;
  /** The series' coloured dot, markup that ECharts builds from the series colour alone. */
  marker?: unknown;
  value?: unknown;
  axisValue?: unknown;
  dataIndex?: number;
}

/** A line of a series: its dot, then its name and value as text. */
function seriesLine(p: AxisParam, text: string): string {
  return `${typeof p.marker === 'string' ? p.marker : ''}${escapeHtml(text)}`;
}

/**
 * The axis tooltip of a chart on a time axis: the date (with hours and minutes for `minute`,
 * never seconds) over each series' name and value (`format`ted).
 */
export function timeAxisTooltip(kind: 'day' | 'minute', formatValue: (v: unknown) => string) {
  return (params: AxisParam | AxisParam[]): string => {
    const list = Array.isArray(params) ? params : [params];
    const head = list[0]?.axisValue;
    const lines = list.map((p) => {
      const v = Array.isArray(p.value) ? p.value[1] : p.value;
      // A missing value of a typed series is NaN.
      return seriesLine(p, `${p.seriesName ?? ''}：${formatValue(Number.isNaN(v) ? null : v)}`);
    });
    return [escapeHtml(typeof head === 'number' ? timeText(head, kind) : head), ...lines].join('<br/>');
  };
}

/**
 * The axis tooltip of the candlestick chart, in Chinese: 开盘, 收盘, 最高, 最低, 涨跌幅, 成交量
 * (万手) and 成交额 (亿元) of the day under the pointer, then the moving averages shown. A line
 * drawn from a sample of its points may sit on a nearby day: the averages named in `averages`
 * (all their values, by day) are read at the day itself.
 */
export function klineTooltip(days: readonly KlineDay[], averages: Readonly<Record<string, readonly (number | null)[]>> = {}) {
  return (params: AxisParam | AxisParam[]): string => {
    const list = Array.isArray(params) ? params : [params];
    const index = list[0]?.dataIndex ?? -1;
    const day = days[index];
    if (!day) return '';
    const lines = [
      day.date,
      `开盘：${fmtFixed(day.open, 'price')}`,
      `收盘：${fmtFixed(day.close, 'price')}`,
      `最高：${fmtFixed(day.high, 'price')}`,
      `最低：${fmtFixed(day.low, 'price')}`,
      `涨跌幅：${fmtPercent(day.change, 'change')}`,
      `成交量：${day.volume == null ? '-' : `${fmtFixed(day.volume, 'money')}万手`}`,
      `成交额：${day.amount == null ? '-' : `${fmtFixed(day.amount, 'money')}亿元`}`,
    ].map(escapeHtml);
    for (const p of list) {
      if (!p.seriesName?.startsWith('MA')) continue;
      const value = p.seriesName in averages ? averages[p.seriesName][index] : p.value;
      lines.push(seriesLine(p, `${p.seriesName}：${fmtFixed(value, 'price')}`));
    }
    return lines.join('<br/>');
  };
}

/**
 * The tooltip of a heat-map cell, whose value is [column, row, figure]: "row × column" over the
 * lines `lines(row, column, figure)` gives; names and lines are escaped.
 */
export function matrixTooltip(names: readonly string[], lines: (row: number, column: number, figure: unknown) => unknown[]) {
  return (p: { value: [number, number, unknown] }): string => {
    const [column, row, figure] = p.value;
    return tooltipLines(`${names[row]} × ${names[column]}`, ...lines(row, column, figure));
  };
}
