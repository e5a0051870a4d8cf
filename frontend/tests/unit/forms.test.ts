import { describe, expect, it } from 'vitest';
import { AMOUNTS, halfWidth, readAmount, scheduleProblem, scheduleTime, snapshotContradictions, stockCode, textArg } from '@/forms';

describe('schedule check', () => {
  it.each([
    [['8:05', '0:00', '23:59'], null],
    [[], null],
    [['24:00'], '时间格式错误：24:00，应为 HH:MM 格式'],
    [['8:5'], '时间格式错误：8:5，应为 HH:MM 格式'],
    [['08:60'], '时间格式错误：08:60，应为 HH:MM 格式'],
    [['0830'], '时间格式错误：0830，应为 HH:MM 格式'],
    [['08:30', '9:60', '10:00'], '时间格式错误：9:60，应为 HH:MM 格式'],
    [['08:30', '8:30'], '时间重复：8:30'],
  ])('%j → %s', (times, expected) => {
    expect(scheduleProblem(times)).toBe(expected);
  });

  it.each([
    ['08：30', '08:30'],
    ['０８：３０', '08:30'],
    [' 20:00\u3000', '20:00'],
  ])('reads a time typed through the input method, %j, as %j', (typed, read) => {
    expect(scheduleTime(typed)).toBe(read);
    expect(scheduleProblem([scheduleTime(typed)])).toBeNull();
  });
});

describe('update arguments', () => {
  it.each([
    [null, ' 510300 ', '510300'],
    ['510300', '', ''],
    [null, '  ', null],
    ['', '', null],
  ])('original %j edited %j → %j', (original, edited, expected) => {
    expect(textArg(original, edited)).toBe(expected);
  });
});

describe('typed inputs are read whole or refused, never in part', () => {
  const NOT_A_NUMBER = (label: string) => `${label}须为数字，如 200000、200,000.50 或 20万`;
  it.each([
    // 市值: required, not negative, cents at most.
    ['200000', AMOUNTS.marketValue, 200000, null],
    [' 200,000.50 ', AMOUNTS.marketValue, 200000.5, null],
    ['20万', AMOUNTS.marketValue, 200000, null],
    ['1.5亿', AMOUNTS.marketValue, 150000000, null],
    ['０.１万', AMOUNTS.marketValue, 1000, null],
    ['２００，０００', AMOUNTS.marketValue, 200000, null],
    ['abc', AMOUNTS.marketValue, null, NOT_A_NUMBER('市值')],
    ['10万abc', AMOUNTS.marketValue, null, NOT_A_NUMBER('市值')],
    ['1,23', AMOUNTS.marketValue, null, NOT_A_NUMBER('市值')],
    ['1e5', AMOUNTS.marketValue, null, NOT_A_NUMBER('市值')],
    ['-100', AMOUNTS.marketValue, null, '市值不能为负数'],
    ['100.123', AMOUNTS.marketValue, null, '市值最多 2 位小数'],
    ['', AMOUNTS.marketValue, null, '请填写市值'],
    // 盈亏: may be negative or empty.
    ['-5,000', AMOUNTS.profitLoss, -5000, null],
    ['', AMOUNTS.profitLoss, null, null],
    // 份额: whole, not negative, kept exactly (no rounding to lots).
    ['33,350', AMOUNTS.shares, 33350, null],
    ['3.335万', AMOUNTS.shares, 33350, null],
    ['33350.5', AMOUNTS.shares, null, '份额须为整数'],
    ['-1', AMOUNTS.shares, null, '份额不能为负数'],
    ['30亿', AMOUNTS.shares, null, '份额不能超过 2,147,483,647'],
    // 收益率 of a snapshot.
    ['-2.56', AMOUNTS.returnRate, -2.56, null],
  ])('%j as %s', (typed, rule, value, error) => {
    expect(readAmount(typed, rule)).toEqual({ value, error });
  });

  it.each([
    ['600519', null],
    ['', null],
    ['abc', '股票代码须为 6 位数字，如 600519'],
    ['60051', '股票代码须为 6 位数字，如 600519'],
    ['６００５１９', null],
  ])('stock code %j → %s', (code, error) => {
    expect(stockCode(code)).toBe(error);
  });

  it('reads full-width text as ASCII', () => {
    expect(halfWidth('ＡＢＣ１２３：，．－\u3000')).toBe('ABC123:,.- ');
  });
});

describe('a snapshot whose figures contradict one another', () => {
  const f = (marketValue: number | null, profitLoss: number | null, cost: number | null, returnRate: number | null) => ({ marketValue, profitLoss, cost, returnRate });
  it.each([
    ['agrees', f(200000, 5000, 195000, 2.56), []],
    ['leaves out figures not given', f(200000, 5000, null, null), []],
    ['agrees to the cent and to the rate’s two decimals', f(100.004, 5, 95, 5.26), []],
    ['has a profit that the value and cost deny', f(200000, 8000, 195000, null), [['profitLoss', '市值总和 − 成本 = 5,000.00，与盈亏总和 8,000.00 不符']]],
    ['has a rate that the profit and cost deny', f(null, 5000, 195000, 25.6), [['returnRate', '盈亏总和 ÷ 成本 = 2.56%，与收益率 25.60% 不符']]],
  ])('%s', (_n, figures, expected) => {
    expect(snapshotContradictions(figures).map((c) => [c.field, c.message])).toEqual(expected);
  });
});
