import { ref } from 'vue';
import { api } from '@/api';
import type { JournalEvent } from '@/api/types';

/** Unread events, shared by the navigation badge and the overview. */
export const unreadEvents = ref<JournalEvent[]>([]);

/** Refreshes the badge only: the overview and the journal load the same list and show its errors. */
export async function refreshUnread(): Promise<void> {
  const env = await api.get_event_list();
  if (env.status === 'ok') unreadEvents.value = (env.data ?? []).filter((e) => !e.已读标记);
}
