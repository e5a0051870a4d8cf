// How figures read on the page: the same kind of figure with the same decimals everywhere.

// One formatter per number of decimals, made once: toLocaleString with options builds a new
// one at every call, which a tooltip following the pointer over a chart does dozens of times a
// second.
const formatters = new Map<string, Intl.NumberFormat>();
function formatter(min: number, max: number): Intl.NumberFormat {
  const key = `${min}:${max}`;
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: min, maximumFractionDigits: max })));
  return f;
}

/** At most `digits` decimals (trailing zeros dropped), grouped; "-" for no number. */
export function fmtNumber(v: unknown, digits = 2): string {
  return typeof v === 'number' && Number.isFinite(v) ? formatter(0, digits).format(v) : '-';
}

/**
 * Decimal places of each kind of figure, the same wherever it shows: yields, rates and the
 * strategy lines are compared with one another to the basis point's hundredth, as the bond
 * market quotes them; index weights come with three decimals from the publishers.
 */
export const DIGITS = { price: 2, money: 2, rate: 4, change: 2, share: 2, weight: 3, fx: 4 } as const;
export type FigureKind = keyof typeof DIGITS;

/** Exactly the decimals of its kind (trailing zeros kept), grouped; "-" for no number. */
export function fmtFixed(v: unknown, kind: FigureKind): string {
  const digits = DIGITS[kind];
  return typeof v === 'number' && Number.isFinite(v) ? formatter(digits, digits).format(v) : '-';
}

/** A percentage with the decimals of its kind: "1.4000%"; "-" for no number. */
export function fmtPercent(v: unknown, kind: FigureKind): string {
  const text = fmtFixed(v, kind);
  return text === '-' ? text : `${text}%`;
}

/** Large figures in 万/亿, as Chinese market screens show them. */
export function fmtLarge(v: unknown): string {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '-';
  const a = Math.abs(v);
  if (a >= 1e8) return `${(v / 1e8).toFixed(2)}亿`;
  if (a >= 1e4) return `${(v / 1e4).toFixed(2)}万`;
  return fmtNumber(v);
}


/** A change in percent with its sign: "+1.25%", "-3.40%", "0.00%"; "-" for no number. */
export function fmtSignedPercent(v: unknown, kind: FigureKind): string {
  const text = fmtPercent(v, kind);
  return typeof v === 'number' && v > 0 && text !== '-' ? `+${text}` : text;
}
