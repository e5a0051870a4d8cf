import { describe, expect, it } from 'vitest';
import { markOnce, marking } from '@/marks';

describe('start-up marks', () => {
  it('wakes who waits for a mark once it is set, and anyone later at once; the mark is set once', async () => {
    const woken: string[] = [];
    const first = marking('test:first').then(() => woken.push('before'));
    void marking('test:other').then(() => woken.push('other'));
    await Promise.resolve();
    expect(woken).toEqual([]);
    markOnce('test:first');
    markOnce('test:first');
    await first;
    await marking('test:first').then(() => woken.push('after'));
    expect(woken).toEqual(['before', 'after']);
    expect(performance.getEntriesByName('test:first')).toHaveLength(1);
  });
});
