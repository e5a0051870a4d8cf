import { afterEach, describe, expect, it } from 'vitest';
import { createApp, h, nextTick, ref, type App } from 'vue';
import ElementPlus from 'element-plus';
import DateRange from '@/components/DateRange.vue';
import { chinaToday, toYmd, ymdBefore } from '@/shaping/dates';

let app: App | undefined;
afterEach(() => {
  app?.unmount();
  document.body.innerHTML = '';
});

/** The range picker in the document, over a range the test reads back. */
function mountRange(start: [string, string]) {
  const range = ref<[string, string]>(start);
  const root = document.createElement('div');
  document.body.append(root);
  app = createApp({ render: () => h(DateRange, { modelValue: range.value, 'onUpdate:modelValue': (v: [string, string]) => (range.value = v) }) }).use(ElementPlus);
  app.mount(root);
  return range;
}

const settle = async () => {
  await new Promise((r) => setTimeout(r));
  await nextTick();
};
const panel = () => document.querySelector('.el-date-range-picker');
const inputs = () => [...document.querySelectorAll<HTMLInputElement>('.date-range input')];

describe('the date range picker', () => {
  it('draws its calendar panel only once opened, and keeps it', async () => {
    mountRange(['20240101', '20241231']);
    await settle();
    expect(inputs().map((i) => i.value)).toEqual(['2024-01-01', '2024-12-31']);
    expect(panel()).toBeNull();

    document.querySelector<HTMLElement>('.date-range .el-range-editor')!.click();
    await settle();
    expect(panel()).not.toBeNull();
    // The months of the range are the ones shown.
    expect(panel()!.querySelector('.el-date-range-picker__header')?.textContent).toContain('2024');

    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    await settle();
    expect(panel()).not.toBeNull();
  });

  it.each([
    ['近1年', 1],
    ['全部', 0],
  ])('the shortcut %s picks its range', async (shortcut, years) => {
    const range = mountRange(['20240101', '20241231']);
    document.querySelector<HTMLElement>('.date-range .el-range-editor')!.click();
    await settle();
    const button = [...document.querySelectorAll<HTMLElement>('.el-picker-panel__shortcut')].find((b) => b.textContent === shortcut);
    button!.click();
    await settle();
    expect(range.value).toEqual([years ? ymdBefore(chinaToday(), { years }) : '19901201', toYmd(chinaToday())]);
  });
});
