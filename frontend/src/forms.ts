// Form rules and the small pure helpers behind them. Lengths are those of the database columns.
// What a field cannot take is refused at the field with a message, before anything is sent:
// nothing typed is silently read as something else.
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

const FULL_WIDTH = /[\uFF01-\uFF5E\u3000]/g;
/**
 * Text typed through a Chinese input method as plain ASCII: full-width digits, letters, signs,
 * "，", "．" and "：" (U+FF01–U+FF5E) and the ideographic space.
 */
export function halfWidth(value: string): string {
  return value.replace(FULL_WIDTH, (c) => (c === '\u3000' ? ' ' : String.fromCharCode(c.charCodeAt(0) - 0xfee0)));
}

const text = (v: unknown) => (typeof v === 'string' ? halfWidth(v).trim() : '');

export const required = (label: string): Check => (v) => (text(v) === '' ? `请填写${label}` : null);
/** Counted in characters (code points), as the database counts a VARCHAR's length. */
export const maxLength = (label: string, n: number): Check => (v) => ([...text(v)].length > n ? `${label}不能超过 ${n} 个字符` : null);
export const oneOf = (label: string, options: readonly string[]): Check => (v) =>
  options.includes(String(v)) ? null : `${label}须为：${options.join('、')}`;
export const subsetOf = (label: string, options: readonly string[]): Check => (v) =>
  Array.isArray(v) && v.every((x) => options.includes(x)) ? null : `${label}只能选 ${options.join('、')}`;
export const noBlank = (label: string): Check => (v) => (/\s/.test(text(v)) ? `${label}不能包含空格` : null);
export const groupNames: Check = (v) =>
  Array.isArray(v) && v.some((g) => typeof g !== 'string' || g.trim() === '') ? '分组名不能为空' : null;

/** A-share stock codes: six digits (600519, 000001, 300750, 830799). */
export const STOCK_CODE = /^\d{6}$/;
export const stockCode: Check = (v) => (text(v) === '' || STOCK_CODE.test(text(v)) ? null : '股票代码须为 6 位数字，如 600519');

/** What an amount field accepts. */
export interface AmountRule {
  label: string;
  required?: boolean;
  /** Refuse values below it (0: no negative amounts). */
  min?: number;
  max?: number;
  /** Whole numbers only (shares). */
  whole?: boolean;
  /** At most this many decimals (money: 2). */
  decimals?: number;
}

export interface Amount {
  /** The number typed; null for an empty field (and for a refused one). */
  value: number | null;
  /** Why the text is refused, or null. */
  error: string | null;
}

const NUMBER = /^([+-]?)((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d+))?|\.(\d+))(万|亿)?$/;

/**
 * Reads an amount as typed: "200000", "200,000.50", "-5000", "20万", "1.5亿", in full-width
 * digits too. Anything else ("abc", "10万abc", "1,23") is refused, never read as a part of it.
 */
export function readAmount(input: unknown, r: AmountRule): Amount {
  const raw = typeof input === 'number' ? String(input) : text(input);
  if (raw === '') return { value: null, error: r.required ? `请填写${r.label}` : null };
  const m = NUMBER.exec(raw);
  if (!m) return { value: null, error: `${r.label}须为数字，如 200000、200,000.50 或 20万` };
  const [, sign, digits, fraction = '', bareFraction = '', unit] = m;
  const shift = unit === '亿' ? 8 : unit === '万' ? 4 : 0;
  const value = Number(`${sign}${digits.replace(/,/g, '')}e${shift}`);
  const decimals = Math.max(0, (fraction || bareFraction).length - shift);
  const fail = (error: string): Amount => ({ value: null, error });
  if (!Number.isFinite(value)) return fail(`${r.label}须为数字，如 200000、200,000.50 或 20万`);
  if (r.whole && decimals > 0) return fail(`${r.label}须为整数`);
  if (r.decimals != null && decimals > r.decimals) return fail(`${r.label}最多 ${r.decimals} 位小数`);
  if (r.min === 0 && value < 0) return fail(`${r.label}不能为负数`);
  if (r.min != null && value < r.min) return fail(`${r.label}不能小于 ${r.min}`);
  if (r.max != null && value > r.max) return fail(`${r.label}不能超过 ${r.max.toLocaleString('zh-CN')}`);
  return { value: Object.is(value, -0) ? 0 : value, error: null };
}

export const amount = (r: AmountRule): Check => (v) => readAmount(v, r).error;

/** The amount fields of holdings and snapshots. */
export const AMOUNTS = {
  marketValue: { label: '市值', required: true, min: 0, decimals: 2 },
  profitLoss: { label: '盈亏', decimals: 2 },
  shares: { label: '份额', whole: true, min: 0, max: 2147483647 },
  totalValue: { label: '市值总和', min: 0, decimals: 2 },
  totalProfitLoss: { label: '盈亏总和', decimals: 2 },
  totalCost: { label: '成本', min: 0, decimals: 2 },
  returnRate: { label: '收益率', decimals: 2 },
} satisfies Record<string, AmountRule>;

/** Markets where a stock's code is an A-share code of six digits. */
const A_SHARE_MARKETS = ['上海', '深圳', '北京'];

/** Rules of the watch-list form: a stock's code must be an A-share code. */
export function watchRules(assetClass: string): FormRules {
  return {
    code: [rule(required('代码'), 'change'), rule(maxLength('代码', 50)), rule(noBlank('代码')), ...(assetClass === '股票' ? [rule(stockCode)] : [])],
    name: [rule(required('名称')), rule(maxLength('名称', 255))],
    assetClass: [rule(oneOf('资产类型', WATCH_ASSET_CLASSES), 'change')],
    groups: [rule(groupNames, 'change')],
    metrics: [rule(subsetOf('估值指标', VALUATION_METRICS), 'change')],
  };
}

/** Rules of the holding form: a stock on an A-share market has a six-digit code. */
export function holdingRules(assetClass: string, market: string): FormRules {
  const aShare = assetClass === '股票' && (market === '' || A_SHARE_MARKETS.includes(market));
  return {
    name: [rule(required('名称')), rule(maxLength('名称', 255))],
    code: [rule(maxLength('代码', 50)), rule(noBlank('代码')), ...(aShare ? [rule(stockCode)] : [])],
    assetClass: [rule(oneOf('资产类别', ASSET_CLASSES), 'change')],
    indexCode: [rule(maxLength('指数代码', 50), 'change'), rule(noBlank('指数代码'), 'change')],
    indexName: [rule(maxLength('指数名称', 255))],
    market: [rule(maxLength('市场', 50), 'change')],
    marketValue: [rule(amount(AMOUNTS.marketValue))],
    profitLoss: [rule(amount(AMOUNTS.profitLoss))],
    shares: [rule(amount(AMOUNTS.shares))],
    tag: [rule(maxLength('标签', 50))],
  };
}

export const eventRules: FormRules = {
  category: [rule(oneOf('事件类型', EVENT_CATEGORIES), 'change')],
  description: [rule(required('事件描述')), rule(maxLength('事件描述', 255))],
};

/** Rules of the snapshot form; a new snapshot needs at least its 市值总和. */
export function trendRules(creating: boolean): FormRules {
  return {
    marketValue: [rule(amount({ ...AMOUNTS.totalValue, required: creating }))],
    profitLoss: [rule(amount(AMOUNTS.totalProfitLoss))],
    cost: [rule(amount(AMOUNTS.totalCost))],
    returnRate: [rule(amount(AMOUNTS.returnRate))],
    remark: [rule(maxLength('备注', 500))],
  };
}

export interface SnapshotFigures {
  marketValue: number | null;
  profitLoss: number | null;
  cost: number | null;
  returnRate: number | null;
}

/**
 * Figures of a snapshot that contradict one another: 市值总和 − 成本 should be 盈亏总和, and
 * 盈亏总和 ÷ 成本 the 收益率 (in percent, to its two decimals). Each problem names the field it is
 * shown at. Only figures that are all given are compared.
 */
export function snapshotContradictions(f: SnapshotFigures): { field: 'profitLoss' | 'returnRate'; message: string }[] {
  const out: { field: 'profitLoss' | 'returnRate'; message: string }[] = [];
  const money = (v: number) => v.toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  if (f.marketValue != null && f.cost != null && f.profitLoss != null) {
    const implied = f.marketValue - f.cost;
    if (Math.abs(implied - f.profitLoss) > 0.005) {
      out.push({ field: 'profitLoss', message: `市值总和 − 成本 = ${money(implied)}，与盈亏总和 ${money(f.profitLoss)} 不符` });
    }
  }
  if (f.profitLoss != null && f.cost != null && f.cost !== 0 && f.returnRate != null) {
    const implied = (f.profitLoss / f.cost) * 100;
    if (Math.abs(implied - f.returnRate) > 0.0051) {
      out.push({ field: 'returnRate', message: `盈亏总和 ÷ 成本 = ${money(implied)}%，与收益率 ${money(f.returnRate)}% 不符` });
    }
  }
  return out;
}

export const noteTitleRules = [rule(required('标题')), rule(maxLength('标题', 255))];

/** A schedule time as typed: full-width digits and the input method's "：" read as ASCII. */
export function scheduleTime(typed: string): string {
  return halfWidth(typed).trim();
}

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

/** The text of an index code that the stored index list lacks. */
export function unknownIndexText(code: string): string {
  return `指数列表中没有代码 ${code}：数据更新不会下载它的行情和成分股，直到它出现在指数列表中（更新数据后再看）。`;
}
