import { describe, expect, it } from 'vitest';
import { nextTick, ref } from 'vue';
import { usePaged } from '@/composables/paged';

const list = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

describe('usePaged', () => {
  it.each([
    ['the first page', 45, 1, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 1],
    ['a middle page', 45, 3, [21, 22, 23, 24, 25, 26, 27, 28, 29, 30], 21],
    ['the short last page', 45, 5, [41, 42, 43, 44, 45], 41],
    ['an empty list', 0, 1, [], 1],
  ])('shows %s', (_case, length, page, rows, firstRank) => {
    const p = usePaged(ref(list(length)), 10);
    p.page.value = page;
    expect(p.pageRows.value).toEqual(rows);
    expect(p.rank(0)).toBe(firstRank);
  });

  it('moves to the last page that exists when the list shrinks, and follows the list', async () => {
    const rows = ref(list(45));
    const p = usePaged(rows, 10);
    p.page.value = 5;
    rows.value = list(12);
    await nextTick();
    expect([p.page.value, p.pageRows.value]).toEqual([2, [11, 12]]);
    rows.value = [];
    await nextTick();
    expect([p.page.value, p.pageRows.value]).toEqual([1, []]);
  });
});
