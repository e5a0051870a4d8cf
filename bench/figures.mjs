// Medians and a plain table of figures, for the benchmarks of the window.

export function median(values) {
  const v = values.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return null;
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

/** Prints rows under a header; numbers ≥ 10 as whole numbers, smaller ones (ratios) with two
 *  decimals, null as "-". */
export function printTable(header, rows) {
  const cell = (v) => (v == null ? '-' : typeof v === 'number' ? (Math.abs(v) >= 10 ? v.toFixed(0) : v.toFixed(2)) : String(v));
  const text = [header, ...rows.map((r) => r.map(cell))];
  const widths = header.map((_, i) => Math.max(...text.map((r) => [...r[i]].length)));
  for (const r of text) {
    console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  }
}
