import type { AssetTrend, HoldingItem, IndexConstituent, StockIndustryInfo } from '@/api/types';
import { isoKey, isoToDisplay } from './dates';
import { round } from './series';

export type SwLevel = 1 | 2 | 3;

export interface IndustryShare {
  industry: string;
  value: number;
  share: number; // 0..1 of the total market value
}

function total(items: readonly StockIndustryInfo[]): number {
  return items.reduce((s, it) => s + (Number.isFinite(it.market_value) ? it.market_value : 0), 0);
}

/** Market value per Shenwan industry of the chosen level, largest first. */
export function industryBreakdown(items: readonly StockIndustryInfo[], level: SwLevel): IndustryShare[] {
  const key = (`sw${level}` as const);
  const sums = new Map<string, number>();
  for (const it of items) {
    const name = it[key] || '未知';
    sums.set(name, (sums.get(name) ?? 0) + (Number.isFinite(it.market_value) ? it.market_value : 0));
  }
  const all = total(items);
  return [...sums.entries()]
    .map(([industry, value]) => ({ industry, value, share: all > 0 ? value / all : 0 }))
    .sort((a, b) => b.value - a.value || a.industry.localeCompare(b.industry));
}

export interface StockShare {
  code: string | null;
  name: string;
  sw1: string;
  value: number;
  share: number;
}

/** The largest underlying stocks: one entry per stock (by code, else by name) across all holdings. */
export function topStocks(items: readonly StockIndustryInfo[], limit: number): StockShare[] {
  const byStock = new Map<string, StockShare>();
  for (const it of items) {
    const k = it.code ? `c:${it.code}` : `n:${it.name}`;
    const v = Number.isFinite(it.market_value) ? it.market_value : 0;
    const entry = byStock.get(k);
    if (entry) entry.value += v;
    else byStock.set(k, { code: it.code, name: it.name, sw1: it.sw1, value: v, share: 0 });
  }
  const all = total(items);
  return [...byStock.values()]
    .map((s) => ({ ...s, share: all > 0 ? s.value / all : 0 }))
    .sort((a, b) => b.value - a.value)
    .slice(0, limit);
}

export interface HoldingTotals {
  marketValue: number;
  profitLoss: number;
  cost: number;
  returnRate: number | null; // percent
}

/** Totals of the holdings, as a snapshot would record them: cost = value − profit. */
export function holdingTotals(holdings: readonly HoldingItem[]): HoldingTotals {
  const marketValue = holdings.reduce((s, h) => s + (h.市值 ?? 0), 0);
  const profitLoss = holdings.reduce((s, h) => s + (h.盈亏 ?? 0), 0);
  const cost = marketValue - profitLoss;
  return {
    marketValue: round(marketValue, 2),
    profitLoss: round(profitLoss, 2),
    cost: round(cost, 2),
    returnRate: cost !== 0 ? round((profitLoss / cost) * 100, 2) : null,
  };
}

/** Snapshots as series over their creation time, oldest first. */
export function assetTrendSeries(list: readonly AssetTrend[]) {
  const sorted = list.slice().sort((a, b) => isoKey(a.创建时间).localeCompare(isoKey(b.创建时间)));
  return {
    times: sorted.map((t) => isoToDisplay(t.创建时间)),
    marketValue: sorted.map((t) => t.市值总和),
    profitLoss: sorted.map((t) => t.盈亏总和),
    cost: sorted.map((t) => t.成本),
    returnRate: sorted.map((t) => t.收益率),
  };
}

/** The dates for which constituents are stored, newest first. */
export function constituentDates(rows: readonly IndexConstituent[]): string[] {
  return [...new Set(rows.map((r) => r.日期))].sort().reverse();
}

/** Constituents of one date, heaviest first (a missing weight counts as 0). */
export function constituentsOn(rows: readonly IndexConstituent[], date: string): IndexConstituent[] {
  return rows.filter((r) => r.日期 === date).sort((a, b) => (b.权重 ?? 0) - (a.权重 ?? 0));
}
