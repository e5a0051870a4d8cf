// Whether a CSS media query matches, as a reactive value (the layout changes with the window).
import { onBeforeUnmount, ref, type Ref } from 'vue';

export function useMedia(query: string): Ref<boolean> {
  const list = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(query) : null;
  const matches = ref(list?.matches ?? false);
  const changed = (e: MediaQueryListEvent) => (matches.value = e.matches);
  list?.addEventListener('change', changed);
  onBeforeUnmount(() => list?.removeEventListener('change', changed));
  return matches;
}
