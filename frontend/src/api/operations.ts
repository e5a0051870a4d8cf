// The bridge's operations, listed once. Each entry's type is the operation's signature: its
// positional arguments and the type of `data` in its success envelope. Trailing optional
// arguments may be left out; the bridge applies its defaults. The typed client, its list of
// names and the check against the program's own list all come from this object.
import type {
  AssetTrend,
  BackupFile,
  BackupList,
  BondStrategy,
  CsvExport,
  CsvImportResult,
  CsvListName,
  Dataset,
  DesktopSettings,
  EtfFlows,
  EtfFund,
  ExchangePair,
  ExchangeRate,
  HoldingItem,
  HoldingLookThrough,
  HoldingOverlap,
  IndexConstituent,
  IndexCorrelation,
  IndexDataStatus,
  IndexListItem,
  IndexStatistics,
  IndustryDrift,
  IndustryConstituent,
  JournalEvent,
  MarkdownFile,
  Note,
  PortfolioIndustryDrift,
  PortfolioPerformance,
  ScheduleConfig,
  SourceStatus,
  StockExposure,
  StockIndustryInfo,
  TokenStatus,
  UpdateReport,
  UploadedFile,
  WatchItem,
  IndexValuation,
  ValuationMetricName,
  ValuationSettings,
  WatchValuation,
} from './types';

type Id = number | string;
type Opt<T> = T | null | undefined;
type Signature = (...args: never) => unknown;

declare const signature: unique symbol;
/** One operation; only its type matters: it carries the signature. */
export interface Operation<F extends Signature> {
  readonly [signature]?: F;
}
const op = <F extends Signature>(): Operation<F> => ({});

/** The fields of a watch-list entry after its code and name, in the bridge's order. */
type WatchDetails = [asset_class?: Opt<string>, group?: Opt<string[]>, valuation_metrics?: Opt<string[]>];
/** The fields of a holding after its asset class, in the bridge's order. */
type HoldingDetails = [
  index_code?: Opt<string>,
  index_name?: Opt<string>,
  market?: Opt<string>,
  market_value?: Opt<number>,
  profit_loss?: Opt<number>,
  shares?: Opt<number>,
  tag?: Opt<string>,
];

export const BRIDGE_OPERATIONS = {
  echo: op<(message: string) => null>(),
  get_version: op<() => string>(),
  get_app_state: op<(key: string) => string | null>(),
  open_database: op<() => null>(),
  close_database: op<() => null>(),
  open_data_dir: op<() => null>(),
  open_url: op<(url: string) => null>(),
  open_component_in_window: op<(path: string) => null>(),
  destroy_window: op<() => null>(),

  get_index_trade: op<(code: string, start_date: string, end_date?: Opt<string>, fields?: Opt<string[]>) => Dataset>(),
  get_indexes_trade: op<(codes: string[], field: string, start_date: string, end_date?: Opt<string>) => Dataset>(),
  get_index_etf_shares: op<(index_code: string, start_date: string, end_date?: Opt<string>) => Dataset>(),
  get_indexes_etf_shares: op<(code_list: string[], start_date: string, end_date?: Opt<string>) => Dataset>(),
  get_index_etf_funds: op<(index_code: string, start_date: string, end_date?: Opt<string>) => EtfFund[]>(),
  download_index_trade: op<(code: string, name: string, start_date?: Opt<string>, end_date?: Opt<string>) => null>(),
  delete_index_trade: op<(code: string) => null>(),
  get_index_constituent: op<(code: string) => IndexConstituent[]>(),
  get_index_list: op<(code?: Opt<string>, name?: Opt<string>) => IndexListItem[]>(),
  get_industry_constituent: op<(code: string) => IndustryConstituent[]>(),
  get_index_data_status: op<(codes?: Opt<string[]>) => IndexDataStatus[]>(),

  get_reverse_repo_rate: op<() => Dataset>(),
  get_national_bond: op<(start_date: string, end_date: string) => Dataset>(),
  get_realtime_exchange_rate: op<(code: string) => ExchangeRate>(),
  get_realtime_exchange_rate_list: op<() => ExchangePair[]>(),

  get_holding_industry_statistics: op<() => StockIndustryInfo[]>(),
  get_holding_look_through: op<() => HoldingLookThrough>(),
  get_watch_list: op<() => WatchItem[]>(),
  add_watch_item: op<(code: string, name: string, ...details: WatchDetails) => WatchItem>(),
  update_watch_item: op<(code: string, name?: Opt<string>, ...details: WatchDetails) => WatchItem>(),
  delete_watch_item: op<(code: string) => null>(),
  get_holding_list: op<() => HoldingItem[]>(),
  add_holding_item: op<(code: Opt<string>, name: string, asset_class: string, ...details: HoldingDetails) => HoldingItem>(),
  delete_holding_item: op<(id: Id) => null>(),
  update_holding_item:
    op<(id: Id, code: Opt<string>, name: Opt<string>, asset_class: Opt<string>, ...details: HoldingDetails) => HoldingItem>(),

  get_note_list: op<() => Note[]>(),
  create_note: op<(title: string, content: string) => Note>(),
  update_note: op<(note_id: Id, title: Opt<string>, content: Opt<string>) => Note>(),
  update_note_by_title: op<(title: string, content: string) => null>(),
  get_note_by_title: op<(title: string) => Note>(),
  get_note: op<(note_id: Id) => Note>(),
  delete_note: op<(note_id: Id) => null>(),

  add_event: op<(category: string, description: string) => null>(),
  get_event_list: op<() => JournalEvent[]>(),
  get_event: op<(event_id: Id) => JournalEvent>(),
  delete_event: op<(event_id: Id) => null>(),
  toggle_event_read: op<(event_id: Id) => null>(),
  create_asset_trend: op<
    (
      total_market_value: Opt<number>,
      total_profit_loss: Opt<number>,
      total_cost: Opt<number>,
      return_rate: Opt<number>,
      remark?: Opt<string>,
    ) => AssetTrend
  >(),
  get_asset_trend_history: op<() => AssetTrend[]>(),
  update_asset_trend: op<
    (
      trend_id: Id,
      total_market_value?: Opt<number>,
      total_profit_loss?: Opt<number>,
      total_cost?: Opt<number>,
      return_rate?: Opt<number>,
      remark?: Opt<string>,
    ) => AssetTrend
  >(),
  delete_asset_trend: op<(trend_id: Id) => null>(),

  update_database: op<() => null>(),
  rebuild_database: op<() => null>(),
  get_schedule_config: op<() => ScheduleConfig>(),
  update_schedule_config: op<(enabled: boolean, times: string[]) => null>(),
  get_national_bond_strategy: op<() => BondStrategy>(),
  get_update_report: op<() => UpdateReport | null>(),

  backup_database: op<() => BackupFile>(),
  list_backups: op<() => BackupList>(),
  restore_database: op<(name: string) => { 恢复前备份: BackupFile }>(),
  set_backup_keep: op<(keep: number) => { 保留数量: number }>(),
  export_csv: op<
    (list: CsvListName, index_code?: Opt<string>, start_date?: Opt<string>, end_date?: Opt<string>) => CsvExport
  >(),
  import_csv: op<(list: CsvListName, file: UploadedFile, apply?: Opt<boolean>) => CsvImportResult>(),
  export_notes_markdown: op<(note_ids?: Opt<Id[]>) => MarkdownFile[]>(),
  import_notes_markdown: op<(files: UploadedFile[]) => Note[]>(),
  cancel_update: op<() => null>(),

  get_lixinger_token_status: op<() => TokenStatus>(),
  set_lixinger_token: op<(token: string) => TokenStatus>(),
  clear_lixinger_token: op<() => TokenStatus>(),
  test_lixinger_token: op<() => null>(),

  get_index_statistics: op<(codes: string[], end_date?: Opt<string>, series?: Opt<'day' | 'week' | 'none'>) => IndexStatistics[]>(),
  get_index_correlation: op<(codes: string[], start_date: string, end_date?: Opt<string>) => IndexCorrelation>(),
  get_portfolio_performance: op<(benchmark_code: string, start_date: string, end_date?: Opt<string>) => PortfolioPerformance>(),
  get_index_etf_flows: op<
    (code: string, start_date: string, end_date?: Opt<string>, period?: Opt<'day' | 'week' | 'month'>) => EtfFlows
  >(),
  get_holding_stock_exposure: op<() => StockExposure>(),
  get_holding_overlap: op<(id_a: number, id_b: number) => HoldingOverlap>(),
  get_index_industry_drift: op<(code: string, date_a?: Opt<string>, date_b?: Opt<string>, level?: Opt<number>) => IndustryDrift>(),
  get_portfolio_industry_drift: op<(date_a?: Opt<string>, date_b?: Opt<string>, level?: Opt<number>) => PortfolioIndustryDrift>(),
  get_desktop_settings: op<() => DesktopSettings>(),
  set_desktop_settings: op<(notifications: boolean, keep_running_in_tray: boolean) => DesktopSettings>(),
  get_source_status: op<() => SourceStatus[]>(),

  get_index_valuation: op<
    (
      code: string,
      metric?: Opt<ValuationMetricName>,
      basis?: Opt<string>,
      start_date?: Opt<string>,
      end_date?: Opt<string>,
    ) => IndexValuation
  >(),
  get_watch_valuation: op<() => WatchValuation[]>(),
  update_index_valuation: op<() => null>(),
  get_valuation_settings: op<() => ValuationSettings>(),
  set_valuation_settings: op<(settings: ValuationSettings) => ValuationSettings>(),
};

type SignatureOf<O> = O extends Operation<infer F extends Signature> ? F : never;

/** Every operation of the desktop bridge by name, as a function type. */
export type BridgeOperations = { [K in keyof typeof BRIDGE_OPERATIONS]: SignatureOf<(typeof BRIDGE_OPERATIONS)[K]> };
export type OperationName = keyof BridgeOperations;

export const OPERATION_NAMES = Object.keys(BRIDGE_OPERATIONS) as OperationName[];
