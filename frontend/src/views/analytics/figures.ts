// How the analytics' figures read on the page.
import type { Drawdown } from '@/api/types';
import { fmtSignedPercent } from '@/charts/format';

/** "-25.00%（峰值 2020-01-03，谷底 2020-01-06，修复 2020-01-08）"; 尚未修复 while not regained. */
export function drawdownText(d: Drawdown): string {
  const depth = fmtSignedPercent(d.回撤, 'change');
  if (!d.峰值日期) return `${depth}（无回撤）`;
  const parts = [`峰值 ${d.峰值日期}`];
  if (d.谷底日期 !== undefined) parts.push(`谷底 ${d.谷底日期}`, d.修复日期 ? `修复 ${d.修复日期}` : '尚未修复');
  return `${depth}（${parts.join('，')}）`;
}
