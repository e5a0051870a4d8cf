import { describe, expect, it } from 'vitest';
import type { TrackingFundProgress, UpdateProgress, ValuationProgress } from '@/api/types';
import { fundCountdown, fundProgressText, progressText, valuationProgressText } from '@/stores/update';

const running: UpdateProgress = {
  类型: '重建',
  状态: '进行中',
  步骤: 2,
  步骤数: 7,
  步骤名称: '指数历史行情',
  项目: 3,
  项目数: 10,
  指数: '000300',
  已用秒数: 65,
  预计剩余秒数: 125,
  结果: '',
};

describe('update progress in words', () => {
  it.each([
    [running, '第 2/7 步：指数历史行情 · 3/10 000300 · 本步预计还需 02:05'],
    [{ ...running, 预计剩余秒数: null }, '第 2/7 步：指数历史行情 · 3/10 000300'],
    [{ ...running, 步骤: 4, 步骤名称: '国债收益率', 项目: 0, 项目数: 0, 指数: '', 预计剩余秒数: null }, '第 4/7 步：国债收益率'],
    [{ ...running, 步骤: 0, 步骤名称: '' }, '正在开始…'],
    [{ ...running, 状态: '失败', 结果: '数据库重建失败：已取消' }, ''],
    [null, ''],
  ] as const)('%j reads %s', (progress, text) => {
    expect(progressText(progress as UpdateProgress | null)).toBe(text);
  });
});

const funds: TrackingFundProgress = {
  类型: '跟踪基金',
  状态: '进行中',
  阶段: '基金份额',
  项目: 3,
  项目数: 12,
  基金: '510300',
  已用秒数: 95,
  预计剩余秒数: 301,
  下一次请求时间: 1_000_000,
  结果: '',
};

describe('the background tracking-fund refresh in words', () => {
  it.each([
    [funds, '跟踪基金后台更新 · 基金份额 3/12 510300 · 预计剩余约 6 分钟'],
    [{ ...funds, 预计剩余秒数: 20 }, '跟踪基金后台更新 · 基金份额 3/12 510300 · 预计剩余约 1 分钟'],
    [{ ...funds, 阶段: '基金列表', 预计剩余秒数: null }, '跟踪基金后台更新 · 基金列表 3/12 510300'],
    [{ ...funds, 阶段: '', 项目: 0, 项目数: 0, 基金: '', 预计剩余秒数: null }, '跟踪基金后台更新'],
    [{ ...funds, 状态: '完成' }, ''],
    [null, ''],
  ] as const)('%j reads %s', (progress, text) => {
    expect(fundProgressText(progress as TrackingFundProgress | null)).toBe(text);
  });

  it.each([
    [1_000_000 - 17_200, '下一次请求 18 秒后'],
    [1_000_000 - 1, '下一次请求 1 秒后'],
    [1_000_000 + 500, '下一次请求 0 秒后'],
  ])('counts down to the pushed time from %d', (now, text) => {
    expect(fundCountdown(funds, now)).toBe(text);
  });

  it('shows no countdown outside a pause or after the end', () => {
    expect(fundCountdown({ ...funds, 下一次请求时间: null }, 0)).toBe('');
    expect(fundCountdown({ ...funds, 状态: '失败' }, 0)).toBe('');
  });
});

describe('the background valuation run in words', () => {
  it.each([
    [{ 类型: '估值', 状态: '进行中', 阶段: '估值更新：中证指数历史', 项目: 3, 项目数: 12, 指数: '000300', 结果: '' }, '估值更新：中证指数历史 · 3/12 000300'],
    [{ 类型: '估值', 状态: '进行中', 阶段: '估值更新：国证指数', 项目: 0, 项目数: 0, 指数: '', 结果: '' }, '估值更新：国证指数'],
    [{ 类型: '估值', 状态: '完成', 阶段: '估值更新：乐咕乐股', 项目: 12, 项目数: 12, 指数: '000905', 结果: '估值更新完成：新增10行' }, ''],
    [
      { 类型: '估值', 状态: '失败', 阶段: '估值更新：乐咕乐股', 项目: 2, 项目数: 12, 指数: '000905', 结果: '估值更新部分失败：新增8行；乐咕乐股（000905）：HTTP 403' },
      '估值更新部分失败：新增8行；乐咕乐股（000905）：HTTP 403',
    ],
    [null, ''],
  ])('%j reads %j', (progress, text) => {
    expect(valuationProgressText(progress as ValuationProgress | null)).toBe(text);
  });
});
