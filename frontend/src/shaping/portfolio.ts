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

/**
 * Market value per Shenwan industry of the chosen level, largest first; shares of `whole`
 * (by default the items' own total).
 */
export function industryBreakdown(items: readonly StockIndustryInfo[], level: SwLevel, whole = total(items)): IndustryShare[] {
  const key = (`sw${level}` as const);
  const sums = new Map<string, number>();
  for (const it of items) {
    const name = it[key] || '未知';
    sums.set(name, (sums.get(name) ?? 0) + (Number.isFinite(it.market_value) ? it.market_value : 0));
  }
  return [...sums.entries()]
    .map(([industry, value]) => ({ industry, value, share: whole > 0 ? value / whole : 0 }))
    .sort((a, b) => b.value - a.value || a.industry.localeCompare(b.industry));
}

export interface StockShare {
  code: string | null;
  name: string;
  sw1: string;
  value: number;
  share: number;
}

/**
 * The largest underlying stocks: one entry per stock (by code, else by name) across all
 * holdings; shares of `whole` (by default the items' own total).
 */
export function topStocks(items: readonly StockIndustryInfo[], limit: number, whole = total(items)): StockShare[] {
  const byStock = new Map<string, StockShare>();
  for (const it of items) {
    const k = it.code ? `c:${it.code}` : `n:${it.name}`;
    const v = Number.isFinite(it.market_value) ? it.market_value : 0;
    const entry = byStock.get(k);
    if (entry) entry.value += v;
    else byStock.set(k, { code: it.code, name: it.name, sw1: it.sw1, value: v, share: 0 });
  }
  return [...byStock.values()]
    .map((s) => ({ ...s, share: whole > 0 ? s.value / whole : 0 }))
    .sort((a, b) => b.value - a.value)
    .slice(0, limit);
}

/** A part of the portfolio that is not broken down into stocks, with the holdings in it. */
export interface PortfolioPart {
  holdings: HoldingItem[];
  value: number;
  /** 0..1 of the whole portfolio. */
  share: number;
}

/** The look-through of the whole portfolio, every part a share of its whole market value. */
export interface LookThrough {
  /** The portfolio's market value: every holding's 市值 (a missing one counts 0). */
  whole: number;
  /** The constituent stocks of the holdings that were looked through. */
  stocks: StockIndustryInfo[];
  /** Holdings that follow no index (cash, money funds): shown apart, not among the stocks. */
  direct: PortfolioPart;
  /** Holdings whose index has no stored constituents: the look-through has nothing for them. */
  unlooked: PortfolioPart & { indexes: string[] };
  /**
   * What the constituents' weights of looked-through holdings leave out (weights that sum to
   * less than 100%, or are missing): value with no stock under it.
   */
  uncovered: number;
}

const valueOf = (h: HoldingItem) => (h.市值 != null && Number.isFinite(h.市值) ? h.市值 : 0);
const hasIndex = (h: HoldingItem) => h.指数代码 != null && h.指数代码 !== '';

/**
 * Puts the look-through items (the bridge's answer, which lists a holding without an index as
 * itself and leaves out a holding whose index has no stored constituents) against the holdings,
 * so that every part is a share of the whole portfolio. `looked` holds the index codes that have
 * stored constituents.
 */
export function lookThrough(holdings: readonly HoldingItem[], items: readonly StockIndustryInfo[], looked: ReadonlySet<string>): LookThrough {
  const whole = holdings.reduce((s, h) => s + valueOf(h), 0);
  const part = (list: HoldingItem[]) => {
    const value = list.reduce((s, h) => s + valueOf(h), 0);
    return { holdings: list, value, share: whole > 0 ? value / whole : 0 };
  };
  const direct = holdings.filter((h) => !hasIndex(h));
  const unlooked = holdings.filter((h) => hasIndex(h) && !looked.has(h.指数代码 as string));
  // The item of a holding without an index is the holding itself, industries unknown.
  const stocks = items.slice();
  for (const h of direct) {
    const i = stocks.findIndex(
      (it) => it.code === (h.代码 ?? null) && it.name === h.名称 && it.sw1 === '未知' && it.sw2 === '未知' && it.sw3 === '未知' && it.market_value === valueOf(h),
    );
    if (i >= 0) stocks.splice(i, 1);
  }
  const lookedValue = holdings.filter((h) => hasIndex(h) && looked.has(h.指数代码 as string)).reduce((s, h) => s + valueOf(h), 0);
  return {
    whole,
    stocks,
    direct: part(direct),
    unlooked: { ...part(unlooked), indexes: [...new Set(unlooked.map((h) => h.指数代码 as string))] },
    uncovered: round(lookedValue - total(stocks), 2),
  };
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
