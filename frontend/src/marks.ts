// Points of the page's start-up as performance marks (performance.getEntriesByName), which the
// start-up benchmark reads over the DevTools protocol. Each is set once per document.

export const MARK_FIRST_BRIDGE_ANSWER = 'tavrix:first-bridge-answer';
export const MARK_OVERVIEW_FILLED = 'tavrix:overview-filled';

const marked = new Set<string>();

export function markOnce(name: string): void {
  if (marked.has(name)) return;
  marked.add(name);
  performance.mark(name);
}
