import { describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE_TEXT, createClient, type RawBridge } from '@/api/client';

function recordingBridge(reply: (op: string, args: unknown[]) => unknown) {
  const calls: { op: string; args: unknown[] }[] = [];
  const bridge = new Proxy({} as RawBridge, {
    get: (_t, op: string) => (...args: unknown[]) => {
      calls.push({ op, args });
      return reply(op, args);
    },
  });
  return { bridge, calls };
}

describe('bridge client', () => {
  it('passes arguments by position, leaving out trailing unset ones', async () => {
    const { bridge, calls } = recordingBridge(() => Promise.resolve({ text: '', data: [], status: 'ok' }));
    const api = createClient(() => bridge);
    await api.get_index_trade('000300', '20240101');
    await api.get_index_list(undefined, '沪深');
    await api.add_holding_item(null, '现金', '现金', undefined, undefined, undefined, 10.5);
    await api.update_schedule_config(false, []);
    expect(calls).toEqual([
      { op: 'get_index_trade', args: ['000300', '20240101'] },
      { op: 'get_index_list', args: [null, '沪深'] },
      { op: 'add_holding_item', args: [null, '现金', '现金', null, null, null, 10.5] },
      { op: 'update_schedule_config', args: [false, []] },
    ]);
  });

  it.each([
    ['a success envelope', { text: '添加成功', data: { ID: 1 }, status: 'ok' }, { text: '添加成功', data: { ID: 1 }, status: 'ok' }],
    ['an error envelope, data dropped', { text: '持仓列表为空', data: [1], status: 'error' }, { text: '持仓列表为空', data: null, status: 'error' }],
    ['an envelope sent as JSON text', '{"text":"","data":"0.0.0","status":"ok"}', { text: '', data: '0.0.0', status: 'ok' }],
    ['text that is not JSON', 'oops', { text: '桥接应答无法解析：oops', data: null, status: 'error' }],
    ['an object without a status', { text: 'x', data: 1 }, { text: '桥接应答格式无效', data: null, status: 'error' }],
    ['nothing at all', undefined, { text: '桥接应答格式无效', data: null, status: 'error' }],
  ])('turns %s into an envelope', async (_name, reply, expected) => {
    const { bridge } = recordingBridge(() => Promise.resolve(reply));
    expect(await createClient(() => bridge).get_holding_list()).toEqual(expected);
  });

  it('turns a failed call (unguarded operations) into an error envelope with its message', async () => {
    const { bridge } = recordingBridge(() => Promise.reject(new Error('目录不存在: /nowhere')));
    const onError = vi.fn();
    const env = await createClient(() => bridge, { onError }).open_data_dir();
    expect(env).toEqual({ text: '目录不存在: /nowhere', data: null, status: 'error' });
    expect(onError).toHaveBeenCalledWith('open_data_dir', env);
  });

  it('answers an error envelope when there is no bridge or no such operation', async () => {
    expect(await createClient(() => undefined).get_version()).toEqual({ text: BRIDGE_UNAVAILABLE_TEXT, data: null, status: 'error' });
    const partial = { echo: () => Promise.resolve({ text: 'x', data: null, status: 'ok' }) } as RawBridge;
    expect((await createClient(() => partial).get_version()).text).toBe('桥接对象没有操作 get_version');
  });

  it('reports how many calls are in flight', async () => {
    let release!: () => void;
    const { bridge } = recordingBridge(() => new Promise((r) => (release = () => r({ text: '', data: null, status: 'ok' }))));
    const seen: number[] = [];
    const api = createClient(() => bridge, { onPendingChange: (n) => seen.push(n) });
    const call = api.update_database();
    expect(seen).toEqual([1]);
    release();
    await call;
    expect(seen).toEqual([1, 0]);
  });
});
