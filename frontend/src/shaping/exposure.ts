import type { StockExposure, StockExposureItem } from '@/api/types';
import { datasetToRecords, toNumber } from './dataset';

/**
 * The stocks of an exposure reply as table rows, each with its parts (来源) by holding, named
 * from the reply's list of holdings, in the order the reply gives them.
 */
export function exposureItems(exposure: StockExposure): StockExposureItem[] {
  const names = new Map(datasetToRecords(exposure.持仓).map((h) => [Number(h.ID), String(h.名称 ?? '')]));
  const parts = new Map<string, StockExposureItem['来源']>();
  for (const part of datasetToRecords(exposure.来源)) {
    const code = String(part.股票代码);
    const id = Number(part.ID);
    const list = parts.get(code) ?? [];
    list.push({ ID: id, 名称: names.get(id) ?? `ID ${id}`, 金额: toNumber(part.金额) ?? 0 });
    parts.set(code, list);
  }
  return datasetToRecords(exposure.个股).map((s) => ({
    股票代码: String(s.股票代码),
    股票名称: String(s.股票名称 ?? ''),
    申万1级: s.申万1级 == null ? null : String(s.申万1级),
    金额: toNumber(s.金额) ?? 0,
    占比: toNumber(s.占比),
    持仓数: toNumber(s.持仓数) ?? 0,
    来源: parts.get(String(s.股票代码)) ?? [],
  }));
}
