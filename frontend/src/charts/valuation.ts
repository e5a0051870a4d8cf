// The valuation chart: a series with its window's percentile lines, the index's close beside it.
import type { ValuationChart } from '@/shaping/valuation';
import { fmtNumber } from './format';
import { lineOption } from './echarts';

/** The percentile lines' colours, cheap to dear: apart from the series on both backgrounds. */
export const PERCENTILE_LINE_COLORS: Readonly<Record<string, string>> = { '20%分位': '#1a9b55', '50%分位': '#8c939d', '80%分位': '#d9363e' };

/**
 * The series (named `name`, e.g. "PE" or "股息率（%）") over real time on the left axis with its
 * 20/50/80 % percentile lines, the close on the right axis; the tooltip gives both with two
 * decimals.
 */
export function valuationOption(chart: ValuationChart, name: string) {
  const series = [{ name, data: chart.value }];
  const hasClose = chart.close.some((v) => v != null);
  if (hasClose) series.push({ name: '收盘', data: chart.close, yAxisIndex: 1 } as (typeof series)[number]);
  return lineOption(chart.dates, series, {
    yName: name,
    y2Name: hasClose ? '收盘' : undefined,
    xAxis: 'day',
    format: (v) => fmtNumber(v, 2),
    markLines: chart.lines.map((l, i) => ({ ...l, color: PERCENTILE_LINE_COLORS[l.name] ?? '#8c939d', below: i === 0 })),
  });
}
