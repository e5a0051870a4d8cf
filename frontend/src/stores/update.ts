// Update and rebuild take minutes: their state lives here, outside any page, so that leaving the
// overview and coming back still shows the running job and its outcome.
import { reactive } from 'vue';
import { api } from '@/api';
import { APP_STATE_LAST_DATABASE_UPDATED_TIME } from '@/api/constants';
import type { UpdateReport } from '@/api/types';

export type UpdateKind = 'update' | 'rebuild';

export const updateState = reactive({
  running: null as UpdateKind | null,
  startedAt: 0,
  finishedAt: 0,
  result: null as null | { kind: UpdateKind; ok: boolean; text: string },
  /** The program's report of the run that just failed: per failed step, source and reason. */
  report: null as UpdateReport | null,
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
  updateState.report = null;
  try {
    const env = kind === 'update' ? await api.update_database() : await api.rebuild_database();
    if (env.status === 'error') {
      const report = await api.get_update_report();
      // A report that is not of this failure (none stored) leaves the envelope's text alone.
      if (report.status === 'ok' && report.data && !report.data.成功) updateState.report = report.data;
    }
    updateState.result = { kind, ok: env.status === 'ok', text: env.text };
  } finally {
    updateState.running = null;
    updateState.finishedAt = Date.now();
  }
  await refreshLastUpdated();
}
