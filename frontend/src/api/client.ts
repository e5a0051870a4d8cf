import type {
  AssetTrend,
  BondStrategy,
  Dataset,
  Envelope,
  ExchangeRate,
  HoldingItem,
  IndexConstituent,
  IndexListItem,
  IndustryConstituent,
  JournalEvent,
  Note,
  ScheduleConfig,
  StockIndustryInfo,
  WatchItem,
} from './types';

type Id = number | string;
type Opt<T> = T | null | undefined;

/**
 * Every operation of the desktop bridge: its positional arguments and the type of `data` in its
 * success envelope. Trailing optional arguments may be left out; the bridge applies its defaults.
 */
export interface BridgeOperations {
  echo(message: string): null;
  get_version(): string;
  get_app_state(key: string): string | null;
  open_database(): null;
  close_database(): null;
  open_data_dir(): null;
  open_url(url: string): null;
  open_component_in_window(path: string): null;
  destroy_window(): null;

  get_index_trade(code: string, start_date: string, end_date?: Opt<string>, fields?: Opt<string[]>): Dataset;
  get_indexes_trade(codes: string[], field: string, start_date: string, end_date?: Opt<string>): Dataset;
  get_index_etf_shares(index_code: string, start_date: string, end_date?: Opt<string>): Dataset;
  get_indexes_etf_shares(code_list: string[], start_date: string, end_date?: Opt<string>): Dataset;
  download_index_trade(code: string, name: string, start_date?: Opt<string>, end_date?: Opt<string>): null;
  delete_index_trade(code: string): null;
  get_index_constituent(code: string): IndexConstituent[];
  get_index_list(code?: Opt<string>, name?: Opt<string>): IndexListItem[];
  get_industry_constituent(code: string): IndustryConstituent[];

  get_reverse_repo_rate(): Dataset;
  get_national_bond(start_date: string, end_date: string): Dataset;
  get_realtime_exchange_rate(code: string): ExchangeRate;

  get_holding_industry_statistics(): StockIndustryInfo[];
  get_watch_list(): WatchItem[];
  add_watch_item(
    code: string,
    name: string,
    asset_class?: Opt<string>,
    group?: Opt<string[]>,
    valuation_metrics?: Opt<string[]>,
  ): WatchItem;
  update_watch_item(
    code: string,
    name?: Opt<string>,
    asset_class?: Opt<string>,
    group?: Opt<string[]>,
    valuation_metrics?: Opt<string[]>,
  ): WatchItem;
  delete_watch_item(code: string): null;
  get_holding_list(): HoldingItem[];
  add_holding_item(
    code: Opt<string>,
    name: string,
    asset_class: string,
    index_code?: Opt<string>,
    index_name?: Opt<string>,
    market?: Opt<string>,
    market_value?: Opt<number>,
    profit_loss?: Opt<number>,
    shares?: Opt<number>,
    tag?: Opt<string>,
  ): HoldingItem;
  delete_holding_item(id: Id): null;
  update_holding_item(
    id: Id,
    code: Opt<string>,
    name: Opt<string>,
    asset_class: Opt<string>,
    index_code?: Opt<string>,
    index_name?: Opt<string>,
    market?: Opt<string>,
    market_value?: Opt<number>,
    profit_loss?: Opt<number>,
    shares?: Opt<number>,
    tag?: Opt<string>,
  ): HoldingItem;

  get_note_list(): Note[];
  create_note(title: string, content: string): Note;
  update_note(note_id: Id, title: Opt<string>, content: Opt<string>): Note;
  update_note_by_title(title: string, content: string): null;
  get_note_by_title(title: string): Note;
  get_note(note_id: Id): Note;
  delete_note(note_id: Id): null;

  add_event(category: string, description: string): null;
  get_event_list(): JournalEvent[];
  get_event(event_id: Id): JournalEvent;
  delete_event(event_id: Id): null;
  toggle_event_read(event_id: Id): null;
  create_asset_trend(
    total_market_value: Opt<number>,
    total_profit_loss: Opt<number>,
    total_cost: Opt<number>,
    return_rate: Opt<number>,
    remark?: Opt<string>,
  ): AssetTrend;
  get_asset_trend_history(): AssetTrend[];
  update_asset_trend(
    trend_id: Id,
    total_market_value?: Opt<number>,
    total_profit_loss?: Opt<number>,
    total_cost?: Opt<number>,
    return_rate?: Opt<number>,
    remark?: Opt<string>,
  ): AssetTrend;
  delete_asset_trend(trend_id: Id): null;

  update_database(): null;
  rebuild_database(): null;
  get_schedule_config(): ScheduleConfig;
  update_schedule_config(enabled: boolean, times: string[]): null;
  get_national_bond_strategy(): BondStrategy;
}

export type OperationName = keyof BridgeOperations;

/** The typed client: `api.<operation>(...)` always resolves to an envelope, never rejects. */
export type BridgeClient = {
  [K in OperationName]: (...args: Parameters<BridgeOperations[K]>) => Promise<Envelope<ReturnType<BridgeOperations[K]>>>;
};

/** What the desktop shell puts on `window.api`: each operation returns a promise of the envelope. */
export type RawBridge = Record<string, ((...args: unknown[]) => Promise<unknown>) | unknown>;

export const BRIDGE_UNAVAILABLE_TEXT = '桥接对象不可用：页面未在桌面程序中运行，无法读取或修改数据';

const ALL_OPERATIONS = {
  echo: 1, get_version: 1, get_app_state: 1, open_database: 1, close_database: 1, open_data_dir: 1,
  open_url: 1, open_component_in_window: 1, destroy_window: 1,
  get_index_trade: 1, get_indexes_trade: 1, get_index_etf_shares: 1, get_indexes_etf_shares: 1,
  download_index_trade: 1, delete_index_trade: 1, get_index_constituent: 1, get_index_list: 1,
  get_industry_constituent: 1,
  get_reverse_repo_rate: 1, get_national_bond: 1, get_realtime_exchange_rate: 1,
  get_holding_industry_statistics: 1, get_watch_list: 1, add_watch_item: 1, update_watch_item: 1,
  delete_watch_item: 1, get_holding_list: 1, add_holding_item: 1, delete_holding_item: 1,
  update_holding_item: 1,
  get_note_list: 1, create_note: 1, update_note: 1, update_note_by_title: 1, get_note_by_title: 1,
  get_note: 1, delete_note: 1,
  add_event: 1, get_event_list: 1, get_event: 1, delete_event: 1, toggle_event_read: 1,
  create_asset_trend: 1, get_asset_trend_history: 1, update_asset_trend: 1, delete_asset_trend: 1,
  update_database: 1, rebuild_database: 1, get_schedule_config: 1, update_schedule_config: 1,
  get_national_bond_strategy: 1,
} satisfies Record<OperationName, 1>;

export const OPERATION_NAMES = Object.keys(ALL_OPERATIONS) as OperationName[];

export function errorEnvelope(text: string): Envelope<never> {
  return { text, data: null, status: 'error' };
}

/** Positional arguments as the bridge takes them: trailing unset ones dropped, inner ones null. */
export function positionalArgs(args: readonly unknown[]): unknown[] {
  let end = args.length;
  while (end > 0 && args[end - 1] === undefined) end--;
  return args.slice(0, end).map((a) => (a === undefined ? null : a));
}

function messageOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message || reason.name;
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/** Accepts the reply as an object or as its JSON text; anything else becomes an error envelope. */
export function normalizeReply(reply: unknown): Envelope {
  let value = reply;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return errorEnvelope(`桥接应答无法解析：${reply as string}`);
    }
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    return errorEnvelope('桥接应答格式无效');
  }
  const { text, data, status } = value as Partial<Envelope>;
  if (status !== 'ok' && status !== 'error') return errorEnvelope('桥接应答格式无效');
  const message = typeof text === 'string' ? text : text == null ? '' : String(text);
  return status === 'ok' ? { text: message, data: data ?? null, status } : errorEnvelope(message);
}

export interface ClientHooks {
  /** Called with the number of calls in flight whenever it changes. */
  onPendingChange?: (pending: number) => void;
  /** Called with every error envelope, after it was built and before the caller sees it. */
  onError?: (operation: OperationName, envelope: Envelope) => void;
}

/** Builds a client over whatever `getBridge` returns at the time of each call. */
export function createClient(getBridge: () => RawBridge | undefined | null, hooks: ClientHooks = {}): BridgeClient {
  let pending = 0;
  const setPending = (delta: number) => {
    pending += delta;
    hooks.onPendingChange?.(pending);
  };

  async function call(operation: OperationName, args: unknown[]): Promise<Envelope> {
    let envelope: Envelope;
    const bridge = getBridge();
    const fn = bridge ? bridge[operation] : undefined;
    if (!bridge) {
      envelope = errorEnvelope(BRIDGE_UNAVAILABLE_TEXT);
    } else if (typeof fn !== 'function') {
      envelope = errorEnvelope(`桥接对象没有操作 ${operation}`);
    } else {
      setPending(1);
      try {
        envelope = normalizeReply(await (fn as (...a: unknown[]) => unknown).apply(bridge, positionalArgs(args)));
      } catch (reason) {
        // Unguarded operations (echo, get_version, open_data_dir, destroy_window) fail the call itself.
        envelope = errorEnvelope(messageOf(reason));
      } finally {
        setPending(-1);
      }
    }
    if (envelope.status === 'error') hooks.onError?.(operation, envelope);
    return envelope;
  }

  const client = {} as Record<string, (...args: unknown[]) => Promise<Envelope>>;
  for (const name of OPERATION_NAMES) client[name] = (...args: unknown[]) => call(name, args);
  return client as unknown as BridgeClient;
}

declare global {
  interface Window {
    api?: RawBridge;
  }
}

export function bridgeAvailable(): boolean {
  return typeof window !== 'undefined' && !!window.api;
}
