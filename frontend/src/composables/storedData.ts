// What is stored of each index on a page of the index list: a row offers the actions that read
// stored data (its constituents, its ETF shares, deleting its history) only when there is some.
import { shallowRef } from 'vue';
import { api } from '@/api';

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
    // Counts only: reading the data itself to learn whether it exists costs seconds.
    const env = await api.get_index_data_status([...codes]);
    if (call !== latest) return;
    const found = env.status === 'ok' ? (env.data ?? []) : [];
    stored.value = Object.fromEntries(
      found.map((s) => [s.代码, { history: s.行情行数 > 0, constituents: s.成分股日期 != null, etfShares: s.ETF份额天数 > 0 }]),
    );
  }

  return { stored, check };
}
