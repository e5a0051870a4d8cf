// The index a view shows lives in its address (?code=, ?codes=): links open a view on an index,
// and the view writes back what the user picked, so the address can be shared or opened in a
// secondary window.
import { ref, watch, type Ref } from 'vue';
import { useRoute, useRouter } from 'vue-router';

export interface RouteQueryValue {
  /** The value in view: the address's, else the fallback. */
  value: Ref<string>;
  /** Writes the value in view into the address (call it when loading). */
  record: () => void;
}

/**
 * The query parameter `name` of the current route as the view's value. When the address
 * changes to another value (a link, a typed address, the history), the value follows and
 * `reload` runs: the view never keeps showing the previous index.
 */
export function useRouteQuery(name: string, fallback: string, reload: () => unknown): RouteQueryValue {
  const route = useRoute();
  const router = useRouter();
  const read = () => (typeof route.query[name] === 'string' ? (route.query[name] as string) : '');
  const value = ref(read() || fallback);
  watch(read, (next) => {
    if (next && next !== value.value) {
      value.value = next;
      void reload();
    }
  });
  function record() {
    if (value.value && read() !== value.value) void router.replace({ query: { ...route.query, [name]: value.value } });
  }
  return { value, record };
}
