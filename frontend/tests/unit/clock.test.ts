// Every time on screen reads as China time, whatever the computer's zone: this file runs the
// page's formatter with the computer set eight hours behind China (and back to China at the end).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chinaTimeText, isoToDisplay } from '@/shaping/dates';

const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'UTC';
});
afterAll(() => {
  process.env.TZ = zone;
});

describe('one clock on screen', () => {
  it.each([
    // [stored text, how it was stored, shown]
    ['2025-07-10T07:08:44', 'local', '2025-07-10 15:08:44'],
    ['2025-07-10T07:08:44.123456', 'local', '2025-07-10 15:08:44'],
    ['2025-12-31T20:00:00', 'local', '2026-01-01 04:00:00'],
    ['2025-07-10T15:08:44', 'china', '2025-07-10 15:08:44'],
    ['2025-07-10T15:08:44.5', 'china', '2025-07-10 15:08:44'],
    ['2025-07-10 15:08:44', 'china', '2025-07-10 15:08:44'],
    ['2025-07-10T15:08:44+08:00', 'china', '2025-07-10 15:08:44'],
    ['2025-07-10T15:08:44.123+08:00', 'local', '2025-07-10 15:08:44'],
    ['2025-07-10T07:08:44Z', 'china', '2025-07-10 15:08:44'],
    ['2025-07-09T23:08:44-0800', 'china', '2025-07-10 15:08:44'],
  ] as const)('%s stored as %s time shows %s', (stored, from, shown) => {
    expect(isoToDisplay(stored, from)).toBe(shown);
  });

  it('leaves text that is no date-time as it is', () => {
    for (const text of ['2025-07-10', '尚未更新', 'x2025-07-10T15:08:44']) expect(isoToDisplay(text)).toBe(text);
    expect(isoToDisplay(null)).toBe('');
  });

  it('writes an instant in China time with a 24-hour clock', () => {
    expect(chinaTimeText(new Date('2024-12-31T16:00:00Z'))).toBe('2025-01-01 00:00:00');
    expect(chinaTimeText(new Date('2024-06-30T04:05:06Z'))).toBe('2024-06-30 12:05:06');
  });
});
