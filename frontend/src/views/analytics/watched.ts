// The indexes the analytics open on: the watched ones, which the updates keep current.
import { api } from '@/api';

/** Codes of the watch list's 指数 entries, in its order; empty when none (or on an error). */
export async function watchedIndexCodes(): Promise<string[]> {
  const env = await api.get_watch_list();
  return (env.data ?? []).filter((w) => w.资产类型 === '指数').map((w) => w.代码);
}
