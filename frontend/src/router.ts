import { defineAsyncComponent, type Component } from 'vue';
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router';
import OverviewView from '@/views/OverviewView.vue';
import { tabbedSection } from '@/sections';

// The overview is in the page's first script; every other view is a chunk of its own, loaded on
// its first visit or, once the first screen is filled, ahead of it (`preloadViews`).
const loaders: (() => Promise<unknown>)[] = [];
function view(load: () => Promise<{ default: Component }>) {
  loaders.push(load);
  return load;
}
/** A tab's view: the tabs are shown at once, the view when its code is there. */
const tabView = (load: () => Promise<{ default: Component }>) => defineAsyncComponent(view(load));

const NotesView = view(() => import('@/views/NotesView.vue'));

// Hash routes: the same path works whether the page comes from file://…/dist/index.html or from the
// development server, and a secondary window opens a page by appending e.g. "#/notes" to either.
const routes: RouteRecordRaw[] = [
  { path: '/', name: 'overview', component: OverviewView, meta: { title: '概览' } },
  ...tabbedSection({
    name: 'indexes',
    title: '指数',
    tabs: [
      { name: 'search', label: '指数列表', component: tabView(() => import('@/views/indexes/IndexSearch.vue')) },
      { name: 'history', label: '历史行情', component: tabView(() => import('@/views/indexes/IndexHistory.vue')) },
      { name: 'compare', label: '多指数对比', component: tabView(() => import('@/views/indexes/IndexCompare.vue')) },
      { name: 'constituents', label: '成分股', component: tabView(() => import('@/views/indexes/IndexConstituents.vue')) },
      { name: 'etf', label: 'ETF份额', component: tabView(() => import('@/views/indexes/IndexEtf.vue')) },
    ],
    // The index views share ?code= and ?codes=: the index in view stays when the tab changes.
    keepQuery: true,
  }),
  ...tabbedSection({
    name: 'macro',
    title: '宏观',
    tabs: [
      { name: 'yields', label: '中美国债收益率', component: tabView(() => import('@/views/macro/MacroYields.vue')) },
      { name: 'strategy', label: '30年国债与策略线', component: tabView(() => import('@/views/macro/MacroStrategy.vue')) },
      { name: 'repo', label: '逆回购操作', component: tabView(() => import('@/views/macro/MacroRepo.vue')) },
      { name: 'fx', label: '汇率', component: tabView(() => import('@/views/macro/MacroFx.vue')) },
    ],
  }),
  ...tabbedSection({
    name: 'portfolio',
    title: '自选与持仓',
    tabs: [
      { name: 'holdings', label: '持仓', component: tabView(() => import('@/views/portfolio/HoldingList.vue')) },
      { name: 'lookthrough', label: '持仓穿透', component: tabView(() => import('@/views/portfolio/LookThrough.vue')) },
      { name: 'watch', label: '关注列表', component: tabView(() => import('@/views/portfolio/WatchList.vue')) },
    ],
  }),
  { path: '/notes', name: 'notes', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/new', name: 'note-new', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/:id(\\d+)', name: 'note', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/builtin/:key', name: 'note-builtin', component: NotesView, meta: { title: '笔记' } },
  ...tabbedSection({
    name: 'journal',
    title: '事件日志',
    tabs: [
      { name: 'events', label: '事件', component: tabView(() => import('@/views/journal/EventJournal.vue')) },
      { name: 'snapshots', label: '资产快照', component: tabView(() => import('@/views/journal/AssetSnapshots.vue')) },
    ],
  }),
  ...tabbedSection({
    name: 'analytics',
    title: '分析',
    tabs: [
      { name: 'risk', label: '指数风险收益', component: tabView(() => import('@/views/analytics/IndexRiskTable.vue')) },
      { name: 'correlation', label: '指数相关性', component: tabView(() => import('@/views/analytics/IndexCorrelationView.vue')) },
      { name: 'portfolio', label: '组合与基准', component: tabView(() => import('@/views/analytics/PortfolioVsBenchmark.vue')) },
      { name: 'flows', label: 'ETF资金流向', component: tabView(() => import('@/views/analytics/EtfFlowsView.vue')) },
      { name: 'exposure', label: '个股敞口与重叠', component: tabView(() => import('@/views/analytics/StockExposureView.vue')) },
      { name: 'drift', label: '行业权重变化', component: tabView(() => import('@/views/analytics/IndustryDriftView.vue')) },
      { name: 'premium', label: '股权风险溢价', component: tabView(() => import('@/views/analytics/EquityRiskPremiumView.vue')) },
    ],
  }),
  { path: '/settings', name: 'settings', component: view(() => import('@/views/SettingsView.vue')), meta: { title: '设置' } },
  { path: '/:rest(.*)*', redirect: '/' },
];

export const router = createRouter({ history: createWebHashHistory(), routes });

// The window opens on the view it was closed on: the page's storage keeps the last route.
const LAST_VIEW_KEY = 'tavrix.lastView';
router.afterEach((to) => {
  try {
    localStorage.setItem(LAST_VIEW_KEY, to.fullPath);
  } catch {
    // Storage refused: the window opens on the overview next time.
  }
});

/** The route the window showed last; null when none is kept. */
export function lastView(): string | null {
  try {
    return localStorage.getItem(LAST_VIEW_KEY);
  } catch {
    return null;
  }
}

/**
 * Loads the code of every view not yet shown, one after another while the page is idle: the
 * first visit of a view then waits for its data alone.
 */
export async function preloadViews(): Promise<void> {
  const idle = () => new Promise<void>((done) => (window.requestIdleCallback ? window.requestIdleCallback(() => done(), { timeout: 1000 }) : setTimeout(done, 0)));
  for (const load of loaders) {
    await idle();
    await load().catch(() => undefined);
  }
}
