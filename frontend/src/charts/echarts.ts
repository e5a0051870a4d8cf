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
