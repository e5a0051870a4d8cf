// What is stored of each index on a page of the index list: a row offers the actions that read
// stored data (its constituents, its ETF shares, deleting its history) only when there is some.
import { shallowRef } from 'vue';
import { api } from '@/api';
import { DEFAULT_START_DATE } from '@/api/constants';
import { columnsOf } from '@/shaping/dataset';

export interface StoredData {
  history: boolean;
  constituents: boolean;
  etfShares: boolean;
}

export function useStoredData() {
  /** By index code; a code not (yet) checked has no entry. */
  const stored = shallowRef<Record<string, StoredData>>({});
  let latest = 0;

  /** Looks `codes` up; an answer overtaken by a later call is dropped. */
  async function check(codes: readonly string[]): Promise<void> {
    const call = ++latest;
    if (codes.length === 0) {
      stored.value = {};
      return;
    }
    // Both multi-index reads answer one column per index with rows, and an error when none has.
    const [trade, shares, ...constituents] = await Promise.all([
      api.get_indexes_trade([...codes], '收盘价', DEFAULT_START_DATE),
      api.get_indexes_etf_shares([...codes], DEFAULT_START_DATE),
      ...codes.map((c) => api.get_index_constituent(c)),
    ]);
    if (call !== latest) return;
    const traded = new Set(trade.status === 'ok' ? columnsOf(trade.data) : []);
    const withShares = new Set(shares.status === 'ok' ? columnsOf(shares.data) : []);
    stored.value = Object.fromEntries(
      codes.map((c, i) => [
        c,
        { history: traded.has(c), constituents: constituents[i].status === 'ok', etfShares: withShares.has(`${c}_场内基金份额`) },
      ]),
    );
  }

  return { stored, check };
}
