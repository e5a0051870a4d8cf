// Date text forms: YYYYMMDD (queries and datasets), YYYY-MM-DD (display), ISO date-time (records).

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

export function toYmd(date: Date): string {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
}

/** 20240102 → 2024-01-02; any other text is returned as it is. */
export function ymdToDisplay(ymd: string | null | undefined): string {
  if (!ymd) return '';
  return /^\d{8}$/.test(ymd) ? `${ymd.slice(0, 4)}-${ymd.slice(4, 6)}-${ymd.slice(6, 8)}` : ymd;
}

const chinaDate = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit' });

/**
 * Today as a date in China (Asia/Shanghai), whatever the computer's time zone: the stored data
 * carry China dates, so ranges that end "today" must end on China's today. Given as a local Date
 * at midnight of that day.
 */
export function chinaToday(now: Date = new Date()): Date {
  const part = (type: string) => Number(chinaDate.formatToParts(now).find((p) => p.type === type)?.value);
  return new Date(part('year'), part('month') - 1, part('day'));
}

/** The YYYYMMDD date `years` years and `days` days before `from`. */
export function ymdBefore(from: Date, { years = 0, days = 0 }: { years?: number; days?: number }): string {
  const d = new Date(from.getFullYear() - years, from.getMonth(), from.getDate() - days);
  return toYmd(d);
}

const chinaClock = new Intl.DateTimeFormat('en-CA', {
  timeZone: 'Asia/Shanghai',
  hourCycle: 'h23',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
});

/** An instant as China wall-clock text: 2025-07-10 08:30:00. */
export function chinaTimeText(instant: Date): string {
  const part = (type: string) => chinaClock.formatToParts(instant).find((p) => p.type === type)?.value ?? '';
  return `${part('year')}-${part('month')}-${part('day')} ${part('hour')}:${part('minute')}:${part('second')}`;
}

/**
 * The one way the window writes a date-time: China time, 2025-07-10 08:30:00. `iso` is a record's
 * ISO text (2025-07-10T08:30:00.123456, maybe with an offset). Without an offset it is China
 * wall-clock time, as records carry it, unless `zone` is 'local': the computer's wall-clock time
 * (the last update's time is stored that way), converted here so that it reads like every other
 * time on screen. Text that is no date-time is returned as it is.
 */
export function isoToDisplay(iso: string | null | undefined, zone: 'china' | 'local' = 'china'): string {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|[+-]\d{2}:?\d{2})?$/.exec(iso.trim());
  if (!m) return iso;
  const [, y, mo, d, h, mi, s, offset] = m;
  if (offset) {
    const instant = new Date(`${y}-${mo}-${d}T${h}:${mi}:${s}${offset.length === 5 ? `${offset.slice(0, 3)}:${offset.slice(3)}` : offset}`);
    return Number.isNaN(instant.getTime()) ? iso : chinaTimeText(instant);
  }
  if (zone === 'local') return chinaTimeText(new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s)));
  return `${y}-${mo}-${d} ${h}:${mi}:${s}`;
}

/** Sort key of an ISO date-time text (the texts of one table share their form). */
export function isoKey(iso: string | null | undefined): string {
  return isoToDisplay(iso);
}

/**
 * A display date (2024-01-02), date-time (2024-01-02 08:30:00, or ISO with T) or YYYYMMDD as the
 * milliseconds of that wall-clock time in the computer's zone, which is how the chart library
 * places and labels points on a time axis: the label then reads the same wall-clock time. NaN
 * for any other text.
 */
export function displayToTime(text: string): number {
  const m = /^(\d{4})-?(\d{2})-?(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(text);
  if (!m) return NaN;
  const [, y, mo, d, h = '0', mi = '0', s = '0'] = m;
  return new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s)).getTime();
}

/** A time axis value as text: 2024-01-02, or 2024-01-02 08:30 (never seconds). */
export function timeText(time: number, kind: 'day' | 'minute'): string {
  const d = new Date(time);
  const day = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return kind === 'day' ? day : `${day} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
