import { describe, expect, it } from 'vitest';
import type { IndexValuation, ValuationWindow, WatchValuation, WatchValuationItem } from '@/api/types';
import { valuationOption } from '@/charts/valuation';
import {
  percentileCell,
  percentileStatement,
  premiumRanking,
  valuationBand,
  valuationCell,
  valuationChart,
  valuationValueText,
} from '@/shaping/valuation';

function window(窗口: ValuationWindow['窗口'], 状态: ValuationWindow['状态'], 分位: number | null = null): ValuationWindow {
  const normal = 状态 === '正常';
  return {
    窗口,
    状态,
    分位: normal ? 分位 : null,
    天数: 状态 === '无数据' ? 0 : 1210,
    起始日期: 状态 === '无数据' ? null : '2021-12-13',
    说明: 状态 === '无数据' ? '' : '基于2021-12-13以来的1210个交易日',
    分位线: normal ? { '20': 11.2, '50': 12.6, '80': 14.1 } : null,
  };
}

describe('where a valuation stands', () => {
  it('colours a percentile cheap to dear, turned round where a higher figure is cheaper, and never without one', () => {
    const cases: [string, ValuationWindow | undefined, string | null][] = [
      ['PE', window('近10年', '正常', 0), 'cheap'],
      ['PE', window('近10年', '正常', 19.99), 'cheap'],
      ['PE', window('近10年', '正常', 20), 'low'],
      ['PE', window('近10年', '正常', 50), 'fair'],
      ['PB', window('近10年', '正常', 79.9), 'high'],
      ['PB', window('近10年', '正常', 80), 'dear'],
      ['PE', window('近10年', '正常', 100), 'dear'],
      // A high dividend yield or premium is a cheap market.
      ['股息率', window('近10年', '正常', 95), 'cheap'],
      ['股权风险溢价', window('近10年', '正常', 10), 'dear'],
      ['PE', window('近10年', '历史太短'), null],
      ['PE', window('近10年', '亏损'), null],
      ['PE', window('近10年', '无数据'), null],
      ['PE', undefined, null],
    ];
    for (const [metric, p, band] of cases) expect(valuationBand(metric, p)?.key ?? null, `${metric} ${p?.状态} ${p?.分位}`).toBe(band);
  });

  it('states a percentile, or why there is none, never a number in its place', () => {
    const cases: [ValuationWindow | undefined, string, string][] = [
      [window('近10年', '正常', 35.24), 'PE 处于近10年 35.2% 分位', '35.2%'],
      [window('近5年', '正常', 0), 'PE 处于近5年 0% 分位', '0%'],
      [window('近10年', '历史太短'), 'PE 近10年历史太短，不计分位', '历史太短'],
      [window('全部', '亏损'), 'PE 为负（亏损），不计分位', '亏损'],
      [window('近10年', '无数据'), 'PE 无数据', '无数据'],
      [undefined, 'PE 无数据', '无数据'],
    ];
    for (const [p, statement, cell] of cases) {
      expect(percentileStatement('PE', p)).toBe(statement);
      expect(percentileCell(p)).toBe(cell);
    }
  });

  it('writes PE and PB as figures and the yield and the premium in percent; missing is a dash, not zero', () => {
    expect([valuationValueText('PE', 12.9), valuationValueText('PB', 1.234), valuationValueText('股息率', 2.851), valuationValueText('股权风险溢价', -0.5)]).toEqual([
      '12.90',
      '1.23',
      '2.85%',
      '-0.50%',
    ]);
    expect([valuationValueText('PE', null), valuationValueText('股息率', undefined)]).toEqual(['-', '-']);
  });
});

describe('the watch list’s valuation cells', () => {
  const item = (over: Partial<WatchValuationItem>): WatchValuationItem => ({
    指标: 'PE',
    口径: '滚动',
    来源: '中证指数',
    日期: '2026-12-11',
    值: 12.9,
    状态: '正常',
    分位: [window('近5年', '正常', 62.5), window('近10年', '正常', 35.2)],
    ...over,
  });

  it('shows the value with the 10-year percentile and its colour, the 5-year one and both bases in the tooltip', () => {
    expect(valuationCell(item({}))).toEqual({
      metric: 'PE',
      value: '12.90',
      percentile: '35.2%',
      band: { key: 'low', label: '偏低' },
      tooltip: [
        'PE·滚动·中证指数（2026-12-11）',
        'PE 处于近10年 35.2% 分位',
        '基于2021-12-13以来的1210个交易日',
        'PE 处于近5年 62.5% 分位',
        '基于2021-12-13以来的1210个交易日',
      ],
    });
  });

  it('shows a short history, a loss and a missing source as such, uncoloured', () => {
    const cases: [Partial<WatchValuationItem>, string, string][] = [
      [{ 分位: [window('近5年', '正常', 40), window('近10年', '历史太短')] }, '12.90', '历史太短'],
      [{ 值: -8.4, 状态: '亏损', 分位: [window('近5年', '亏损'), window('近10年', '亏损')] }, '亏损', '亏损'],
      [{ 指标: 'PS', 口径: null, 来源: null, 日期: null, 值: null, 状态: '无数据', 分位: null }, '无数据源', ''],
      [{ 指标: 'PB', 口径: null, 来源: null, 日期: null, 值: null, 状态: '无数据', 分位: null }, '无数据', ''],
    ];
    for (const [over, value, percentile] of cases) {
      const cell = valuationCell(item(over));
      expect([cell.value, cell.percentile, cell.band], JSON.stringify(over)).toEqual([value, percentile, null]);
      expect(cell.tooltip.join('\n')).not.toMatch(/近10年 \d/);
    }
  });

  it('ranks the premium of each watched index cheapest first, those without a percentile last in list order', () => {
    const premium = (code: string, p: ValuationWindow, 状态: WatchValuationItem['状态'] = '正常'): WatchValuation => ({
      代码: code,
      名称: `指数${code}`,
      估值: [item({}), item({ 指标: '股权风险溢价', 值: 状态 === '正常' ? 3.1 : null, 状态, 分位: [window('近5年', p.状态, p.分位), p] })],
    });
    const list = [
      premium('000001', window('近10年', '历史太短')),
      premium('000300', window('近10年', '正常', 25)),
      { 代码: '399006', 名称: '创业板指', 估值: [item({ 指标: 'PB' })] },
      premium('000905', window('近10年', '正常', 90)),
      premium('000852', window('近10年', '亏损'), '亏损'),
    ];
    const rows = premiumRanking(list);
    expect(rows.map((r) => [r.code, r.ten, r.band?.key ?? null])).toEqual([
      ['000905', '90%', 'cheap'],
      ['000300', '25%', 'high'],
      ['000001', '历史太短', null],
      ['000852', '亏损', null],
    ]);
    expect(rows[0].value).toBe('3.10%');
  });
});

describe('the valuation chart', () => {
  const v: IndexValuation = {
    代码: '000300',
    名称: '沪深300',
    指标: 'PE',
    口径: '滚动',
    来源: '中证指数',
    序列: [
      ['日期', '值', '收盘'],
      ['20160104', 12.31, 3469.07],
      ['20160105', 12.4, null],
    ],
    当前: { 日期: '2016-01-05', 值: 12.4, 状态: '正常' },
    分位: [window('近5年', '历史太短'), window('近10年', '正常', 35.2)],
    可选: [],
  };

  it('draws the series and the close over display dates with the chosen window’s percentile lines only when it has them', () => {
    const ten = valuationChart(v, '近10年');
    expect(ten).toEqual({
      dates: ['2016-01-04', '2016-01-05'],
      value: [12.31, 12.4],
      close: [3469.07, null],
      lines: [
        { name: '20%分位', value: 11.2 },
        { name: '50%分位', value: 12.6 },
        { name: '80%分位', value: 14.1 },
      ],
    });
    expect(valuationChart(v, '近5年').lines).toEqual([]);
    expect(valuationChart(v, '全部').lines).toEqual([]);

    const option = valuationOption(ten, 'PE');
    expect(option.yAxis).toHaveLength(2);
    expect(option.series.map((s) => [s.name, s.yAxisIndex])).toEqual([
      ['PE', 0],
      ['收盘', 1],
    ]);
    const marks = (option.series[0] as { markLine?: { data: { name: string; yAxis: number }[] } }).markLine?.data ?? [];
    expect(marks.map((m) => [m.name, m.yAxis])).toEqual([
      ['20%分位', 11.2],
      ['50%分位', 12.6],
      ['80%分位', 14.1],
    ]);
    // Without a stored close there is no second axis.
    expect(valuationOption({ ...ten, close: [null, null] }, 'PE').yAxis).toHaveLength(1);
  });
});
