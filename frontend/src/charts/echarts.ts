import * as echarts from 'echarts/core';
import { BarChart, CandlestickChart, HeatmapChart, LineChart, PieChart } from 'echarts/charts';
import {
  AxisPointerComponent,
  DataZoomComponent,
  GridComponent,
  LegendComponent,
  MarkAreaComponent,
  MarkLineComponent,
  TitleComponent,
  TooltipComponent,
  VisualMapComponent,
} from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';
import { displayToTime, timeText } from '@/shaping/dates';
import { movingAverage, timePoints, type Candles } from '@/shaping/series';
import { fmtLarge, fmtNumber } from './format';
import { klineTooltip, timeAxisTooltip } from './html';

export { DIGITS, fmtFixed, fmtLarge, fmtNumber, fmtPercent, fmtSignedPercent, type FigureKind } from './format';

echarts.use([
  BarChart,
  CandlestickChart,
  HeatmapChart,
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
  VisualMapComponent,
  CanvasRenderer,
]);

export { echarts };
export type { EChartsCoreOption as ChartOption } from 'echarts/core';

/** Chinese market colours: rising red, falling green. */
export const UP_COLOR = '#d9363e';
export const DOWN_COLOR = '#1a9b55';

/**
 * Series colours of each theme: fifteen that stay apart from one another (a pie of many
 * industries never shows two slices alike), none of them a dark grey that vanishes on the dark
 * background. Neutral greys are kept for the slices that are no industry (其他, 未穿透, …).
 */
export const PALETTES = {
  light: ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f', '#edc948', '#b07aa1', '#ff9da7', '#9c755f', '#17becf', '#bcbd22', '#6a3d9a', '#e7298a', '#1b9e77', '#a6761d'],
  dark: ['#6d9eeb', '#ffa64d', '#ff6b6b', '#8fd3ce', '#7bc96f', '#f5d76e', '#c99ad6', '#ffb3c1', '#c49a7a', '#3dd6e8', '#d4d64a', '#a680e0', '#ff66b3', '#35c29a', '#d9a441'],
} as const;
export const NEUTRALS = {
  light: ['#8c939d', '#b8bec6', '#d5d9de', '#6f7680'],
  dark: ['#8f96a0', '#b5bbc4', '#d9dde2', '#6b727c'],
} as const;
/** The moving averages of the K-line chart: apart from the red and green candles in both themes. */
export const MA_COLORS = ['#f0a020', '#4e8fe6', '#c061cb', '#1aa3b8'] as const;
/** The colour of the volume bars: readable on both backgrounds. */
export const VOLUME_COLOR = '#8a9bb8';

/**
 * What every chart starts from. No animation: a chart is drawn at once when its data arrive
 * (the grow-in would hold the finished chart back by a second), and zooming redraws without
 * tweening thousands of points.
 */
export const BASE_OPTION = { backgroundColor: 'transparent', animation: false };

/** Series at least this long travel to the chart as typed arrays (see `typedSeriesData`). */
const TYPED_FROM = 500;

/**
 * The option as the chart is best handed it. The chart copies every array of an option deeply
 * when it is set, and visits every data item for styles of its old versions; a typed array it
 * takes as it is. So each long line (and each large bar series) of plain numbers over a
 * category axis goes over as a Float64Array of (category index, value) pairs, a gap as NaN,
 * which is how the chart stores such a series itself: tooltips and sampling read the same
 * values. For the K-line's averages and volume and the ten lines of a comparison over 30 years
 * that copying is most of the time from the data to the drawn chart. Options are built anew for
 * every change, so nothing else holds the arrays replaced.
 */
export function typedSeriesData<T extends object>(option: T): T {
  const list = (option as { series?: unknown }).series;
  if (!Array.isArray(list)) return option;
  const series = list.map((s: unknown) => {
    const { type, large, data } = (s ?? {}) as { type?: string; large?: boolean; data?: unknown };
    if (!(type === 'line' || (type === 'bar' && large)) || !Array.isArray(data) || data.length < TYPED_FROM) return s;
    const pairs = new Float64Array(data.length * 2);
    for (let i = 0; i < data.length; i++) {
      const v = data[i];
      if (typeof v !== 'number' && v != null) return s;
      pairs[2 * i] = i;
      pairs[2 * i + 1] = typeof v === 'number' ? v : NaN;
    }
    return { ...(s as object), data: pairs, dimensions: ['x', 'y'] };
  });
  return { ...option, series };
}

/**
 * Long series are drawn from a sample (largest-triangle-three-buckets) of the points in view,
 * about one per pixel, so that a 30-year history pans and zooms smoothly; zoomed in, every point
 * is drawn again, and the tooltip always reads the exact values.
 */
export const LONG_LINE = { sampling: 'lttb' } as const;

/**
 * The axis tooltip of long time charts. Its text is put into the page and measured at every
 * move of the pointer, which while the chart is zoomed or dragged costs more than drawing the
 * chart: it follows once the pointer rests for a moment (the axis pointer itself follows at
 * once), and moves without an eased transition.
 */
export const AXIS_TOOLTIP = { trigger: 'axis', showDelay: 80, transitionDuration: 0 } as const;

/**
 * How often a zoom or a drag redraws the chart at most (ms). Without animation the chart would
 * redraw every 20 ms, and a redraw of a 30-year history takes longer than that: the redraws
 * would queue up behind the pointer and the page would miss frames while they ran.
 */
export const ZOOM_THROTTLE = 100;

/** The zoom controls every time chart shares: a slider under the plot and wheel zoom inside it. */
export function zoomFor(xAxisIndex: number[] = [0], labelFormatter?: (value: number) => string) {
  return [
    { type: 'inside', xAxisIndex, throttle: ZOOM_THROTTLE },
    { type: 'slider', xAxisIndex, height: 20, bottom: 8, throttle: ZOOM_THROTTLE, ...(labelFormatter ? { labelFormatter } : {}) },
  ];
}

/**
 * How a line chart spaces its points: `category` one step per row (trading days, where gaps
 * are no time), `day` and `minute` along real time, so irregular dates keep their distances
 * (labels by day, or by day and minute without seconds).
 */
export type XAxisKind = 'category' | 'day' | 'minute';

/** Labels of a time axis at each zoom level: never seconds. */
export function timeAxisLabels(kind: 'day' | 'minute') {
  const day = kind === 'day' ? '{yyyy}-{MM}-{dd}' : '{MM}-{dd}';
  const minute = '{MM}-{dd} {HH}:{mm}';
  return { year: '{yyyy}', month: '{yyyy}-{MM}', day, hour: minute, minute, second: minute, millisecond: minute, none: minute };
}

/**
 * A series on a time axis: a long one as (time, value) pairs in one typed array (NaN where the
 * value is missing), which the chart library neither copies nor walks point by point, and which
 * spares the page an array per point; a short one as [time, value] points. Times that are no
 * time are left out.
 */
function timeSeriesData(times: readonly number[], values: readonly (number | null)[]) {
  if (times.length < TYPED_FROM) return { data: timePoints(times, values) };
  const pairs = new Float64Array(times.length * 2);
  let n = 0;
  for (let i = 0; i < times.length; i++) {
    const t = times[i];
    if (!Number.isFinite(t)) continue;
    const v = values[i];
    pairs[2 * n] = t;
    pairs[2 * n + 1] = v == null ? NaN : v;
    n++;
  }
  return { data: n === times.length ? pairs : pairs.slice(0, 2 * n), dimensions: ['x', 'y'] };
}

/** A line chart over dates (display dates, or date-times for the `minute` axis). */
export function lineOption(
  dates: string[],
  series: { name: string; data: (number | null)[]; yAxisIndex?: number; step?: boolean }[],
  opts: {
    yName?: string;
    y2Name?: string;
    /** Category axis by default. */
    xAxis?: XAxisKind;
    /** Tooltip values: e.g. (v) => fmtPercent(v, 'rate'); 4 decimals at most by default. */
    format?: (v: unknown) => string;
    /** Horizontal lines over the first series; `below` puts the label under the line. */
    markLines?: { name: string; value: number; color: string; below?: boolean }[];
  } = {},
) {
  const kind = opts.xAxis ?? 'category';
  const format = opts.format ?? ((v: unknown) => fmtNumber(v, 4));
  const yAxes: object[] = [{ type: 'value', name: opts.yName, scale: true }];
  if (opts.y2Name) yAxes.push({ type: 'value', name: opts.y2Name, scale: true, splitLine: { show: false } });
  const times = kind === 'category' ? [] : dates.map(displayToTime);
  return {
    tooltip: kind === 'category' ? { ...AXIS_TOOLTIP, valueFormatter: format } : { ...AXIS_TOOLTIP, formatter: timeAxisTooltip(kind, format) },
    legend: { top: 0, type: 'scroll' },
    grid: { left: 60, right: opts.y2Name ? 60 : 40, top: 56, bottom: 56 },
    xAxis:
      kind === 'category'
        ? { type: 'category', data: dates, boundaryGap: false }
        : { type: 'time', axisLabel: { formatter: timeAxisLabels(kind), hideOverlap: true } },
    yAxis: yAxes,
    dataZoom: zoomFor([0], kind === 'category' ? undefined : (t: number) => timeText(t, kind)),
    series: series.map((s, i) => ({
      name: s.name,
      type: 'line',
      ...(kind === 'category' ? { data: s.data } : timeSeriesData(times, s.data)),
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

/** The moving averages drawn over the K-line, in trading days. */
export const MA_DAYS = [5, 10, 20, 60] as const;

// The averages of each history, computed once: a switch between candles and line, or to the
// log scale, draws the same averages again.
const averagesOf = new WeakMap<Candles, (number | null)[][]>();
function movingAverages(c: Candles): (number | null)[][] {
  let averages = averagesOf.get(c);
  if (!averages) {
    averages = MA_DAYS.map((n) => movingAverage(c.close, n));
    averagesOf.set(c, averages);
  }
  return averages;
}

/**
 * Candlesticks (or the close as a line) with their moving averages over the trading days, on a
 * linear or logarithmic price axis, with the volume as bars below.
 */
export function klineOption(c: Candles, kind: 'candle' | 'line', logScale = false) {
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
  const lines = movingAverages(c);
  const averages = MA_DAYS.map((n, i) => ({
    name: `MA${n}`,
    type: 'line',
    data: lines[i],
    showSymbol: false,
    connectNulls: true,
    itemStyle: { color: MA_COLORS[i] },
    lineStyle: { width: 1, color: MA_COLORS[i] },
    ...LONG_LINE,
  }));
  const boundaryGap = kind === 'candle';
  return {
    // The averages drawn are a sample of the points in view: the tooltip reads the day's own.
    tooltip: { ...AXIS_TOOLTIP, axisPointer: { type: 'cross' }, formatter: klineTooltip(c.days, Object.fromEntries(averages.map((a) => [a.name, a.data]))) },
    axisPointer: { link: [{ xAxisIndex: 'all' }] },
    legend: { top: 0, data: [price.name, ...averages.map((a) => a.name), '成交量'] },
    grid: [
      { left: 64, right: 24, top: 36, height: '58%' },
      { left: 64, right: 24, top: '74%', height: '14%' },
    ],
    xAxis: [
      { type: 'category', data: c.dates, boundaryGap },
      { type: 'category', gridIndex: 1, data: c.dates, axisLabel: { show: false }, boundaryGap },
    ],
    yAxis: [
      logScale ? { type: 'log', logBase: 10, scale: true } : { type: 'value', scale: true },
      { type: 'value', gridIndex: 1, name: '成交量（万手）', nameGap: 8, axisLabel: { formatter: fmtLarge }, splitNumber: 2 },
    ],
    dataZoom: zoomFor([0, 1]),
    series: [
      price,
      ...averages,
      // The volume bars as one path too (large mode), as the candles are.
      { name: '成交量', type: 'bar', xAxisIndex: 1, yAxisIndex: 1, data: c.volume, itemStyle: { color: VOLUME_COLOR }, large: true, progressive: 0 },
    ],
  };
}
