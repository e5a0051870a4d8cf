// A query's reply and whether it is on its way: what every view that shows bridge data keeps.
import { ref, shallowRef, type Ref, type ShallowRef } from 'vue';

export interface Query<R> {
  /** The reply of the latest finished call; null until the first one finishes. */
  result: ShallowRef<R | null>;
  /** True while the latest call is on its way (bind it to the query button's `:loading`). */
  loading: Ref<boolean>;
  /** Calls `run` and resolves to its reply; takes no arguments (an event passed to it is ignored). */
  load: () => Promise<R>;
}

/**
 * Wraps a bridge call (or any function resolving to a reply) for a view:
 *
 *   const { result, loading, load } = useQuery(() => api.get_national_bond(range.value[0], range.value[1]));
 *   onMounted(load);
 *   <EnvelopeAlert :envelope="result" … />  <el-button :loading="loading" @click="load">
 *
 * `run` reads the view's inputs itself, so `load` can be a click handler as it is. A reply that
 * arrives after a later call was made is dropped: a slow answer to an old question never replaces
 * the answer to the new one. The reply is replaced whole, never changed in place (hence a shallow
 * ref: large datasets are not made deeply reactive). When `run` throws, `result` keeps its value
 * and `load` rejects.
 */
export function useQuery<R>(run: () => Promise<R>): Query<R> {
  const result = shallowRef<R | null>(null);
  const loading = ref(false);
  let latest = 0;

  async function load(): Promise<R> {
    const call = ++latest;
    loading.value = true;
    try {
      const reply = await run();
      if (call === latest) result.value = reply;
      return reply;
    } finally {
      if (call === latest) loading.value = false;
    }
  }

  return { result, loading, load };
}
