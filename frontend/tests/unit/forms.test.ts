import { describe, expect, it } from 'vitest';
import { scheduleProblem, textArg } from '@/forms';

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
