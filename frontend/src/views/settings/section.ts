// What the Settings sections do alike: read their state when shown, and keep their controls
// disabled while a change is on its way.
import { onMounted, ref, type Ref } from 'vue';
import type { Envelope } from '@/api/types';
import { useQuery } from '@/composables/query';
import './section.css';

export function useSettingsSection<T>(read: () => Promise<Envelope<T>>) {
  const { result: loaded, load } = useQuery(read);
  /** The state as last read or saved; null until read. */
  const state = ref(null) as Ref<T | null>;
  const busy = ref(false);

  async function refresh() {
    const env = await load();
    if (env.status === 'ok') state.value = env.data;
  }

  /** Runs `work` with the section's controls disabled. */
  async function whileBusy<R>(work: () => Promise<R>): Promise<R> {
    busy.value = true;
    try {
      return await work();
    } finally {
      busy.value = false;
    }
  }

  onMounted(refresh);
  return { loaded, state, busy, refresh, whileBusy };
}
