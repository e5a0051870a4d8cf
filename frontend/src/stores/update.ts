// Update and rebuild take minutes: their state lives here, outside any page, so that leaving the
// overview and coming back still shows the running job and its outcome.
import { reactive } from 'vue';
import { api } from '@/api';
import { APP_STATE_LAST_DATABASE_UPDATED_TIME } from '@/api/constants';
import type { TrackingFundProgress, UpdateProgress, UpdateReport, ValuationProgress } from '@/api/types';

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
  /** The latest progress the program pushed for the running job; null before its first. */
  progress: null as UpdateProgress | null,
  /** A cancel was asked for and the run has not ended yet. */
  cancelling: false,
  /** Whether lastUpdated has been read once: until then nobody can tell a fresh database. */
  lastUpdatedKnown: false,
  /** The latest progress of the background tracking-fund refresh; null before its first. */
  fundProgress: null as TrackingFundProgress | null,
  /** The latest progress of the background valuation run; null before its first. */
  valuationProgress: null as ValuationProgress | null,
});

/**
 * The database has never been updated: its views have nothing to show yet, and a load that
 * fails says so instead of showing an error (see NoDataYet.vue). False until known.
 */
export function neverUpdated(): boolean {
  return updateState.lastUpdatedKnown && !updateState.lastUpdated && !updateState.lastUpdatedError;
}

let refreshingLastUpdated: Promise<void> | null = null;

/** Calls made while one is on its way (the shell and the overview at start) share its answer. */
export function refreshLastUpdated(): Promise<void> {
  refreshingLastUpdated ??= api
    .get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME)
    .then((env) => {
      updateState.lastUpdated = env.status === 'ok' ? env.data : null;
      updateState.lastUpdatedError = env.status === 'error' ? env.text : '';
      updateState.lastUpdatedKnown = true;
    })
    .finally(() => (refreshingLastUpdated = null));
  return refreshingLastUpdated;
}

// The program pushes progress as a DOM event (no polling); runs started elsewhere (the schedule,
// the command line beside the window) are shown too while this page runs none of its own.
document.addEventListener('tavrix-update-progress', (event) => {
  try {
    const pushed = JSON.parse((event as CustomEvent<string>).detail) as
      | UpdateProgress
      | TrackingFundProgress
      | ValuationProgress;
    if (pushed.类型 === '跟踪基金') updateState.fundProgress = pushed;
    else if (pushed.类型 === '估值') updateState.valuationProgress = pushed;
    else updateState.progress = pushed;
  } catch {
    // Not ours.
  }
});

/** Asks the program to stop the running update at its next safe point. */
export async function cancelUpdate(): Promise<void> {
  updateState.cancelling = true;
  const env = await api.cancel_update();
  if (env.status === 'error') updateState.cancelling = false;
}

/** Progress as words: 第 2/7 步：指数历史行情 · 3/10 000300 · 预计还需 00:20. */
export function progressText(p: UpdateProgress | null): string {
  if (!p || p.状态 !== '进行中') return '';
  if (p.步骤 === 0) return '正在开始…';
  const mmss = (s: number) => `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
  const parts = [`第 ${p.步骤}/${p.步骤数} 步：${p.步骤名称}`];
  if (p.项目数 > 0) parts.push(`${p.项目}/${p.项目数} ${p.指数}`);
  if (p.预计剩余秒数 != null) parts.push(`本步预计还需 ${mmss(p.预计剩余秒数)}`);
  return parts.join(' · ');
}

/** Whole minutes, rounded up: an estimate is not worth seconds. */
function minutesUp(seconds: number): number {
  return Math.max(1, Math.ceil(seconds / 60));
}

/**
 * The background tracking-fund refresh as words: 跟踪基金后台更新 · 基金份额 3/12 510300 ·
 * 预计剩余约 5 分钟; empty when none runs. The countdown to the next request is apart
 * (fundCountdown), as it changes every second.
 */
export function fundProgressText(p: TrackingFundProgress | null): string {
  if (!p || p.状态 !== '进行中') return '';
  const parts = ['跟踪基金后台更新'];
  if (p.项目数 > 0) parts.push(`${p.阶段} ${p.项目}/${p.项目数} ${p.基金}`);
  if (p.预计剩余秒数 != null) parts.push(`预计剩余约 ${minutesUp(p.预计剩余秒数)} 分钟`);
  return parts.join(' · ');
}

/**
 * The background valuation run as words: 估值更新：中证指数历史 · 3/12 000300 while it runs, its
 * result after a failure (which sources failed, and for which index); empty otherwise.
 */
export function valuationProgressText(p: ValuationProgress | null): string {
  if (p?.状态 === '失败') return p.结果;
  if (!p || p.状态 !== '进行中') return '';
  return p.项目数 > 0 ? `${p.阶段} · ${p.项目}/${p.项目数} ${p.指数}`.trim() : p.阶段 || '估值更新：正在开始';
}

/** "下一次请求 18 秒后" while the refresh pauses, counted from the pushed time to `now`. */
export function fundCountdown(p: TrackingFundProgress | null, now: number): string {
  if (!p || p.状态 !== '进行中' || p.下一次请求时间 == null) return '';
  return `下一次请求 ${Math.max(0, Math.ceil((p.下一次请求时间 - now) / 1000))} 秒后`;
}

export async function runUpdate(kind: UpdateKind): Promise<void> {
  if (updateState.running) return;
  updateState.running = kind;
  updateState.startedAt = Date.now();
  updateState.result = null;
  updateState.report = null;
  updateState.progress = null;
  updateState.cancelling = false;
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
    updateState.cancelling = false;
    updateState.finishedAt = Date.now();
  }
  await refreshLastUpdated();
}
