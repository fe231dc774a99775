import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUpdateController, downloadPercent, INITIAL_SNAPSHOT } from '../../src/update/controller';
import type { UpdateController, UpdatePhase } from '../../src/update/controller';
import { flush, scriptedAdapter } from './update-fakes';
import type { ScriptedAdapter } from './update-fakes';

const FOUND = { version: '0.9.12', notes: 'Faster scans.' };

/** A controller driven to the given phase through its public actions. */
async function inPhase(phase: UpdatePhase, adapter = scriptedAdapter()) {
  const ctl = createUpdateController(adapter);
  if (phase === 'idle') return { ctl, adapter };
  const check = ctl.checkNow();
  (await adapter.checkAt(0)).resolve(FOUND);
  await check;
  if (phase === 'offered') return { ctl, adapter };
  ctl.accept();
  await flush();
  if (phase === 'downloading') return { ctl, adapter };
  if (phase === 'ready') adapter.downloads[0].done.resolve();
  else adapter.downloads[0].done.reject(new Error('download failed: HTTP 500'));
  await flush();
  expect(ctl.getSnapshot().phase).toBe(phase);
  return { ctl, adapter };
}

describe('downloadPercent', () => {
  it.each([
    [0, 0],
    [42.9, 42],
    [99.5, 99],
    [100, 99],
    [250, 99],
    [-3, 0],
    [NaN, 0],
    [Infinity, 0],
  ])('%s reads as %s', (p, shown) => expect(downloadPercent(p)).toBe(shown));
});

describe('checkNow', () => {
  it('offers a found update and reports "available"', async () => {
    const { ctl, adapter } = await inPhase('idle');
    const seen: unknown[] = [];
    ctl.subscribe(() => seen.push(ctl.getSnapshot()));
    const result = ctl.checkNow();
    (await adapter.checkAt(0)).resolve({ version: '1.0.0', notes: '' });
    expect(await result).toBe('available');
    expect(ctl.getSnapshot()).toEqual({ phase: 'offered', version: '1.0.0', notes: '', percent: 0, managed: false });
    expect(seen).toHaveLength(1);
  });

  it.each([
    ['nothing found', (a: ScriptedAdapter) => a.checks[0].resolve(null), 'up-to-date'],
    ['the check fails', (a: ScriptedAdapter) => a.checks[0].reject(new Error('HTTP 500')), 'error'],
  ] as const)('%s: the result tells, the snapshot stays as it was', async (_n, settle, expected) => {
    const { ctl, adapter } = await inPhase('idle');
    const listener = vi.fn();
    ctl.subscribe(listener);
    const result = ctl.checkNow();
    await flush();
    settle(adapter);
    expect(await result).toBe(expected);
    expect(ctl.getSnapshot()).toBe(INITIAL_SNAPSHOT);
    expect(listener).not.toHaveBeenCalled();
  });

  it('shares one check between callers while it runs, and checks afresh afterwards', async () => {
    const { ctl, adapter } = await inPhase('idle');
    const a = ctl.checkNow();
    const b = ctl.checkNow();
    expect(b).toBe(a);
    await flush();
    expect(adapter.check).toHaveBeenCalledTimes(1);
    (await adapter.checkAt(0)).resolve(null);
    expect(await a).toBe('up-to-date');
    const c = ctl.checkNow();
    await flush();
    expect(adapter.check).toHaveBeenCalledTimes(2);
    (await adapter.checkAt(1)).resolve(null);
    await c;
  });

  it('a check that throws at once still ends, and the next one runs', async () => {
    const adapter = scriptedAdapter();
    adapter.check.mockImplementationOnce(() => {
      throw new Error('no installer');
    });
    const ctl = createUpdateController(adapter);
    expect(await ctl.checkNow()).toBe('error');
    const again = ctl.checkNow();
    await flush();
    (await adapter.checkAt(0)).resolve(null);
    expect(await again).toBe('up-to-date');
  });

  it.each(['offered', 'downloading', 'ready', 'error'] as const)(
    'in "%s" answers "available" without asking the server',
    async (phase) => {
      const { ctl, adapter } = await inPhase(phase);
      const before = ctl.getSnapshot();
      expect(await ctl.checkNow()).toBe('available');
      expect(adapter.check).toHaveBeenCalledTimes(1);
      expect(ctl.getSnapshot()).toBe(before);
    },
  );
});

describe('download', () => {
  it('moves offered → downloading → ready with whole percentages capped at 99 until installed', async () => {
    const { ctl, adapter } = await inPhase('offered');
    const phases: string[] = [];
    ctl.subscribe(() => phases.push(`${ctl.getSnapshot().phase} ${ctl.getSnapshot().percent}`));
    ctl.accept();
    await flush();
    const { onPercent, done } = adapter.downloads[0];
    onPercent(12.7);
    onPercent(12.9); // same whole percent: no change, no notification
    onPercent(100); // the download reported completion; installation is still running
    expect(ctl.getSnapshot().percent).toBe(99);
    done.resolve();
    await flush();
    expect(phases).toEqual(['downloading 0', 'downloading 12', 'downloading 99', 'ready 100']);
    expect(ctl.getSnapshot()).toEqual({
      phase: 'ready',
      version: '0.9.12',
      notes: 'Faster scans.',
      percent: 100,
      managed: false,
    });
  });

  it('a failure shows the error with the version kept; retry downloads again', async () => {
    const { ctl, adapter } = await inPhase('error');
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'error', version: '0.9.12', notes: 'Faster scans.' });
    ctl.retry();
    await flush();
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'downloading', percent: 0 });
    expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(2);
    adapter.downloads[1].done.resolve();
    await flush();
    expect(ctl.getSnapshot().phase).toBe('ready');
  });

  it('actions outside their phase do nothing', async () => {
    for (const phase of ['idle', 'downloading', 'ready'] as const) {
      const { ctl, adapter } = await inPhase(phase);
      const before = ctl.getSnapshot();
      ctl.accept();
      ctl.retry();
      ctl.dismiss();
      await flush();
      expect(ctl.getSnapshot(), phase).toBe(before);
      expect(adapter.downloadAndInstall.mock.calls.length, phase).toBe(phase === 'idle' ? 0 : 1);
    }
    const { ctl, adapter } = await inPhase('offered');
    await ctl.installAndRelaunch();
    expect(adapter.relaunch).not.toHaveBeenCalled();
  });

  it('progress after the download settled changes nothing', async () => {
    const { ctl, adapter } = await inPhase('ready');
    adapter.downloads[0].onPercent(50);
    expect(ctl.getSnapshot().percent).toBe(100);
  });

  it('installAndRelaunch restarts only when ready, and swallows a failed restart', async () => {
    const { ctl, adapter } = await inPhase('ready');
    adapter.relaunch.mockRejectedValueOnce(new Error('exec failed'));
    await expect(ctl.installAndRelaunch()).resolves.toBeUndefined();
    expect(adapter.relaunch).toHaveBeenCalledTimes(1);
  });

  it('two controllers on one adapter share the running download and its progress', async () => {
    const adapter = scriptedAdapter();
    const one = (await inPhase('offered', adapter)).ctl;
    const two = createUpdateController(adapter);
    const check = two.checkNow();
    (await adapter.checkAt(1)).resolve(FOUND);
    await check;
    one.accept();
    two.accept();
    await flush();
    expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(1);
    adapter.downloads[0].onPercent(40);
    expect([one.getSnapshot().percent, two.getSnapshot().percent]).toEqual([40, 40]);
    adapter.downloads[0].done.resolve();
    await flush();
    expect([one.getSnapshot().phase, two.getSnapshot().phase]).toEqual(['ready', 'ready']);
    // Settled: the entry is gone, so the next download starts afresh.
    const three = createUpdateController(adapter);
    const c = three.checkNow();
    (await adapter.checkAt(2)).resolve(FOUND);
    await c;
    three.accept();
    await flush();
    expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(2);
  });

  it('without dedupeDownloads each controller downloads on its own', async () => {
    const adapter = scriptedAdapter();
    const ctls = [
      createUpdateController(adapter, { dedupeDownloads: false }),
      createUpdateController(adapter, { dedupeDownloads: false }),
    ];
    for (const [i, ctl] of ctls.entries()) {
      const c = ctl.checkNow();
      (await adapter.checkAt(i)).resolve(FOUND);
      await c;
      ctl.accept();
    }
    await flush();
    expect(adapter.downloadAndInstall).toHaveBeenCalledTimes(2);
  });
});

describe('dismiss', () => {
  it.each(['offered', 'error'] as const)('in "%s" forgets the update until a check finds it again', async (phase) => {
    const { ctl, adapter } = await inPhase(phase);
    ctl.dismiss();
    expect(ctl.getSnapshot()).toBe(INITIAL_SNAPSHOT);
    ctl.accept(); // nothing to accept any more
    await flush();
    expect(adapter.downloadAndInstall.mock.calls.length).toBe(phase === 'error' ? 1 : 0);
    const again = ctl.checkNow();
    await flush();
    expect(adapter.check).toHaveBeenCalledTimes(2);
    (await adapter.checkAt(1)).resolve(FOUND);
    expect(await again).toBe('available');
    expect(ctl.getSnapshot().phase).toBe('offered');
  });
});

describe('subscribe', () => {
  it('calls listeners without arguments, and not after unsubscribing', async () => {
    const { ctl, adapter } = await inPhase('idle');
    const listener = vi.fn();
    const off = ctl.subscribe(listener);
    const c = ctl.checkNow();
    (await adapter.checkAt(0)).resolve(FOUND);
    await c;
    expect(listener).toHaveBeenCalledWith();
    off();
    ctl.dismiss();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('snapshots are replaced, never changed in place', async () => {
    const { ctl } = await inPhase('offered');
    const before = ctl.getSnapshot();
    ctl.accept();
    expect(before.phase).toBe('offered');
    expect(Object.isFrozen(ctl.getSnapshot())).toBe(true);
  });
});

describe('schedule', () => {
  let ctl: UpdateController | null = null;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    ctl?.dispose();
    vi.useRealTimers();
  });

  it('checks once after the initial delay when no interval is given', async () => {
    const adapter = scriptedAdapter();
    ctl = createUpdateController(adapter, { checkSchedule: { initialDelayMs: 10000 } });
    ctl.startSchedule();
    ctl.startSchedule(); // a second start does not add a second check
    await vi.advanceTimersByTimeAsync(9999);
    expect(adapter.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.check).toHaveBeenCalledTimes(1);
    (await adapter.checkAt(0)).resolve(null);
    await vi.advanceTimersByTimeAsync(60 * 60 * 1000);
    expect(adapter.check).toHaveBeenCalledTimes(1);
  });

  it('repeats every interval, and a scheduled finding opens the offer', async () => {
    const adapter = scriptedAdapter();
    ctl = createUpdateController(adapter, { checkSchedule: { initialDelayMs: 1000, intervalMs: 5000 } });
    ctl.startSchedule();
    await vi.advanceTimersByTimeAsync(1000);
    (await adapter.checkAt(0)).reject(new Error('offline')); // not reported anywhere
    await vi.advanceTimersByTimeAsync(5000);
    expect(adapter.check).toHaveBeenCalledTimes(2);
    (await adapter.checkAt(1)).resolve(FOUND);
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.getSnapshot().phase).toBe('offered');
    // While offered, the interval's checks do not reach the server.
    await vi.advanceTimersByTimeAsync(15000);
    expect(adapter.check).toHaveBeenCalledTimes(2);
  });

  it('dispose stops both timers; without a schedule nothing is started', async () => {
    const adapter = scriptedAdapter();
    ctl = createUpdateController(adapter, { checkSchedule: { initialDelayMs: 1000, intervalMs: 1000 } });
    ctl.startSchedule();
    ctl.dispose();
    await vi.advanceTimersByTimeAsync(10000);
    expect(adapter.check).not.toHaveBeenCalled();

    ctl.startSchedule();
    await vi.advanceTimersByTimeAsync(1000);
    (await adapter.checkAt(0)).resolve(null);
    ctl.dispose();
    await vi.advanceTimersByTimeAsync(10000);
    expect(adapter.check).toHaveBeenCalledTimes(1);

    const plain = createUpdateController(adapter);
    plain.startSchedule();
    await vi.advanceTimersByTimeAsync(100000);
    expect(adapter.check).toHaveBeenCalledTimes(1);
  });
});
