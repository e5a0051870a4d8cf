// Long lists are shown a page at a time: a table renders only the rows of its page, so that a
// journal of hundreds of events or 300 constituents draws as fast as a short list.
import { computed, ref, watch, type ComputedRef, type Ref } from 'vue';

export const PAGE_SIZE = 20;

export interface Paged<T> {
  /** The page shown, from 1 (bind to the pager's `current-page`). */
  page: Ref<number>;
  pageSize: number;
  /** The rows of the page shown. */
  pageRows: ComputedRef<T[]>;
  /** The position in the whole list of the `index`th row of the page, from 1. */
  rank: (index: number) => number;
}

/**
 *   const { page, pageSize, pageRows } = usePaged(rows);
 *   <el-table :data="pageRows"> … <el-pagination v-if="rows.length > pageSize" v-model:current-page="page" :page-size="pageSize" :total="rows.length" />
 *
 * When the list changes to one without the page shown (a filter, a shorter reply), the last page
 * that exists is shown.
 */
export function usePaged<T>(rows: Ref<readonly T[]> | ComputedRef<readonly T[]>, pageSize = PAGE_SIZE): Paged<T> {
  const page = ref(1);
  const pages = computed(() => Math.max(1, Math.ceil(rows.value.length / pageSize)));
  watch(pages, (n) => {
    if (page.value > n) page.value = n;
  });
  const pageRows = computed(() => rows.value.slice((page.value - 1) * pageSize, page.value * pageSize));
  return { page, pageSize, pageRows, rank: (index) => (page.value - 1) * pageSize + index + 1 };
}
