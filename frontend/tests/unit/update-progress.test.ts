import { describe, expect, it } from 'vitest';
import type { UpdateProgress } from '@/api/types';
import { progressText } from '@/stores/update';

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
