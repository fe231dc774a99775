// Scripted stand-ins for the update tests: an adapter whose every call waits
// until the test settles it, and a fake shell global with an installer whose
// download events the test emits one by one.

import { vi } from 'vitest';
import type { CheckAnswer, UpdateAdapter } from '../../src/update/adapter';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise callback run (also under fake timers). */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export interface ScriptedAdapter extends UpdateAdapter {
  checks: Deferred<CheckAnswer>[];
  /** the i-th check, once the controller has made it (calls are made a tick later) */
  checkAt(i: number): Promise<Deferred<CheckAnswer>>;
  downloads: { done: Deferred<void>; onPercent: (p: number) => void }[];
  check: ReturnType<typeof vi.fn> & UpdateAdapter['check'];
  downloadAndInstall: ReturnType<typeof vi.fn> & UpdateAdapter['downloadAndInstall'];
  relaunch: ReturnType<typeof vi.fn> & UpdateAdapter['relaunch'];
}

export function scriptedAdapter(): ScriptedAdapter {
  const checks: Deferred<CheckAnswer>[] = [];
  const downloads: { done: Deferred<void>; onPercent: (p: number) => void }[] = [];
  return {
    checks,
    async checkAt(i: number) {
      await flush();
      if (!checks[i]) throw new Error(`check ${i} was never made`);
      return checks[i];
    },
    downloads,
    check: vi.fn(() => {
      const d = deferred<CheckAnswer>();
      checks.push(d);
      return d.promise;
    }),
    downloadAndInstall: vi.fn((onPercent: (p: number) => void) => {
      const done = deferred<void>();
      downloads.push({ done, onPercent });
      return done.promise;
    }),
    relaunch: vi.fn(() => Promise.resolve()),
  } as ScriptedAdapter;
}

export type InstallerEvent = { event: string; data: Record<string, unknown> };

/** A shell global whose update check and download the test drives. */
export function installFakeShell() {
  const logs: string[] = [];
  let emit: ((ev: InstallerEvent) => void) | null = null;
  let finishDownload: Deferred<void> | null = null;
  const update = {
    version: '0.9.12',
    body: 'Faster scans.' as string | undefined,
    downloadAndInstall: vi.fn((onEvent: (ev: InstallerEvent) => void) => {
      emit = onEvent;
      finishDownload = deferred<void>();
      return finishDownload.promise;
    }),
  };
  const shell = {
    invoke: vi.fn((cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'debug_log') logs.push(String(args?.msg));
      return Promise.resolve(null);
    }),
    listen: () => () => {},
    updater: { check: vi.fn(() => Promise.resolve(update as typeof update | { managed: true } | null)) },
    process: { relaunch: vi.fn(() => Promise.resolve()), exit: vi.fn(() => Promise.resolve()) },
  };
  vi.stubGlobal('window', { __QUARROW__: shell });
  return {
    shell,
    update,
    logs,
    emit: (ev: InstallerEvent) => emit?.(ev),
    finish: () => finishDownload?.resolve(),
    fail: (e: unknown) => finishDownload?.reject(e),
  };
}
