// The update flow's state machine: idle → offered → downloading → ready, with
// error beside downloading. It owns no DOM; the dialog renders its snapshot
// and the settings button reuses checkNow. Everything runs on the page's one
// script thread, so the only races are between promises, handled by the
// in-flight check and the shared download below.

import { isManaged } from './adapter';
import type { FoundUpdate, UpdateAdapter } from './adapter';

export type UpdatePhase = 'idle' | 'offered' | 'downloading' | 'ready' | 'error';

export interface UpdateSnapshot {
  readonly phase: UpdatePhase;
  readonly version: string | null;
  readonly notes: string;
  /** 0..99 while downloading, 100 when ready */
  readonly percent: number;
  /** a check found the program is the system package manager's to update */
  readonly managed: boolean;
}

export type CheckResult = 'available' | 'up-to-date' | 'managed' | 'error';

export interface CheckSchedule {
  initialDelayMs: number;
  intervalMs?: number;
}

export interface UpdateControllerOptions {
  checkSchedule?: CheckSchedule;
  /** share one running download per adapter between callers (default true) */
  dedupeDownloads?: boolean;
}

export interface UpdateController {
  subscribe(listener: () => void): () => void;
  getSnapshot(): UpdateSnapshot;
  checkNow(): Promise<CheckResult>;
  accept(): void;
  dismiss(): void;
  retry(): void;
  installAndRelaunch(): Promise<void>;
  startSchedule(): void;
  dispose(): void;
}

export const INITIAL_SNAPSHOT: UpdateSnapshot = Object.freeze({
  phase: 'idle',
  version: null,
  notes: '',
  percent: 0,
  managed: false,
});

/**
 * One running download per adapter. Progress fans out to every caller that
 * joined it, so a second controller on the same adapter shows the same bar.
 */
interface SharedDownload {
  promise: Promise<void>;
  listeners: Set<(percent: number) => void>;
}
const sharedDownloads = new WeakMap<UpdateAdapter, SharedDownload>();

function runDownload(adapter: UpdateAdapter, dedupe: boolean, onPercent: (p: number) => void): Promise<void> {
  if (!dedupe) return Promise.resolve().then(() => adapter.downloadAndInstall(onPercent));
  const running = sharedDownloads.get(adapter);
  if (running) {
    running.listeners.add(onPercent);
    return running.promise;
  }
  const entry: SharedDownload = { promise: Promise.resolve(), listeners: new Set([onPercent]) };
  entry.promise = Promise.resolve()
    .then(() => adapter.downloadAndInstall((p) => entry.listeners.forEach((l) => l(p))))
    .finally(() => {
      if (sharedDownloads.get(adapter) === entry) sharedDownloads.delete(adapter);
    });
  sharedDownloads.set(adapter, entry);
  return entry.promise;
}

/** A reported percentage as the bar shows it: whole, and 100 only once installed. */
export function downloadPercent(p: number): number {
  if (!Number.isFinite(p)) return 0;
  return Math.min(99, Math.max(0, Math.floor(p)));
}

export function createUpdateController(
  adapter: UpdateAdapter,
  options: UpdateControllerOptions = {},
): UpdateController {
  const dedupe = options.dedupeDownloads !== false;
  let snapshot: UpdateSnapshot = INITIAL_SNAPSHOT;
  let found: FoundUpdate | null = null;
  let inflightCheck: Promise<CheckResult> | null = null;
  let initialTimer: ReturnType<typeof setTimeout> | null = null;
  let intervalTimer: ReturnType<typeof setInterval> | null = null;
  const listeners = new Set<() => void>();

  const set = (next: UpdateSnapshot) => {
    snapshot = Object.freeze(next);
    // A copy, so a listener that unsubscribes (or subscribes) mid-call is safe.
    for (const l of [...listeners]) l();
  };

  const startDownload = () => {
    if (!found || snapshot.phase === 'downloading' || snapshot.phase === 'ready') return;
    set({ ...snapshot, phase: 'downloading', percent: 0 });
    const onPercent = (p: number) => {
      if (snapshot.phase !== 'downloading') return;
      const percent = downloadPercent(p);
      if (percent !== snapshot.percent) set({ ...snapshot, percent });
    };
    runDownload(adapter, dedupe, onPercent).then(
      () => {
        if (snapshot.phase === 'downloading') set({ ...snapshot, phase: 'ready', percent: 100 });
      },
      () => {
        if (snapshot.phase === 'downloading') set({ ...snapshot, phase: 'error' });
      },
    );
  };

  const checkNow = (): Promise<CheckResult> => {
    // An update is on screen or being handled: asking the server again would
    // only offer the same thing twice.
    if (snapshot.phase !== 'idle') return Promise.resolve('available');
    if (inflightCheck) return inflightCheck;
    const run: Promise<CheckResult> = Promise.resolve()
      .then(() => adapter.check())
      .then(
        (update): CheckResult => {
          if (!update) return 'up-to-date';
          if (isManaged(update)) {
            if (!snapshot.managed) set({ ...snapshot, managed: true });
            return 'managed';
          }
          found = update;
          set({ ...snapshot, phase: 'offered', version: update.version, notes: update.notes ?? '', percent: 0 });
          return 'available';
        },
        (): CheckResult => 'error',
      )
      .finally(() => {
        if (inflightCheck === run) inflightCheck = null;
      });
    inflightCheck = run;
    return run;
  };

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    checkNow,
    accept() {
      if (snapshot.phase === 'offered') startDownload();
    },
    retry() {
      if (snapshot.phase === 'error') startDownload();
    },
    dismiss() {
      if (snapshot.phase !== 'offered' && snapshot.phase !== 'error') return;
      found = null;
      // A managed program is never offered anything, so nothing is lost here.
      set(INITIAL_SNAPSHOT);
    },
    installAndRelaunch() {
      if (snapshot.phase !== 'ready') return Promise.resolve();
      // The new version is installed already; if the restart fails the user
      // gets it on the next start, so there is nothing to show here.
      return adapter.relaunch().catch(() => {});
    },
    startSchedule() {
      const schedule = options.checkSchedule;
      // The initial timer handle is kept after it fired, so calling this again
      // (a remount) does not check a second time; dispose() clears it.
      if (!schedule || initialTimer !== null || intervalTimer !== null) return;
      initialTimer = setTimeout(() => {
        void checkNow();
        if (schedule.intervalMs && schedule.intervalMs > 0) {
          intervalTimer = setInterval(() => void checkNow(), schedule.intervalMs);
        }
      }, schedule.initialDelayMs);
    },
    dispose() {
      if (initialTimer !== null) clearTimeout(initialTimer);
      if (intervalTimer !== null) clearInterval(intervalTimer);
      initialTimer = null;
      intervalTimer = null;
    },
  };
}
