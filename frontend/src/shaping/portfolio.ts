import type { AssetTrend, HoldingItem, IndexConstituent } from '@/api/types';
import { isoKey, isoToDisplay } from './dates';
import { round } from './series';

export type SwLevel = 1 | 2 | 3;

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
