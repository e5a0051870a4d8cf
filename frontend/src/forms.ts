// Form rules and the small pure helpers behind them. Lengths are those of the database columns.
import type { FormItemRule, FormRules } from 'element-plus';
import { ASSET_CLASSES, EVENT_CATEGORIES, SCHEDULE_TIME_PATTERN, VALUATION_METRICS, WATCH_ASSET_CLASSES, scheduleTimeError } from '@/api/constants';

type Check = (value: unknown) => string | null;

/** Wraps a check that returns an error text (or null) as a form rule. */
function rule(check: Check, trigger: 'blur' | 'change' = 'blur'): FormItemRule {
  return {
    trigger,
    validator: (_r: unknown, value: unknown, done: (e?: Error) => void) => {
      const message = check(value);
      if (message) done(new Error(message));
      else done();
    },
  };
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export const required = (label: string): Check => (v) => (text(v) === '' ? `请填写${label}` : null);
export const maxLength = (label: string, n: number): Check => (v) => (text(v).length > n ? `${label}不能超过 ${n} 个字符` : null);
export const oneOf = (label: string, options: readonly string[]): Check => (v) =>
  options.includes(String(v)) ? null : `${label}须为：${options.join('、')}`;
export const subsetOf = (label: string, options: readonly string[]): Check => (v) =>
  Array.isArray(v) && v.every((x) => options.includes(x)) ? null : `${label}只能选 ${options.join('、')}`;
export const noBlank = (label: string): Check => (v) => (/\s/.test(text(v)) ? `${label}不能包含空格` : null);
export const finiteNumber = (label: string): Check => (v) =>
  v == null || v === '' || (typeof v === 'number' && Number.isFinite(v)) ? null : `${label}须为数字`;
export const wholeNumber = (label: string): Check => (v) =>
  v == null || v === '' || (typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 2147483647) ? null : `${label}须为不小于 0 的整数`;
export const groupNames: Check = (v) =>
  Array.isArray(v) && v.some((g) => typeof g !== 'string' || g.trim() === '') ? '分组名不能为空' : null;

export const watchRules: FormRules = {
  code: [rule(required('代码'), 'change'), rule(maxLength('代码', 50)), rule(noBlank('代码'))],
  name: [rule(required('名称')), rule(maxLength('名称', 255))],
  assetClass: [rule(oneOf('资产类型', WATCH_ASSET_CLASSES), 'change')],
  groups: [rule(groupNames, 'change')],
  metrics: [rule(subsetOf('估值指标', VALUATION_METRICS), 'change')],
};

export const holdingRules: FormRules = {
  name: [rule(required('名称')), rule(maxLength('名称', 255))],
  code: [rule(maxLength('代码', 50)), rule(noBlank('代码'))],
  assetClass: [rule(oneOf('资产类别', ASSET_CLASSES), 'change')],
  indexCode: [rule(maxLength('指数代码', 50), 'change')],
  indexName: [rule(maxLength('指数名称', 255))],
  market: [rule(maxLength('市场', 50), 'change')],
  marketValue: [rule(finiteNumber('市值'), 'change')],
  profitLoss: [rule(finiteNumber('盈亏'), 'change')],
  shares: [rule(wholeNumber('份额'), 'change')],
  tag: [rule(maxLength('标签', 50))],
};

export const eventRules: FormRules = {
  category: [rule(oneOf('事件类型', EVENT_CATEGORIES), 'change')],
  description: [rule(required('事件描述')), rule(maxLength('事件描述', 255))],
};

export const trendRules: FormRules = {
  marketValue: [rule(finiteNumber('市值总和'), 'change')],
  profitLoss: [rule(finiteNumber('盈亏总和'), 'change')],
  cost: [rule(finiteNumber('成本'), 'change')],
  returnRate: [rule(finiteNumber('收益率'), 'change')],
  remark: [rule(maxLength('备注', 500))],
};

export const noteTitleRules = [rule(required('标题')), rule(maxLength('标题', 255))];

/**
 * Checks a schedule before it is sent, by the bridge's own rule, and refuses the same time twice
 * (two jobs at one minute would start two updates at once). Returns the first problem or null.
 */
export function scheduleProblem(times: readonly string[]): string | null {
  for (const t of times) if (!SCHEDULE_TIME_PATTERN.test(t)) return scheduleTimeError(t);
  const seen = new Set<string>();
  for (const t of times) {
    const [h, m] = t.split(':').map(Number);
    const key = `${h}:${m}`;
    if (seen.has(key)) return `时间重复：${t}`;
    seen.add(key);
  }
  return null;
}

/**
 * A text argument for an update whose null means "leave unchanged": a filled field is sent trimmed;
 * an emptied field is sent as "" only when it held something before (to clear it), else null.
 */
export function textArg(original: string | null | undefined, edited: string | null | undefined): string | null {
  const v = (edited ?? '').trim();
  if (v !== '') return v;
  return original ? '' : null;
}
