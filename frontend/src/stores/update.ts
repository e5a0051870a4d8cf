// Update and rebuild take minutes: their state lives here, outside any page, so that leaving the
// overview and coming back still shows the running job and its outcome.
import { reactive } from 'vue';
import { api } from '@/api';
import { APP_STATE_LAST_DATABASE_UPDATED_TIME } from '@/api/constants';

export type UpdateKind = 'update' | 'rebuild';

export const updateState = reactive({
  running: null as UpdateKind | null,
  startedAt: 0,
  finishedAt: 0,
  result: null as null | { kind: UpdateKind; ok: boolean; text: string },
  lastUpdated: null as string | null,
  lastUpdatedError: '',
});

export async function refreshLastUpdated(): Promise<void> {
  const env = await api.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME);
  updateState.lastUpdated = env.status === 'ok' ? env.data : null;
  updateState.lastUpdatedError = env.status === 'error' ? env.text : '';
}

export async function runUpdate(kind: UpdateKind): Promise<void> {
  if (updateState.running) return;
  updateState.running = kind;
  updateState.startedAt = Date.now();
  updateState.result = null;
  try {
    const env = kind === 'update' ? await api.update_database() : await api.rebuild_database();
    updateState.result = { kind, ok: env.status === 'ok', text: env.text };
  } finally {
    updateState.running = null;
    updateState.finishedAt = Date.now();
  }
  await refreshLastUpdated();
}
