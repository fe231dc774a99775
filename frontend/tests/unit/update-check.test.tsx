// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { checkForUpdates } from '../../src/update/checkForUpdates';
import { createUpdateController } from '../../src/update/controller';
import type { UpdateController } from '../../src/update/controller';
import { useUpdateController } from '../../src/update/useUpdateController';
import { flush, scriptedAdapter } from './update-fakes';

const FOUND = { version: '0.9.12', notes: '' };

/** The settings button's surroundings: the busy flag and the toasts. */
function button(controller: UpdateController) {
  const view = { updateBusy: false };
  const busyChanges: boolean[] = [];
  const toast = vi.fn();
  const press = () =>
    checkForUpdates({
      controller,
      isBusy: () => view.updateBusy,
      setBusy: (b) => {
        view.updateBusy = b;
        busyChanges.push(b);
      },
      toast,
      t: (key) => `«${key}»`,
    });
  return { view, busyChanges, toast, press };
}

describe('checkForUpdates', () => {
  it.each([
    ['up-to-date', null, [['ok', '«upd.upToDate»']]],
    ['error', new Error('HTTP 500'), [['err', '«upd.checkFail»']]],
    ['available', FOUND, []],
    ['managed', { managed: true }, [['ok', '«upd.managed»']]],
  ] as const)('"%s" → its toast (none when available)', async (result, answer, toasts) => {
    const adapter = scriptedAdapter();
    const b = button(createUpdateController(adapter));
    const run = b.press();
    expect(b.view.updateBusy).toBe(true);
    const check = await adapter.checkAt(0);
    if (answer instanceof Error) check.reject(answer);
    else check.resolve(answer);
    expect(await run).toBe(result);
    expect(b.toast.mock.calls).toEqual(toasts);
    expect(b.busyChanges).toEqual([true, false]);
  });

  it('a program the package manager updates: no offer, and the snapshot says so from then on', async () => {
    const adapter = scriptedAdapter();
    const controller = createUpdateController(adapter);
    expect(controller.getSnapshot().managed).toBe(false);
    const run = controller.checkNow();
    (await adapter.checkAt(0)).resolve({ managed: true });
    expect(await run).toBe('managed');
    expect(controller.getSnapshot()).toMatchObject({ phase: 'idle', version: null, managed: true });
    controller.accept();
    expect(adapter.downloadAndInstall).not.toHaveBeenCalled();
  });

  it('a second press while busy is ignored: one check, one toast', async () => {
    const adapter = scriptedAdapter();
    const b = button(createUpdateController(adapter));
    const first = b.press();
    expect(await b.press()).toBeNull();
    (await adapter.checkAt(0)).resolve(null);
    await first;
    expect(adapter.check).toHaveBeenCalledTimes(1);
    expect(b.toast).toHaveBeenCalledTimes(1);
    expect(b.view.updateBusy).toBe(false);
  });

  it('while an update is offered, downloading or failed: "available", no toast, no server call', async () => {
    const adapter = scriptedAdapter();
    const ctl = createUpdateController(adapter);
    const b = button(ctl);
    const c = ctl.checkNow();
    (await adapter.checkAt(0)).resolve(FOUND);
    await c;
    expect(await b.press()).toBe('available'); // offered
    ctl.accept();
    await flush();
    expect(await b.press()).toBe('available'); // downloading
    adapter.downloads[0].done.reject(new Error('download failed: HTTP 500'));
    await flush();
    expect(ctl.getSnapshot().phase).toBe('error');
    expect(await b.press()).toBe('available'); // error
    expect(b.toast).not.toHaveBeenCalled();
    expect(adapter.check).toHaveBeenCalledTimes(1);
  });

  it('a release not newer than the running one: the manual check says up to date', async () => {
    const adapter = scriptedAdapter();
    const b = button(createUpdateController(adapter));
    const run = b.press();
    (await adapter.checkAt(0)).resolve(null); // the installer answers nothing for 0.9.11
    await run;
    expect(b.toast.mock.calls).toEqual([['ok', '«upd.upToDate»']]);
  });
});

describe('useUpdateController', () => {
  let host: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    host = document.createElement('div');
    document.body.appendChild(host);
  });
  afterEach(() => {
    act(() => render(null, host));
    host.remove();
    vi.useRealTimers();
  });

  it('keeps one controller, re-renders on changes, schedules on mount and stops on unmount', async () => {
    const adapter = scriptedAdapter();
    const seen: UpdateController[] = [];
    function Probe() {
      const ctl = useUpdateController(adapter, { checkSchedule: { initialDelayMs: 10000 } });
      seen.push(ctl);
      return <p>{ctl.getSnapshot().phase}</p>;
    }
    act(() => render(<Probe />, host));
    expect(host.textContent).toBe('idle');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10000);
    });
    expect(adapter.check).toHaveBeenCalledTimes(1);
    await act(async () => {
      adapter.checks[0].resolve(FOUND);
      await flush();
    });
    expect(host.textContent).toBe('offered');
    expect(new Set(seen).size).toBe(1);

    // Gone before its timer fired: no check afterwards.
    const late = scriptedAdapter();
    function Late() {
      useUpdateController(late, { checkSchedule: { initialDelayMs: 10000 } });
      return null;
    }
    act(() => render(<Late />, host));
    act(() => render(null, host));
    await vi.advanceTimersByTimeAsync(20000);
    expect(late.check).not.toHaveBeenCalled();
  });
});
