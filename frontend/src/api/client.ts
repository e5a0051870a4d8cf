import type { Envelope } from './types';
import { OPERATION_NAMES, type BridgeOperations, type OperationName } from './operations';

export { OPERATION_NAMES, type BridgeOperations, type OperationName } from './operations';

/** The typed client: `api.<operation>(...)` always resolves to an envelope, never rejects. */
export type BridgeClient = {
  [K in OperationName]: (...args: Parameters<BridgeOperations[K]>) => Promise<Envelope<ReturnType<BridgeOperations[K]>>>;
};

/** What the desktop shell puts on `window.api`: each operation returns a promise of the envelope. */
export type RawBridge = Record<string, ((...args: unknown[]) => Promise<unknown>) | unknown>;

export const BRIDGE_UNAVAILABLE_TEXT = '桥接对象不可用：页面未在桌面程序中运行，无法读取或修改数据';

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
  /** Called with every envelope a call of the bridge gave (not with those built without one). */
  onReply?: (operation: OperationName, envelope: Envelope) => void;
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
        // Unguarded operations (echo, get_version, destroy_window) fail the call itself.
        envelope = errorEnvelope(messageOf(reason));
      } finally {
        setPending(-1);
      }
      hooks.onReply?.(operation, envelope);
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
