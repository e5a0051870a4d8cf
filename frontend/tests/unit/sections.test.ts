import { afterEach, describe, expect, it } from 'vitest';
import { createApp, defineComponent, h, nextTick, type App } from 'vue';
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router';
import ElementPlus from 'element-plus';
import { tabbedSection } from '@/sections';

const view = (text: string) => defineComponent({ render: () => h('p', { class: 'tab-view' }, text) });

let app: App | undefined;
afterEach(() => {
  app?.unmount();
  document.body.innerHTML = '';
});

/** The real page parts: a router over one section, Element Plus tabs, mounted in the document. */
async function mountSection(keepQuery: boolean, at: string): Promise<Router> {
  const routes = [
    ...tabbedSection({
      name: 'sec',
      title: '分区',
      tabs: [
        { name: 'first', label: '第一页', component: view('一') },
        { name: 'second', label: '第二页', component: view('二') },
      ],
      keepQuery,
    }),
    { path: '/:rest(.*)*', component: view('别处') },
  ];
  const router = createRouter({ history: createMemoryHistory(), routes });
  const root = document.createElement('div');
  document.body.append(root);
  app = createApp({ render: () => h(RouterView) }).use(ElementPlus).use(router);
  await router.push(at);
  app.mount(root);
  await router.isReady();
  await nextTick();
  return router;
}

const shown = () => [...document.querySelectorAll('.tab-view')].map((e) => e.textContent);

describe('tabbed sections', () => {
  it.each([
    ['the section path opens its first tab', '/sec', '/sec/first', ['一']],
    ['a tab path opens that tab only', '/sec/second', '/sec/second', ['二']],
    ['an unknown tab is not the section', '/sec/third', '/sec/third', ['别处']],
  ])('%s', async (_case, at, path, views) => {
    const router = await mountSection(false, at);
    expect(router.currentRoute.value.path).toBe(path);
    expect(shown()).toEqual(views);
  });

  it('names the tabs for tests and shows the section title', async () => {
    const router = await mountSection(false, '/sec');
    const tabs = document.querySelector('[data-testid="sec-tabs"]');
    expect([...tabs!.querySelectorAll('.el-tabs__item')].map((e) => e.textContent)).toEqual(['第一页', '第二页']);
    expect(router.currentRoute.value.meta.title).toBe('分区');
  });

  it.each([
    [false, {}],
    [true, { code: '000300' }],
  ])('choosing a tab navigates to it (query kept: %s)', async (keepQuery, query) => {
    const router = await mountSection(keepQuery, '/sec/first?code=000300');
    const second = [...document.querySelectorAll<HTMLElement>('.el-tabs__item')].find((e) => e.textContent === '第二页');
    second!.click();
    await new Promise((r) => setTimeout(r));
    await nextTick();
    expect(router.currentRoute.value.path).toBe('/sec/second');
    expect(router.currentRoute.value.query).toEqual(query);
    expect(shown()).toEqual(['二']);
  });
});
