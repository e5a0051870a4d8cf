// Chart tooltips are HTML: ECharts puts a tooltip formatter's result into the page as markup.
// Names in them come from the sources (industries, stocks, indexes) or from the user, so every
// text goes through escapeHtml before it joins markup. Labels, legends and axes are drawn on the
// canvas and take plain text.
import { format } from 'echarts/core';
import { fmtNumber } from './echarts';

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
