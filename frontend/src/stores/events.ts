import { ref } from 'vue';
import { api } from '@/api';
import type { JournalEvent } from '@/api/types';

/** Unread events, shared by the navigation badge and the overview. */
export const unreadEvents = ref<JournalEvent[]>([]);

/** The badge from a list of events just read (the overview's own, so that it asks once). */
export function showUnread(events: readonly JournalEvent[]): void {
  unreadEvents.value = events.filter((e) => !e.已读标记);
}

let refreshing: Promise<void> | null = null;

/**
 * Refreshes the badge only: the overview and the journal load the same list and show its errors.
 * Calls made while one is on its way share its answer.
 */
export function refreshUnread(): Promise<void> {
  refreshing ??= api
    .get_event_list()
    .then((env) => {
      if (env.status === 'ok') showUnread(env.data ?? []);
    })
    .finally(() => (refreshing = null));
  return refreshing;
}
