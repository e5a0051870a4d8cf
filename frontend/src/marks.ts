// Points of the page's start-up as performance marks (performance.getEntriesByName), which the
// start-up benchmark reads over the DevTools protocol. Each is set once per document.

export const MARK_FIRST_BRIDGE_ANSWER = 'tavrix:first-bridge-answer';
export const MARK_OVERVIEW_FILLED = 'tavrix:overview-filled';

const marked = new Set<string>();
const waiting = new Map<string, (() => void)[]>();

export function markOnce(name: string): void {
  if (marked.has(name)) return;
  marked.add(name);
  performance.mark(name);
  for (const then of waiting.get(name) ?? []) then();
  waiting.delete(name);
}

/** Resolves once `name` is marked (at once if it already is). */
export function marking(name: string): Promise<void> {
  if (marked.has(name)) return Promise.resolve();
  return new Promise((done) => waiting.set(name, [...(waiting.get(name) ?? []), done]));
}
