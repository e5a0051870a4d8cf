import type { Cell, Dataset } from '@/api/types';

/** Column names of a dataset; an empty or missing dataset has none. */
export function columnsOf(ds: Dataset | null | undefined): string[] {
  return ds && ds.length > 0 ? ds[0].map((c) => String(c)) : [];
}

/** Data rows (without the column-name row). */
export function rowsOf(ds: Dataset | null | undefined): Cell[][] {
  return ds && ds.length > 1 ? ds.slice(1) : [];
}

/** The cells of one column, or an empty list when the column is absent. */
export function columnValues(ds: Dataset | null | undefined, name: string): Cell[] {
  const i = columnsOf(ds).indexOf(name);
  return i < 0 ? [] : rowsOf(ds).map((r) => r[i] ?? null);
}

export function toNumber(cell: Cell | undefined): number | null {
  if (typeof cell === 'number') return Number.isFinite(cell) ? cell : null;
  if (typeof cell === 'string' && cell.trim() !== '') {
    const n = Number(cell);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function numericColumn(ds: Dataset | null | undefined, name: string): (number | null)[] {
  return columnValues(ds, name).map(toNumber);
}

/** Rows as objects keyed by column name. */
export function datasetToRecords(ds: Dataset | null | undefined): Record<string, Cell>[] {
  const cols = columnsOf(ds);
  return rowsOf(ds).map((row) => Object.fromEntries(cols.map((c, i) => [c, row[i] ?? null])));
}

/** A copy whose rows are ordered by the 日期 column, oldest first (for replies that come unordered). */
export function sortByDate(ds: Dataset | null | undefined): Dataset {
  const cols = columnsOf(ds);
  if (cols.length === 0) return [];
  const i = cols.indexOf('日期');
  const rows = rowsOf(ds).slice();
  if (i >= 0) rows.sort((a, b) => String(a[i] ?? '').localeCompare(String(b[i] ?? '')));
  return [ds![0], ...rows];
}
