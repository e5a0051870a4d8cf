import { describe, expect, it } from 'vitest';
import { fmtSignedPercent } from '@/charts/format';
import { drawdownText } from '@/views/analytics/figures';

describe('how the analytics read', () => {
  it('gives a change its sign and a missing figure a dash', () => {
    const cases: [unknown, string][] = [
      [12.345, '+12.35%'],
      [-3.4, '-3.40%'],
      [0, '0.00%'],
      [null, '-'],
      [Number.NaN, '-'],
    ];
    for (const [v, text] of cases) expect(fmtSignedPercent(v, 'change')).toBe(text);
  });

  it('tells a drawdown with its dates, an unrecovered one and none at all', () => {
    expect(drawdownText({ 回撤: -25, 峰值日期: '2020-01-03', 谷底日期: '2020-01-06', 修复日期: '2020-01-08' })).toBe(
      '-25.00%（峰值 2020-01-03，谷底 2020-01-06，修复 2020-01-08）',
    );
    expect(drawdownText({ 回撤: -25, 峰值日期: '2020-01-03', 谷底日期: '2020-01-06', 修复日期: null })).toBe('-25.00%（峰值 2020-01-03，谷底 2020-01-06，尚未修复）');
    // The current drawdown has a peak only.
    expect(drawdownText({ 回撤: -20, 峰值日期: '2020-01-08' })).toBe('-20.00%（峰值 2020-01-08）');
    expect(drawdownText({ 回撤: 0, 峰值日期: null, 谷底日期: null, 修复日期: null })).toBe('0.00%（无回撤）');
  });
});
