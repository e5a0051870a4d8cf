// Sections of the page made of tabs (指数, 宏观, 自选与持仓, 日志): each is declared once, as a list
// of tabs, and becomes its routes and its TabShell here. A new tab is one more entry of its
// section's list in the router; a new section is one more `tabbedSection(...)` there.
import type { Component } from 'vue';
import type { RouteRecordRaw } from 'vue-router';
import TabShell from '@/components/TabShell.vue';

/** One tab: its path segment, its label and the view it shows. */
export interface Tab {
  name: string;
  label: string;
  component: Component;
}

export interface Section {
  /** The route name and the path segment: the section lives at `/${name}/${tab}`. */
  name: string;
  /** The page title. */
  title: string;
  /** In order; the first one opens at `/${name}`. */
  tabs: readonly Tab[];
  /** Carry the query string over when another tab is chosen (tabs that share e.g. `?code=`). */
  keepQuery?: boolean;
}

/**
 * The routes of a section: `/${name}/<tab>` for its tabs (any other segment does not match) and
 * `/${name}` opening the first tab. The tabs carry `data-testid="${name}-tabs"`.
 */
export function tabbedSection({ name, title, tabs, keepQuery = false }: Section): RouteRecordRaw[] {
  const base = `/${name}`;
  return [
    { path: base, redirect: `${base}/${tabs[0].name}` },
    {
      path: `${base}/:tab(${tabs.map((t) => t.name).join('|')})`,
      name,
      component: TabShell,
      props: { base, tabs, testid: `${name}-tabs`, keepQuery },
      meta: { title },
    },
  ];
}
