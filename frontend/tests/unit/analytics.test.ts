import { describe, expect, it } from 'vitest';
import { fmtSignedPercent } from '@/charts/format';
import { drawdownText } from '@/views/analytics/figures';
import { exposureItems } from '@/shaping/exposure';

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

describe('the stock exposure as the table shows it', () => {
  it('gives each stock its parts in the reply\'s order, with the names of their holdings', () => {
    const items = exposureItems({
      总市值: 3900,
      个股: [
        ['股票代码', '股票名称', '申万1级', '金额', '占比', '持仓数'],
        ['S2', '股S2', '电子', 1700, 1700 / 39, 2],
        ['S4', '股S4', null, 600, 600 / 39, 1],
        ['S9', '股S9', null, 5, null, 1],
      ],
      来源: [
        ['股票代码', 'ID', '金额'],
        ['S2', 2, 1400],
        ['S2', 1, 300],
        ['S4', 2, 600],
        ['S9', 7, 5],
      ],
      持仓: [
        ['ID', '名称'],
        [1, '一号ETF'],
        [2, '二号ETF'],
      ],
      未穿透: [['ID', '名称', '市值', '原因']],
    });
    expect(items.map((s) => [s.股票代码, s.申万1级, s.金额, s.持仓数])).toEqual([
      ['S2', '电子', 1700, 2],
      ['S4', null, 600, 1],
      ['S9', null, 5, 1],
    ]);
    expect(items[0].来源).toEqual([
      { ID: 2, 名称: '二号ETF', 金额: 1400 },
      { ID: 1, 名称: '一号ETF', 金额: 300 },
    ]);
    expect(items[1].来源).toEqual([{ ID: 2, 名称: '二号ETF', 金额: 600 }]);
    // A holding missing from the list is still shown, by its ID; a missing share stays missing.
    expect(items[2].来源).toEqual([{ ID: 7, 名称: 'ID 7', 金额: 5 }]);
    expect(items[2].占比).toBeNull();
  });
});
