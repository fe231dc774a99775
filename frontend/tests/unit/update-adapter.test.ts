import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearPendingUpdate, NO_PENDING_UPDATE, updaterAdapter } from '../../src/update/adapter';
import * as adapterModule from '../../src/update/adapter';
import { createUpdateController } from '../../src/update/controller';
import { flush, installFakeShell } from './update-fakes';

beforeEach(() => clearPendingUpdate());
afterEach(() => vi.unstubAllGlobals());

describe('updaterAdapter outside the shell', () => {
  it('check resolves null and no download can start', async () => {
    vi.stubGlobal('window', {});
    await expect(updaterAdapter.check()).resolves.toBeNull();
    await expect(updaterAdapter.downloadAndInstall(() => {})).rejects.toThrow(NO_PENDING_UPDATE);
  });
});

describe('updaterAdapter.check', () => {
  it('keeps the shell update and answers its version and notes', async () => {
    const fake = installFakeShell();
    await expect(updaterAdapter.check()).resolves.toEqual({ version: '0.9.12', notes: 'Faster scans.' });
    expect(adapterModule.pendingUpdate).toBe(fake.update);
    expect(fake.shell.updater.check).toHaveBeenCalledWith();
  });

  it('a program the package manager updates: answers managed, and nothing can be downloaded', async () => {
    const fake = installFakeShell();
    fake.shell.updater.check.mockResolvedValueOnce({ managed: true });
    await expect(updaterAdapter.check()).resolves.toEqual({ managed: true });
    expect(adapterModule.pendingUpdate).toBeNull();
    await expect(updaterAdapter.downloadAndInstall(() => {})).rejects.toThrow(NO_PENDING_UPDATE);
  });

  it('absent notes read as ""', async () => {
    const fake = installFakeShell();
    fake.update.body = undefined;
    await expect(updaterAdapter.check()).resolves.toEqual({ version: '0.9.12', notes: '' });
  });

  it('finding nothing resolves null and keeps the earlier update', async () => {
    const fake = installFakeShell();
    await updaterAdapter.check();
    fake.shell.updater.check.mockResolvedValueOnce(null);
    await expect(updaterAdapter.check()).resolves.toBeNull();
    expect(adapterModule.pendingUpdate).toBe(fake.update);
  });

  it.each([
    ['a string', 'update check failed: HTTP 500', 'update check failed: HTTP 500'],
    ['an Error', new Error('update check failed: HTTP 404'), 'update check failed: HTTP 404'],
  ])('a failure (%s) is logged as text and rejects with the same error', async (_n, error, text) => {
    const fake = installFakeShell();
    fake.shell.updater.check.mockRejectedValueOnce(error);
    await expect(updaterAdapter.check()).rejects.toBe(error);
    await flush();
    expect(fake.logs).toEqual(['updater check failed: ' + text]);
  });

  it('a failing log call does not change the failure', async () => {
    const fake = installFakeShell();
    fake.shell.invoke.mockImplementation(() => {
      throw new Error('bridge gone');
    });
    fake.shell.updater.check.mockRejectedValueOnce('offline');
    await expect(updaterAdapter.check()).rejects.toBe('offline');
  });
});

describe('updaterAdapter.downloadAndInstall', () => {
  it('turns byte events into whole percentages and logs the installation', async () => {
    const fake = installFakeShell();
    await updaterAdapter.check();
    const seen: number[] = [];
    const run = updaterAdapter.downloadAndInstall((p) => seen.push(p));
    fake.emit({ event: 'Started', data: { contentLength: 300 } });
    fake.emit({ event: 'Progress', data: { chunkLength: 100 } });
    fake.emit({ event: 'Progress', data: { chunkLength: 100 } });
    fake.emit({ event: 'Progress', data: { chunkLength: 100 } });
    fake.emit({ event: 'Finished', data: {} });
    fake.finish();
    await run;
    expect(seen).toEqual([33, 66, 100, 100]);
    expect(fake.logs).toEqual(['updater installed 0.9.12']);
  });

  it('without a content length every chunk reports 0', async () => {
    const fake = installFakeShell();
    await updaterAdapter.check();
    const seen: number[] = [];
    const run = updaterAdapter.downloadAndInstall((p) => seen.push(p));
    fake.emit({ event: 'Started', data: {} });
    fake.emit({ event: 'Progress', data: { chunkLength: 5000 } });
    fake.emit({ event: 'Finished', data: {} });
    fake.finish();
    await run;
    expect(seen).toEqual([0, 100]);
  });

  it('a failure is logged and rejects with the installer error', async () => {
    const fake = installFakeShell();
    await updaterAdapter.check();
    const run = updaterAdapter.downloadAndInstall(() => {});
    fake.fail('signature verification failed: key id mismatch');
    await expect(run).rejects.toBe('signature verification failed: key id mismatch');
    await flush();
    expect(fake.logs).toEqual(['updater download failed: signature verification failed: key id mismatch']);
  });

  it('relaunch calls the process restart', async () => {
    const fake = installFakeShell();
    await updaterAdapter.relaunch();
    expect(fake.shell.process.relaunch).toHaveBeenCalledTimes(1);
  });
});

// The adapter and controller together, as the dialog sees them.
describe('progress shown while downloading', () => {
  async function offered() {
    const fake = installFakeShell();
    const ctl = createUpdateController(updaterAdapter);
    expect(await ctl.checkNow()).toBe('available');
    ctl.accept();
    await flush();
    return { fake, ctl };
  }

  it('without a content length: 0% throughout, 99% when the download finished, 100% once installed', async () => {
    const { fake, ctl } = await offered();
    const percent = () => ctl.getSnapshot().percent;
    fake.emit({ event: 'Started', data: {} });
    expect(percent()).toBe(0);
    for (let i = 0; i < 5; i++) {
      fake.emit({ event: 'Progress', data: { chunkLength: 65536 } });
      expect(percent()).toBe(0);
    }
    fake.emit({ event: 'Finished', data: {} });
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'downloading', percent: 99 });
    fake.finish();
    await flush();
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'ready', percent: 100 });
  });

  it('a download reporting 100% before it is done still shows 99%', async () => {
    const { fake, ctl } = await offered();
    fake.emit({ event: 'Started', data: { contentLength: 100 } });
    fake.emit({ event: 'Progress', data: { chunkLength: 50 } });
    expect(ctl.getSnapshot().percent).toBe(50);
    fake.emit({ event: 'Progress', data: { chunkLength: 80 } }); // more than announced
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'downloading', percent: 99 });
    fake.emit({ event: 'Finished', data: {} });
    expect(ctl.getSnapshot().percent).toBe(99);
    fake.finish();
    await flush();
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'ready', percent: 100 });
  });

  it('a refused download ends in the error phase', async () => {
    const { fake, ctl } = await offered();
    fake.fail('signature verification failed: signature does not match the download');
    await flush();
    expect(ctl.getSnapshot()).toMatchObject({ phase: 'error', version: '0.9.12' });
  });
});
