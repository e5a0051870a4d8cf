import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router';
import OverviewView from '@/views/OverviewView.vue';
import NotesView from '@/views/NotesView.vue';
import SettingsView from '@/views/SettingsView.vue';
import { tabbedSection } from '@/sections';
import IndexSearch from '@/views/indexes/IndexSearch.vue';
import IndexHistory from '@/views/indexes/IndexHistory.vue';
import IndexCompare from '@/views/indexes/IndexCompare.vue';
import IndexConstituents from '@/views/indexes/IndexConstituents.vue';
import IndexEtf from '@/views/indexes/IndexEtf.vue';
import MacroYields from '@/views/macro/MacroYields.vue';
import MacroStrategy from '@/views/macro/MacroStrategy.vue';
import MacroRepo from '@/views/macro/MacroRepo.vue';
import MacroFx from '@/views/macro/MacroFx.vue';
import HoldingList from '@/views/portfolio/HoldingList.vue';
import LookThrough from '@/views/portfolio/LookThrough.vue';
import WatchList from '@/views/portfolio/WatchList.vue';
import EventJournal from '@/views/journal/EventJournal.vue';
import AssetSnapshots from '@/views/journal/AssetSnapshots.vue';
import IndexRiskTable from '@/views/analytics/IndexRiskTable.vue';
import IndexCorrelationView from '@/views/analytics/IndexCorrelationView.vue';
import PortfolioVsBenchmark from '@/views/analytics/PortfolioVsBenchmark.vue';
import EtfFlowsView from '@/views/analytics/EtfFlowsView.vue';
import StockExposureView from '@/views/analytics/StockExposureView.vue';
import IndustryDriftView from '@/views/analytics/IndustryDriftView.vue';
import EquityRiskPremiumView from '@/views/analytics/EquityRiskPremiumView.vue';

// Hash routes: the same path works whether the page comes from file://…/dist/index.html or from the
// development server, and a secondary window opens a page by appending e.g. "#/notes" to either.
const routes: RouteRecordRaw[] = [
  { path: '/', name: 'overview', component: OverviewView, meta: { title: '概览' } },
  ...tabbedSection({
    name: 'indexes',
    title: '指数',
    tabs: [
      { name: 'search', label: '指数列表', component: IndexSearch },
      { name: 'history', label: '历史行情', component: IndexHistory },
      { name: 'compare', label: '多指数对比', component: IndexCompare },
      { name: 'constituents', label: '成分股', component: IndexConstituents },
      { name: 'etf', label: 'ETF份额', component: IndexEtf },
    ],
    // The index views share ?code= and ?codes=: the index in view stays when the tab changes.
    keepQuery: true,
  }),
  ...tabbedSection({
    name: 'macro',
    title: '宏观',
    tabs: [
      { name: 'yields', label: '中美国债收益率', component: MacroYields },
      { name: 'strategy', label: '30年国债与策略线', component: MacroStrategy },
      { name: 'repo', label: '逆回购操作', component: MacroRepo },
      { name: 'fx', label: '汇率', component: MacroFx },
    ],
  }),
  ...tabbedSection({
    name: 'portfolio',
    title: '自选与持仓',
    tabs: [
      { name: 'holdings', label: '持仓', component: HoldingList },
      { name: 'lookthrough', label: '持仓穿透', component: LookThrough },
      { name: 'watch', label: '关注列表', component: WatchList },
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
      { name: 'events', label: '事件', component: EventJournal },
      { name: 'snapshots', label: '资产快照', component: AssetSnapshots },
    ],
  }),
  ...tabbedSection({
    name: 'analytics',
    title: '分析',
    tabs: [
      { name: 'risk', label: '指数风险收益', component: IndexRiskTable },
      { name: 'correlation', label: '指数相关性', component: IndexCorrelationView },
      { name: 'portfolio', label: '组合与基准', component: PortfolioVsBenchmark },
      { name: 'flows', label: 'ETF资金流向', component: EtfFlowsView },
      { name: 'exposure', label: '个股敞口与重叠', component: StockExposureView },
      { name: 'drift', label: '行业权重变化', component: IndustryDriftView },
      { name: 'premium', label: '股权风险溢价', component: EquityRiskPremiumView },
    ],
  }),
  { path: '/settings', name: 'settings', component: SettingsView, meta: { title: '设置' } },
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
