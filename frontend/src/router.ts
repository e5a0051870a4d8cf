import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router';
import OverviewView from '@/views/OverviewView.vue';
import IndexesView from '@/views/IndexesView.vue';
import MacroView from '@/views/MacroView.vue';
import PortfolioView from '@/views/PortfolioView.vue';
import NotesView from '@/views/NotesView.vue';
import JournalView from '@/views/JournalView.vue';
import SettingsView from '@/views/SettingsView.vue';

// Hash routes: the same path works whether the page comes from file://…/dist/index.html or from the
// development server, and a secondary window opens a page by appending e.g. "#/notes" to either.
const routes: RouteRecordRaw[] = [
  { path: '/', name: 'overview', component: OverviewView, meta: { title: '概览' } },
  { path: '/indexes', redirect: '/indexes/search' },
  {
    path: '/indexes/:tab(search|history|compare|constituents|etf)',
    name: 'indexes',
    component: IndexesView,
    meta: { title: '指数' },
  },
  { path: '/macro', redirect: '/macro/yields' },
  { path: '/macro/:tab(yields|strategy|repo|fx)', name: 'macro', component: MacroView, meta: { title: '宏观' } },
  { path: '/portfolio', redirect: '/portfolio/holdings' },
  {
    path: '/portfolio/:tab(watch|holdings|lookthrough)',
    name: 'portfolio',
    component: PortfolioView,
    meta: { title: '自选与持仓' },
  },
  { path: '/notes', name: 'notes', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/new', name: 'note-new', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/:id(\\d+)', name: 'note', component: NotesView, meta: { title: '笔记' } },
  { path: '/notes/builtin/:key', name: 'note-builtin', component: NotesView, meta: { title: '笔记' } },
  { path: '/journal', redirect: '/journal/events' },
  { path: '/journal/:tab(events|snapshots)', name: 'journal', component: JournalView, meta: { title: '日志' } },
  { path: '/settings', name: 'settings', component: SettingsView, meta: { title: '设置' } },
  { path: '/:rest(.*)*', redirect: '/' },
];

export const router = createRouter({ history: createWebHashHistory(), routes });
