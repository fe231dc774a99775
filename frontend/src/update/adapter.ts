// The page's thin layer over the shell's update installer and process
// restart. It turns the installer's byte events into whole percentages and is
// the one place that writes update failures to the log, so the controller and
// the dialog stay free of shell details.

import { errorText, getShell } from '../shell';
import type { ShellManaged, ShellUpdate } from '../shell';

/** What a successful check found. */
export interface FoundUpdate {
  version: string;
  notes: string;
}

/** The program is installed by the system's package manager, which updates it. */
export interface ManagedUpdates {
  managed: true;
}

export type CheckAnswer = FoundUpdate | ManagedUpdates | null;

export function isManaged(answer: CheckAnswer | undefined): answer is ManagedUpdates {
  return !!answer && (answer as Partial<ManagedUpdates>).managed === true;
}

export interface UpdateAdapter {
  /** null when no newer release exists (and always outside the shell) */
  check(): Promise<CheckAnswer>;
  /** installs the update found by the last check; onPercent gets whole percentages */
  downloadAndInstall(onPercent: (percent: number) => void): Promise<void>;
  relaunch(): Promise<void>;
}

export const NO_PENDING_UPDATE = 'updater: no pending update (check first)';

/**
 * The shell's update object from the last check that found one. A check that
 * finds nothing keeps it: the controller only downloads after a finding, and
 * a later "nothing" does not undo an update the user may still be installing.
 */
export let pendingUpdate: ShellUpdate | null = null;

/** For tests: forget the pending update between cases. */
export function clearPendingUpdate(): void {
  pendingUpdate = null;
}

function debugLog(msg: string): void {
  const shell = getShell();
  if (!shell) return;
  try {
    // A log line must never turn a failure into a different one.
    void Promise.resolve(shell.invoke('debug_log', { msg })).catch(() => {});
  } catch {
    /* ignored: see above */
  }
}

function numberOr0(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

export const updaterAdapter: UpdateAdapter = {
  async check() {
    const shell = getShell();
    if (!shell) return null;
    let update: ShellUpdate | ShellManaged | null;
    try {
      update = await shell.updater.check();
    } catch (e) {
      debugLog('updater check failed: ' + errorText(e));
      throw e;
    }
    if (!update) return null;
    // Nothing to keep: there is no update to install in place.
    if ('managed' in update && update.managed === true) return { managed: true };
    update = update as ShellUpdate;
    pendingUpdate = update;
    return { version: update.version, notes: update.body ?? '' };
  },

  async downloadAndInstall(onPercent) {
    const update = pendingUpdate;
    if (!update) throw new Error(NO_PENDING_UPDATE);
    let total = 0;
    let received = 0;
    try {
      await update.downloadAndInstall((ev) => {
        const data = ev && typeof ev.data === 'object' && ev.data !== null ? ev.data : {};
        switch (ev?.event) {
          case 'Started':
            total = numberOr0(data.contentLength);
            break;
          case 'Progress':
            received += numberOr0(data.chunkLength);
            onPercent(total > 0 ? Math.floor((received / total) * 100) : 0);
            break;
          case 'Finished':
            onPercent(100);
            break;
        }
      });
    } catch (e) {
      debugLog('updater download failed: ' + errorText(e));
      throw e;
    }
    debugLog('updater installed ' + update.version);
  },

  async relaunch() {
    const shell = getShell();
    if (!shell) throw new Error('updater: no shell to restart');
    await shell.process.relaunch();
  },
};
