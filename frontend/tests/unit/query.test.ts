import { describe, expect, it } from 'vitest';
import { useQuery } from '@/composables/query';

/** A run whose calls stay open until the test settles them, in any order. */
function controlledRun() {
  const calls: { resolve: (v: string) => void; reject: (e: Error) => void }[] = [];
  const run = () => new Promise<string>((resolve, reject) => calls.push({ resolve, reject }));
  return { run, calls };
}

describe('useQuery', () => {
  it('is loading while a call is on its way and then holds its reply', async () => {
    const { run, calls } = controlledRun();
    const q = useQuery(run);
    expect([q.result.value, q.loading.value]).toEqual([null, false]);
    const done = q.load();
    expect(q.loading.value).toBe(true);
    calls[0].resolve('一');
    expect(await done).toBe('一');
    expect([q.result.value, q.loading.value]).toEqual(['一', false]);
  });

  it.each([
    ['the newer reply arrives first', [1, 0]],
    ['the older reply arrives first', [0, 1]],
  ])('keeps the newer of two overlapping calls when %s', async (_case, order) => {
    const { run, calls } = controlledRun();
    const q = useQuery(run);
    const loads = [q.load(), q.load()];
    let newestDone = false;
    for (const i of order) {
      calls[i].resolve(`reply ${i}`);
      await loads[i];
      newestDone ||= i === 1;
      // Loading ends with the newest call, whatever came before it.
      expect(q.loading.value).toBe(!newestDone);
    }
    expect(q.result.value).toBe('reply 1');
  });

  it('keeps the last reply when a call fails, and lets the failure through', async () => {
    const { run, calls } = controlledRun();
    const q = useQuery(run);
    const first = q.load();
    calls[0].resolve('旧的应答');
    await first;
    const second = q.load();
    calls[1].reject(new Error('失败'));
    await expect(second).rejects.toThrow('失败');
    expect([q.result.value, q.loading.value]).toEqual(['旧的应答', false]);
  });

  it('calls run without the arguments load receives (a click event)', async () => {
    const seen: unknown[][] = [];
    const q = useQuery((...args: unknown[]) => {
      seen.push(args);
      return Promise.resolve('ok');
    });
    await (q.load as (...a: unknown[]) => Promise<string>)(new Event('click'));
    expect(seen).toEqual([[]]);
  });
});
