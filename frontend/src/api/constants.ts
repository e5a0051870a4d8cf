// Fixed texts that the database columns and the bridge use.

export const ASSET_CLASSES = [
  '股票',
  '债券',
  '场外交易基金',
  '场内交易基金',
  '房地产投资信托基金',
  '大宗商品',
  '加密货币',
  '现金',
  '其他',
] as const;

export const WATCH_ASSET_CLASSES = ['指数', '股票'] as const;
export const VALUATION_METRICS = ['PE', 'PB', '股息率', 'PS'] as const;

export const EVENT_CATEGORY_OPPORTUNITY = '机会事件';
export const EVENT_CATEGORY_RISK = '风险事件';
export const EVENT_CATEGORIES = [EVENT_CATEGORY_OPPORTUNITY, EVENT_CATEGORY_RISK] as const;

export const DEFAULT_START_DATE = '19901201';

/** Columns of index_trade that the history queries accept. */
export const INDEX_TRADE_FIELDS = [
  '日期',
  '指数代码',
  '指数名称',
  '开盘价',
  '收盘价',
  '最高价',
  '最低价',
  '涨跌幅',
  '成交量',
  '成交金额',
] as const;
/** The numeric ones, which can be compared across indexes. */
export const INDEX_COMPARE_FIELDS = ['收盘价', '开盘价', '最高价', '最低价', '涨跌幅', '成交量', '成交金额'] as const;

export const APP_STATE_LAST_DATABASE_UPDATED_TIME = 'app_state_last_database_updated_time';

export const BUILTIN_NOTE_PREFIX = 'BUILTIN_NOTE_';
export interface BuiltinNote {
  key: string; // the route segment
  title: string; // the reserved title stored in the database
  label: string;
}
export const BUILTIN_NOTES: readonly BuiltinNote[] = [
  { key: 'investment-idea', title: 'BUILTIN_NOTE_INVESTMENT_IDEA', label: '投资思路' },
  { key: 'risk-and-return', title: 'BUILTIN_NOTE_RISK_AND_RETURN', label: '风险与收益' },
  { key: 'important-news', title: 'BUILTIN_NOTE_IMPORTANT_NEWS', label: '重要新闻' },
  { key: 'macro-data', title: 'BUILTIN_NOTE_MACRO_DATA', label: '宏观数据' },
  { key: 'family-finance', title: 'BUILTIN_NOTE_FAMILY_FINANCE', label: '家庭财务' },
  { key: 'market-emotion', title: 'BUILTIN_NOTE_MARKET_EMOTION', label: '市场情绪' },
];

/** Replies that use the error status to say "nothing stored yet"; shown as empty states. */
export const EMPTY_LIST_TEXTS = ['关注列表为空', '持仓列表为空', '未找到持仓列表数据'] as const;

export function noteNotFoundText(title: string): string {
  return `未找到标题为 '${title}' 的笔记`;
}

/** Same rule as the bridge's schedule check: hour 0–23 (one or two digits), two minute digits. */
export const SCHEDULE_TIME_PATTERN = /^([0-1]?[0-9]|2[0-3]):[0-5][0-9]$/;
export function scheduleTimeError(time: string): string {
  return `时间格式错误：${time}，应为 HH:MM 格式`;
}
