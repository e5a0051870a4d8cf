// The watched indexes' valuations (get_watch_valuation), by code, for the views that show them
// beside other data: the watch list and the overview.
import { computed } from 'vue';
import { api } from '@/api';
import type { WatchValuation } from '@/api/types';
import { useQuery } from '@/composables/query';
import { valuationCell, type ValuationCell } from '@/shaping/valuation';

export function useWatchValuation() {
  const { result, loading, load } = useQuery(api.get_watch_valuation);
  const list = computed<WatchValuation[]>(() => (result.value?.status === 'ok' ? (result.value.data ?? []) : []));
  const cells = computed(() => new Map<string, ValuationCell[]>(list.value.map((w) => [w.代码, w.估值.map(valuationCell)])));
  return { result, loading, load, list, cells };
}

export type WatchValuationQuery = ReturnType<typeof useWatchValuation>;
