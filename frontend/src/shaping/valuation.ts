// Index valuation as the page shows it: values in their units, where the current value stands in
// its own history (a percentile, or why there is none), and the colour that says cheap or dear.
import type { IndexValuation, ValuationMetricName, ValuationWindow, WatchValuation, WatchValuationItem } from '@/api/types';
import { fmtFixed, fmtNumber, fmtPercent } from '@/charts/format';
import { columnValues, numericColumn } from './dataset';
import { ymdToDisplay } from './dates';

/** Where a current value stands in one window of its series (the bridge's record). */
type Percentile = ValuationWindow;
export type WindowName = ValuationWindow['窗口'];
type PercentileState = ValuationWindow['状态'];

/** The metrics the chart offers: the stored ones and the premium derived from PE. */
export const CHART_METRICS: readonly ValuationMetricName[] = ['PE', 'PB', '股息率', '股权风险溢价'];
export const VALUATION_WINDOWS: readonly WindowName[] = ['近5年', '近10年', '全部'];
/** The percentile lines drawn over a series. */
export const PERCENTILE_LINES = ['20', '50', '80'] as const;

/**
 * A dividend yield and the equity-risk premium are in percent: there a higher figure is the
 * cheaper market, the opposite of PE and PB.
 */
export function higherIsCheaper(metric: string): boolean {
  return metric === '股息率' || metric === '股权风险溢价';
}

/** A metric's figure in its unit: PE/PB with two decimals, the others in percent; "-" for none. */
export function valuationValueText(metric: string, value: unknown): string {
  return higherIsCheaper(metric) ? fmtPercent(value, 'change') : fmtFixed(value, 'price');
}

/** The window's percentile of a reply's list; undefined when the reply has none for it. */
export function percentileIn(list: readonly Percentile[] | null | undefined, window: WindowName): Percentile | undefined {
  return list?.find((p) => p.窗口 === window);
}

/** "35.2%": a percentile with one decimal. */
export function percentileText(p: number): string {
  return `${fmtNumber(p, 1)}%`;
}

/** What stands where a percentile would when there is none, by the reply's state. */
const NO_PERCENTILE: Record<Exclude<PercentileState, '正常'>, string> = {
  历史太短: '历史太短',
  亏损: '亏损',
  无数据: '无数据',
};

/** A percentile cell's text: "35.2%", or the state that keeps it from being one. */
export function percentileCell(p: Percentile | undefined): string {
  if (!p) return '无数据';
  if (p.状态 === '正常' && p.分位 != null) return percentileText(p.分位);
  return NO_PERCENTILE[p.状态 === '正常' ? '无数据' : p.状态];
}

/** The statement of one window: "PE 处于近10年 35.2% 分位", or why there is no percentile. */
export function percentileStatement(metric: string, p: Percentile | undefined): string {
  if (!p || p.状态 === '无数据') return `${metric} 无数据`;
  if (p.状态 === '亏损') return `${metric} 为负（亏损），不计分位`;
  if (p.状态 === '历史太短' || p.分位 == null) return `${metric} ${p.窗口}历史太短，不计分位`;
  return `${metric} 处于${p.窗口} ${percentileText(p.分位)} 分位`;
}

/** How cheap a percentile reads, from 低估 to 高估; the colour classes of the page follow it. */
export interface ValuationBand {
  key: 'cheap' | 'low' | 'fair' | 'high' | 'dear';
  label: '低估' | '偏低' | '适中' | '偏高' | '高估';
}

const BANDS: readonly (ValuationBand & { below: number })[] = [
  { key: 'cheap', label: '低估', below: 20 },
  { key: 'low', label: '偏低', below: 40 },
  { key: 'fair', label: '适中', below: 60 },
  { key: 'high', label: '偏高', below: 80 },
  { key: 'dear', label: '高估', below: Infinity },
];

/**
 * The band of a window's percentile, read so that low is cheap (for 股息率 and the premium the
 * percentile is turned round); null, and so no colour, without a percentile.
 */
export function valuationBand(metric: string, p: Percentile | undefined): ValuationBand | null {
  if (!p || p.状态 !== '正常' || p.分位 == null) return null;
  const dearness = higherIsCheaper(metric) ? 100 - p.分位 : p.分位;
  const band = BANDS.find((b) => dearness < b.below) ?? BANDS[BANDS.length - 1];
  return { key: band.key, label: band.label };
}

/** What the colours mean, for a legend or a tooltip. */
export const BAND_LEGEND = '颜色按近10年分位：绿色便宜，红色昂贵（股息率、股权风险溢价越高越便宜）；历史太短、亏损、无数据不着色';

/** "PE·滚动·中证指数": what series a figure comes from. */
export function seriesLabel(item: { 指标: string; 口径?: string | null; 来源?: string | null }): string {
  return [item.指标, item.口径, item.来源].filter((part) => part).join('·');
}

/** One ticked metric of a watched index as a cell of the watch list or the overview. */
export interface ValuationCell {
  metric: string;
  /** The figure, "亏损", or "无数据源"/"无数据" when nothing is stored. */
  value: string;
  /** The 10-year percentile or the state that stands for it. */
  percentile: string;
  band: ValuationBand | null;
  /** The series, the 10- and 5-year statements and their bases, one line each. */
  tooltip: string[];
}

export function valuationCell(item: WatchValuationItem): ValuationCell {
  const ten = percentileIn(item.分位, '近10年');
  const five = percentileIn(item.分位, '近5年');
  if (item.状态 === '无数据') {
    const value = item.指标 === 'PS' ? '无数据源' : '无数据';
    return { metric: item.指标, value, percentile: '', band: null, tooltip: [item.指标 === 'PS' ? 'PS 暂无可用的数据源' : `${item.指标} 尚无估值数据`] };
  }
  const head = `${seriesLabel(item)}${item.日期 ? `（${item.日期}）` : ''}`;
  if (item.状态 === '亏损') {
    return { metric: item.指标, value: '亏损', percentile: '亏损', band: null, tooltip: [head, `${item.指标} 为负（亏损），不计分位`] };
  }
  const explained = (p: Percentile | undefined) => (p ? [percentileStatement(item.指标, p), ...(p.说明 ? [p.说明] : [])] : []);
  return {
    metric: item.指标,
    value: valuationValueText(item.指标, item.值),
    percentile: percentileCell(ten),
    band: valuationBand(item.指标, ten),
    tooltip: [head, ...explained(ten), ...explained(five)],
  };
}

/** The chart's lines: the value and the close over display dates, and the window's percentile lines (to two decimals, as labelled). */
export interface ValuationChart {
  dates: string[];
  value: (number | null)[];
  close: (number | null)[];
  lines: { name: string; value: number }[];
}

export function valuationChart(v: IndexValuation | null | undefined, window: WindowName): ValuationChart {
  const dates = columnValues(v?.序列, '日期').map((d) => ymdToDisplay(d == null ? '' : String(d)));
  const p = percentileIn(v?.分位, window);
  const lines = p?.状态 === '正常' && p.分位线 ? PERCENTILE_LINES.map((k) => ({ name: `${k}%分位`, value: Math.round(p.分位线![k] * 100) / 100 })) : [];
  return { dates, value: numericColumn(v?.序列, '值'), close: numericColumn(v?.序列, '收盘'), lines };
}

/** A row of the premium's ranking: one watched index with a PE. */
export interface PremiumRow {
  code: string;
  name: string;
  date: string | null;
  value: string;
  ten: string;
  five: string;
  band: ValuationBand | null;
  basis: string;
  /** For the order: the 10-year percentile, the higher the cheaper. */
  rank: number | null;
}

/**
 * The equity-risk premium of each watched index that has one, the cheapest first (the highest
 * 10-year percentile); those without a percentile last, in watch-list order.
 */
export function premiumRanking(list: readonly WatchValuation[] | null | undefined): PremiumRow[] {
  const rows: PremiumRow[] = [];
  for (const w of list ?? []) {
    const item = w.估值.find((e) => e.指标 === '股权风险溢价');
    if (!item) continue;
    const ten = percentileIn(item.分位, '近10年');
    rows.push({
      code: w.代码,
      name: w.名称,
      date: item.日期,
      value: item.状态 === '无数据' ? '无数据' : valuationValueText(item.指标, item.值),
      ten: item.状态 === '亏损' ? '亏损' : percentileCell(ten),
      five: item.状态 === '亏损' ? '亏损' : percentileCell(percentileIn(item.分位, '近5年')),
      band: item.状态 === '正常' ? valuationBand(item.指标, ten) : null,
      basis: ten?.说明 ?? '',
      rank: item.状态 === '正常' && ten?.状态 === '正常' ? ten.分位 : null,
    });
  }
  return rows
    .map((row, i) => ({ row, i }))
    .sort((a, b) => (b.row.rank ?? -1) - (a.row.rank ?? -1) || a.i - b.i)
    .map(({ row }) => row);
}
