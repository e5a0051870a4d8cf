import * as echarts from 'echarts/core';
import { BarChart, CandlestickChart, LineChart, PieChart } from 'echarts/charts';
import {
  AxisPointerComponent,
  DataZoomComponent,
  GridComponent,
  LegendComponent,
  MarkAreaComponent,
  MarkLineComponent,
  TitleComponent,
  TooltipComponent,
} from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';

echarts.use([
  BarChart,
  CandlestickChart,
  LineChart,
  PieChart,
  AxisPointerComponent,
  DataZoomComponent,
  GridComponent,
  LegendComponent,
  MarkAreaComponent,
  MarkLineComponent,
  TitleComponent,
  TooltipComponent,
  CanvasRenderer,
]);

export { echarts };
export type { EChartsCoreOption as ChartOption } from 'echarts/core';

/** Chinese market colours: rising red, falling green. */
export const UP_COLOR = '#d9363e';
export const DOWN_COLOR = '#1a9b55';

export function fmtNumber(v: unknown, digits = 2): string {
  return typeof v === 'number' && Number.isFinite(v) ? v.toLocaleString('zh-CN', { maximumFractionDigits: digits }) : '-';
}

/** Large figures in 万/亿, as Chinese market screens show them. */
export function fmtLarge(v: unknown): string {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '-';
  const a = Math.abs(v);
  if (a >= 1e8) return `${(v / 1e8).toFixed(2)}亿`;
  if (a >= 1e4) return `${(v / 1e4).toFixed(2)}万`;
  return fmtNumber(v);
}

/**
 * What every chart starts from. No animation: a chart is drawn at once when its data arrive
 * (the grow-in would hold the finished chart back by a second), and zooming redraws without
 * tweening thousands of points.
 */
export const BASE_OPTION = { backgroundColor: 'transparent', animation: false };

/**
 * Long series are drawn from a sample (largest-triangle-three-buckets) of the points in view,
 * about one per pixel, so that a 30-year history pans and zooms smoothly; zoomed in, every point
 * is drawn again, and the tooltip always reads the exact values.
 */
export const LONG_LINE = { sampling: 'lttb' } as const;

/** The zoom controls every time chart shares: a slider under the plot and wheel zoom inside it. */
export function zoomFor(xAxisIndex: number[] = [0]) {
  return [
    { type: 'inside', xAxisIndex },
    { type: 'slider', xAxisIndex, height: 20, bottom: 8 },
  ];
}

/** A line chart over a time axis of display dates. */
export function lineOption(
  dates: string[],
  series: { name: string; data: (number | null)[]; yAxisIndex?: number; step?: boolean }[],
  opts: {
    yName?: string;
    y2Name?: string;
    percent?: boolean;
    /** Horizontal lines over the first series; `below` puts the label under the line. */
    markLines?: { name: string; value: number; color: string; below?: boolean }[];
  } = {},
) {
  const yAxes: object[] = [{ type: 'value', name: opts.yName, scale: true }];
  if (opts.y2Name) yAxes.push({ type: 'value', name: opts.y2Name, scale: true, splitLine: { show: false } });
  return {
    tooltip: { trigger: 'axis', valueFormatter: (v: unknown) => fmtNumber(v, 4) },
    legend: { top: 0, type: 'scroll' },
    grid: { left: 60, right: opts.y2Name ? 60 : 40, top: 56, bottom: 56 },
    xAxis: { type: 'category', data: dates, boundaryGap: false },
    yAxis: yAxes,
    dataZoom: zoomFor(),
    series: series.map((s, i) => ({
      name: s.name,
      type: 'line',
      data: s.data,
      yAxisIndex: s.yAxisIndex ?? 0,
      step: s.step ? 'end' : undefined,
      showSymbol: dates.length < 60,
      connectNulls: true,
      // A step line keeps its steps only when every point is drawn.
      ...(s.step ? {} : LONG_LINE),
      ...(i === 0 && opts.markLines?.length
        ? {
            markLine: {
              symbol: 'none',
              label: { formatter: '{b}: {c}', position: 'insideEndTop' },
              data: opts.markLines.map((m) => ({
                name: m.name,
                yAxis: m.value,
                lineStyle: { color: m.color, type: 'dashed' },
                label: { position: m.below ? 'insideEndBottom' : 'insideEndTop', color: m.color },
              })),
            },
          }
        : {}),
    })),
  };
}

/** Candlesticks (or the close as a line) over a time axis, with the volume as bars below. */
export function klineOption(
  c: { dates: string[]; ohlc: (number | null)[][]; close: (number | null)[]; volume: (number | null)[] },
  kind: 'candle' | 'line',
) {
  const price =
    kind === 'candle'
      ? {
          name: 'K线',
          type: 'candlestick',
          data: c.ohlc,
          itemStyle: { color: UP_COLOR, color0: DOWN_COLOR, borderColor: UP_COLOR, borderColor0: DOWN_COLOR },
          // Thousands of candles are drawn as one path each for rising and falling (ECharts'
          // large mode), never piece by piece (progressive).
          large: true,
          progressive: 0,
        }
      : { name: '收盘价', type: 'line', data: c.close, showSymbol: false, connectNulls: true, ...LONG_LINE };
  const boundaryGap = kind === 'candle';
  return {
    tooltip: { trigger: 'axis', axisPointer: { type: 'cross' } },
    axisPointer: { link: [{ xAxisIndex: 'all' }] },
    legend: { top: 0, data: [price.name, '成交量'] },
    grid: [
      { left: 64, right: 24, top: 36, height: '58%' },
      { left: 64, right: 24, top: '74%', height: '14%' },
    ],
    xAxis: [
      { type: 'category', data: c.dates, boundaryGap },
      { type: 'category', gridIndex: 1, data: c.dates, axisLabel: { show: false }, boundaryGap },
    ],
    yAxis: [
      { type: 'value', scale: true },
      { type: 'value', gridIndex: 1, axisLabel: { formatter: fmtLarge }, splitNumber: 2 },
    ],
    dataZoom: zoomFor([0, 1]),
    series: [
      price,
      // The volume bars as one path too (large mode), as the candles are.
      { name: '成交量', type: 'bar', xAxisIndex: 1, yAxisIndex: 1, data: c.volume, itemStyle: { color: '#7f8fa6' }, large: true, progressive: 0 },
    ],
  };
}
