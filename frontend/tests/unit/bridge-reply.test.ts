import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

// window.api as the desktop shell puts it on the page (desktop/scripts/api_main_world.js), here
// with the private world's side played by the test: a call is answered by the address of its
// reply, which the page reads with a request.

type Cells = null | { same: unknown } | unknown[];
type Table = { at: (string | number)[]; rows: number; first: unknown[]; cells: Cells[] };
/** A packed reply laid out as the shell writes it: "TVPK", the head's length, the head, zero
 *  bytes up to a multiple of 8, a block of doubles per number column (cells null) of each table
 *  in turn. */
function packed(head: { text: string; status: string; data: unknown; tables: Table[] }, blocks: number[][]) {
  const json = new TextEncoder().encode(JSON.stringify(head));
  const start = Math.ceil((8 + json.length) / 8) * 8;
  const buffer = new ArrayBuffer(start + blocks.reduce((n, b) => n + b.length * 8, 0));
  const bytes = new Uint8Array(buffer);
  bytes.set(new TextEncoder().encode('TVPK'));
  new DataView(buffer).setUint32(4, json.length, true);
  bytes.set(json, 8);
  let at = start;
  for (const b of blocks) {
    new Float64Array(buffer, at, b.length).set(b);
    at += b.length * 8;
  }
  return buffer;
}

const served = new Map<string, ArrayBuffer>();
class ReplyRequest {
  url = '';
  responseType = '';
  response: ArrayBuffer | null = null;
  responseText = '';
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  open(_method: string, url: string) {
    this.url = url;
  }
  send() {
    const body = served.get(this.url);
    served.delete(this.url);
    setTimeout(() => {
      if (body) {
        // As a request does: the bytes for an array buffer, else their text.
        if (this.responseType === 'arraybuffer') this.response = body;
        else this.responseText = new TextDecoder().decode(body);
        this.onload?.();
      } else {
        this.onerror?.();
      }
    });
  }
}

type Api = Record<string, (...args: unknown[]) => Promise<unknown>>;
let api: Api;

/** Calls window.api (get_index_trade), answering it with `body` read from a reply address (of
 *  a packed reply, or of JSON text). */
function callAnsweredWith(body: ArrayBuffer, packedReply = true) {
  const heard = (event: Event) => {
    const { id } = JSON.parse((event as CustomEvent<string>).detail);
    const at = `tavrix-reply:${id}${packedReply ? '#packed' : ''}`;
    served.set(at, body);
    document.dispatchEvent(new CustomEvent('tavrix-bridge-reply', { detail: { id, ok: true, at } }));
  };
  document.addEventListener('tavrix-bridge-call', heard, { once: true });
  return api.get_index_trade('000300', '19901201');
}

beforeAll(() => {
  (window as unknown as { XMLHttpRequest: unknown }).XMLHttpRequest = ReplyRequest;
  const script = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../../desktop/scripts/api_main_world.js'), 'utf8');
  new Function(script)();
  api = (window as unknown as { api: Api }).api;
});

describe('window.api reading a large reply', () => {
  it('builds from a packed table the value its JSON text parses to', async () => {
    const rows = 3;
    const body = packed(
      {
        text: '沪深300',
        status: 'ok',
        data: null,
        tables: [
          {
            at: [],
            rows,
            first: ['日期', '指数代码', '收盘价', '备注', '成交量'],
            cells: [['20240102', '20240103', null], { same: '000300' }, null, ['甲', 1.5, null], null],
          },
        ],
      },
      [
        [3386.35, NaN, -0],
        [9007199254740992, 0, 12],
      ],
    );
    const expected = {
      text: '沪深300',
      data: [
        ['日期', '指数代码', '收盘价', '备注', '成交量'],
        ['20240102', '000300', 3386.35, '甲', 9007199254740992],
        ['20240103', '000300', null, 1.5, 0],
        [null, '000300', -0, null, 12],
      ],
      status: 'ok',
    };
    const got = await callAnsweredWith(body);
    expect(got).toEqual(expected);
    expect(JSON.stringify(got)).toBe(JSON.stringify(expected));
    expect(Object.is((got as typeof expected).data[3][2], -0)).toBe(true);
  });

  it('puts each table packed inside the data in its place', async () => {
    const table = (first: string, blocks: number) => ({ at: [] as (string | number)[], rows: 2, first: [first, '值'], cells: [['a', 'b'], ...Array(blocks).fill(null)] });
    const body = packed(
      {
        text: '',
        status: 'ok',
        data: [{ 代码: '000300', 序列: null, 区间: [1, 2] }, { 代码: '000905', 序列: null }],
        tables: [
          { ...table('日期', 1), at: [0, '序列'] },
          { ...table('天', 1), at: [1, '序列'] },
        ],
      },
      [
        [1.5, NaN],
        [-2, 3],
      ],
    );
    expect(await callAnsweredWith(body)).toEqual({
      text: '',
      data: [
        { 代码: '000300', 序列: [['日期', '值'], ['a', 1.5], ['b', null]], 区间: [1, 2] },
        { 代码: '000905', 序列: [['天', '值'], ['a', -2], ['b', 3]] },
      ],
      status: 'ok',
    });
  });

  it('parses a reply of JSON text, and fails a call whose reply cannot be read', async () => {
    const text = new TextEncoder().encode('{"text":"","data":[["日期"],["20240102"]],"status":"ok"}');
    expect(await callAnsweredWith(text.buffer, false)).toEqual({ text: '', data: [['日期'], ['20240102']], status: 'ok' });
    await expect(callAnsweredWith(new TextEncoder().encode('TVPK').buffer)).rejects.toThrow('桥接应答无法读取');
  });
});
