// Records as the bridge sends them: keyed by the database's Chinese column names.

export type Cell = string | number | boolean | null;
/** Tabular reply: the first row holds the column names; 日期 cells are YYYYMMDD text. */
export type Dataset = Cell[][];

export type Status = 'ok' | 'error';

/** The one reply shape of every bridge operation. An error envelope always has data null. */
export interface Envelope<T = unknown> {
  text: string;
  data: T | null;
  status: Status;
}

export interface IndexListItem {
  代码: string;
  名称: string;
  指数公司: string | null;
}

/** What is stored of one index: counts and latest dates (YYYY-MM-DD), null when there is none. */
export interface IndexDataStatus {
  代码: string;
  行情行数: number;
  行情最新日期: string | null;
  ETF份额天数: number;
  ETF份额最新日期: string | null;
  成分股日期: string | null;
}

export interface IndexConstituent {
  日期: string;
  指数代码: string;
  指数名称: string;
  成分股代码: string;
  成分股名称: string;
  权重: number | null;
}

export interface IndustryConstituent {
  股票代码: string;
  代码简称: string;
  股票简称: string;
  申万1级: string;
  申万2级: string;
  申万3级: string;
  纳入时间: string;
}

export interface ExchangeRate {
  序号: number | null;
  代码: string;
  名称: string;
  最新价: number | null;
  涨跌额: number | null;
  涨跌幅: number | null;
  今开: number | null;
  最高: number | null;
  最低: number | null;
  昨收: number | null;
}

/** A stored currency pair: the source's code and name. */
export interface ExchangePair {
  代码: string;
  名称: string;
}

export interface WatchItem {
  代码: string;
  名称: string;
  资产类型: string;
  分组: string[] | null;
  估值指标: string[] | null;
}

export interface HoldingItem {
  ID: number;
  名称: string;
  代码: string | null;
  资产类别: string;
  指数代码: string | null;
  指数名称: string | null;
  市场: string | null;
  市值: number | null;
  盈亏: number | null;
  份额: number | null;
  标签: string | null;
}

/** A part of the portfolio that is not broken down into stocks, with the holdings in it. */
export interface LookThroughPart {
  holdings: HoldingItem[];
  value: number;
  /** 0..1 of the whole portfolio. */
  share: number;
}

/** An industry (or a stock) of the look-through: its market value and its share (0..1) of the whole portfolio. */
export interface LookThroughIndustry {
  industry: string;
  value: number;
  share: number;
}

export interface LookThroughStock {
  code: string | null;
  name: string;
  sw1: string;
  value: number;
  share: number;
}

/** The look-through of the whole portfolio as the view shows it, every part a share of its whole market value. */
export interface HoldingLookThrough {
  /** Every holding's 市值 (a missing one counts 0). */
  whole: number;
  /** Holdings that follow no index (cash, money funds). */
  direct: LookThroughPart;
  /** Holdings whose index has no stored constituents, and those indexes. */
  unlooked: LookThroughPart & { indexes: string[] };
  /** What the constituents' weights of looked-through holdings leave out: value with no stock under it. */
  uncovered: number;
  /** The industries of Shenwan levels 1, 2 and 3 (in this order), largest first. */
  industries: [LookThroughIndustry[], LookThroughIndustry[], LookThroughIndustry[]];
  /** The largest underlying stocks (20), one entry per stock across the holdings. */
  stocks: LookThroughStock[];
}

/** One look-through item: a constituent stock of a held index, or a holding without an index. */
export interface StockIndustryInfo {
  code: string | null;
  name: string;
  sw1: string;
  sw2: string;
  sw3: string;
  market_value: number;
}

export interface Note {
  ID: number;
  标题: string;
  内容: string;
  创建日期: string;
  更新日期: string;
}

export interface JournalEvent {
  ID: number;
  事件时间: string;
  事件类型: string;
  事件描述: string;
  已读标记: boolean;
}

export interface AssetTrend {
  ID: number;
  市值总和: number | null;
  盈亏总和: number | null;
  成本: number | null;
  收益率: number | null;
  备注: string | null;
  创建时间: string;
  修改时间: string;
}

/** What a running update or rebuild does, pushed by the program at every change. */
export interface UpdateProgress {
  类型: '更新' | '重建';
  状态: '进行中' | '完成' | '失败';
  /** The step that runs, from 1; 0 before the first. */
  步骤: number;
  步骤数: number;
  步骤名称: string;
  /** The index of a per-index step, from 1 (of 项目数); 0 outside one. */
  项目: number;
  项目数: number;
  指数: string;
  已用秒数: number;
  /** The time the step needs still, once an index of it is done. */
  预计剩余秒数: number | null;
  结果: string;
}

/** Whether a Lixinger token is stored, and its last four characters: never the token itself. */
/** The window's own settings: desktop notifications, and whether closing keeps it in the tray. */
export interface DesktopSettings {
  桌面通知: boolean;
  后台运行: boolean;
}

/**
 * The progress of the tracking-fund refresh that follows an update in the background: it pauses
 * after each request, so the next request's time is pushed and the page counts down to it.
 */
export interface TrackingFundProgress {
  类型: '跟踪基金';
  状态: '进行中' | '完成' | '失败';
  阶段: '基金列表' | '基金份额' | '';
  项目: number;
  项目数: number;
  基金: string;
  已用秒数: number;
  /** The whole refresh's time left, once it can be known (in the share stage). */
  预计剩余秒数: number | null;
  /** When the next request goes out, in milliseconds since 1970; null outside a pause. */
  下一次请求时间: number | null;
  结果: string;
}

/** The progress of the background valuation run, pushed like the tracking-fund refresh's. */
export interface ValuationProgress {
  类型: '估值';
  状态: '进行中' | '完成' | '失败';
  /** "估值更新：中证指数历史" … "估值更新：乐咕乐股"; "" at the start. */
  阶段: string;
  项目: number;
  项目数: number;
  指数: string;
  结果: string;
}

export interface TokenStatus {
  已设置: boolean;
  末四位: string | null;
}

export interface ScheduleConfig {
  times: string[];
  enabled: boolean;
}

/** One ETF of an index and what the share sums hold of it. */
export interface EtfFund {
  基金代码: string;
  基金名称: string;
  状态: '已计入' | '无数据';
  有数据天数: number;
  最新日期: string | null;
  /** Why it has no data, or that its last download failed; empty otherwise. */
  原因: string;
  详情: string;
}

/** One failed step of an update or rebuild. */
export interface StepFailure {
  步骤: string;
  数据源: string;
  /** The index a per-index step was fetching; empty otherwise. */
  指数: string;
  原因: string;
  详情: string;
}

/** What the last update or rebuild ended with. */
export interface UpdateReport {
  类型: '更新' | '重建';
  成功: boolean;
  结果: string;
  结束时间: string;
  失败步骤: StepFailure[];
  /** The background work that followed, once it has run. */
  后台?: { 估值?: ValuationReport };
}

/** The last valuation run: its result and each source that failed. */
export interface ValuationReport {
  结束时间: string;
  成功: boolean;
  结果: string;
  失败: { 数据源: string; 指数: string; 原因: string; 详情: string }[];
}

export interface BondStrategy {
  操作利率: number;
  日期: string;
  '30年期国债利率安全线': number;
  '30年期国债利率风险线': number;
}

/** One backup file of the data directory's backups folder. */
export interface BackupFile {
  文件名: string;
  时间: string;
  大小: number;
}

export interface BackupList {
  目录: string;
  保留数量: number;
  备份: BackupFile[];
}

/** How one public source last answered; times are ISO texts with their offset, null when never. */
export interface SourceStatus {
  数据源: string;
  最近成功: string | null;
  最近失败: string | null;
  失败原因: string | null;
  使用形式: string | null;
}

/** The lists that go out as CSV; the first three also come in. */
export type CsvListName = 'watch_list' | 'holding_list' | 'asset_trend' | 'note' | 'event' | 'index_trade';

export interface CsvExport {
  文件名: string;
  行数: number;
  内容?: string;
}

/** A file the page hands to the bridge: its name and its bytes in base64. */
export interface UploadedFile {
  文件名: string;
  base64: string;
}

export interface CsvRowVerdict {
  行号: number;
  /** Empty when the row is good. */
  问题: string;
  字段: Record<string, string>;
}

export interface CsvImportResult {
  行: CsvRowVerdict[];
  写入行数: number;
}

export interface MarkdownFile {
  文件名: string;
  内容?: string;
}

/** A fall from a running peak of the close, in percent; dates YYYY-MM-DD, null where none. */
export interface Drawdown {
  回撤: number;
  峰值日期: string | null;
  谷底日期?: string | null;
  修复日期?: string | null;
}

/** Return and volatility over one look-back period; every figure null when not covered. */
export interface PeriodStatistics {
  区间: string;
  起点日期: string | null;
  收益率: number | null;
  年化收益率: number | null;
  年化波动率: number | null;
}

export interface IndexStatistics {
  代码: string;
  名称: string;
  起始日期: string;
  截止日期: string;
  最新收盘: number;
  区间统计: PeriodStatistics[];
  最大回撤: Drawdown;
  当前回撤: Drawdown;
  /** 日期, 回撤, 滚动一年收益率 (percent): of every day, of each week's last day, or empty, as the call asked. */
  序列: Dataset;
}

export interface IndexCorrelation {
  代码: string[];
  名称: string[];
  /** [i][j], null where the data give none. */
  相关系数: (number | null)[][];
  共同天数: number[][];
}

/** One curve of the portfolio comparison (percent; dates YYYY-MM-DD). */
export interface CurveStatistics {
  起始日期: string;
  截止日期: string;
  收益率: number;
  年化收益率: number | null;
  年化波动率: number | null;
  最大回撤: Drawdown;
}

export interface PortfolioPerformance {
  快照数: number;
  基准代码: string;
  基准名称: string;
  组合: CurveStatistics;
  /** null when the benchmark has no close on or before the first snapshot day. */
  基准: CurveStatistics | null;
  超额收益率: number | null;
  年化超额收益率: number | null;
  /** 日期, 组合, 基准 (rebased to 100), 组合区间收益率, 基准区间收益率, 基准日期. */
  序列: Dataset;
  /** 月份 (YYYY-MM), 组合, 基准 (percent). */
  月度: Dataset;
}

export interface EtfFlows {
  /** The ETFs the ETF rule selects for the index. */
  ETF: string[];
  /** Fund-days left out of the sums for want of shares or size. */
  缺数据基金日数: number;
  /** 日期 (the period's first day), 净申购, 计入基金数, 缺数据基金数, 缺数据基金, 收盘价. */
  流量: Dataset;
}

/** One underlying stock of the look-through, with the holdings behind it (see exposureItems). */
export interface StockExposureItem {
  股票代码: string;
  股票名称: string;
  申万1级: string | null;
  金额: number;
  /** Percent of 总市值. */
  占比: number | null;
  持仓数: number;
  来源: { ID: number; 名称: string; 金额: number }[];
}

export interface StockExposure {
  总市值: number;
  /** 股票代码, 股票名称, 申万1级, 金额, 占比, 持仓数: one row per stock, the heaviest first. */
  个股: Dataset;
  /** 股票代码, ID, 金额: each stock's parts by holding, in the order of 个股, the heaviest first. */
  来源: Dataset;
  /** ID, 名称 of the holdings the parts name. */
  持仓: Dataset;
  /** ID, 名称, 市值, 原因: holdings that reach no stock. */
  未穿透: Dataset;
}

export interface HoldingOverlap {
  /** Σ min(wA, wB), percent. */
  共同权重: number;
  A成分股数: number;
  B成分股数: number;
  共同成分股数: number;
  /** 股票代码, 股票名称, 权重A, 权重B, 共同权重. */
  共同成分股: Dataset;
}

export interface IndustryDrift {
  /** The stored constituent dates, YYYY-MM-DD. */
  日期: string[];
  日期A: string;
  日期B: string;
  级别: number;
  /** 行业, 权重A, 权重B, 变化. */
  行业: Dataset;
}

/** The look-through portfolio's drift: 日期 are the constituent dates of the followed indexes, 行业 holds "未穿透". */
export interface PortfolioIndustryDrift extends IndustryDrift {
  /** What the weights are a share of: every holding's 市值. */
  总市值?: number;
}

/** Where the latest value of a valuation series stands within one window of its history. */
export interface ValuationWindow {
  窗口: '近5年' | '近10年' | '全部';
  /** 历史太短: under three years, or under 80 % of the window's trading days. */
  状态: '正常' | '历史太短' | '亏损' | '无数据';
  /** Percent, 0–100; null unless 正常. */
  分位: number | null;
  天数: number;
  /** YYYY-MM-DD. */
  起始日期: string | null;
  /** "基于YYYY-MM-DD以来的N个交易日". */
  说明: string;
  /** The values at the 20th, 50th and 80th percentile; null unless 正常. */
  分位线: { '20': number; '50': number; '80': number } | null;
}

export type ValuationMetricName = 'PE' | 'PB' | '股息率' | '股权风险溢价';

/** One stored valuation series of an index. */
export interface ValuationChoice {
  指标: string;
  口径: string;
  来源: string;
  天数: number;
  起始日期: string;
  最新日期: string;
}

export interface IndexValuation {
  代码: string;
  名称: string;
  指标: ValuationMetricName;
  口径: string;
  来源: string;
  /** 日期 (YYYYMMDD), 值, 收盘 (null when no close is stored). */
  序列: Dataset;
  当前: { 日期: string | null; 值: number | null; 状态: '正常' | '亏损' | '无数据' };
  /** 近5年, 近10年, 全部. */
  分位: ValuationWindow[];
  可选: ValuationChoice[];
}

export interface WatchValuationItem {
  指标: string;
  口径: string | null;
  来源: string | null;
  日期: string | null;
  值: number | null;
  状态: '正常' | '亏损' | '无数据';
  /** 近5年, 近10年; null for 无数据. */
  分位: ValuationWindow[] | null;
}

export interface WatchValuation {
  代码: string;
  名称: string;
  估值: WatchValuationItem[];
}

export interface ValuationSettings {
  乐咕乐股长历史: boolean;
}
