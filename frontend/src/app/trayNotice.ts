// The notice that closing the window kept Quarrow running in the tray. The
// native side hides the window only when a tray icon is shown (without one,
// closing quits) and then tells the page, which says so in a desktop
// notification the first time in a run, unless the user turned it off.

/** Local storage key of the setting; the notice is on unless it holds "off". */
export const TRAY_NOTICE_KEY = 'quarrow_tray_notice';

type Store = Pick<Storage, 'getItem' | 'setItem'> | null;

export function readTrayNotice(storage: Store): boolean {
  try {
    return storage?.getItem(TRAY_NOTICE_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function writeTrayNotice(storage: Store, on: boolean): void {
  try {
    storage?.setItem(TRAY_NOTICE_KEY, on ? 'on' : 'off');
  } catch {
    // An unwritable store only loses the choice at the next start.
  }
}

export class TrayNotice {
  private told = false;

  constructor(
    private readonly call: (name: string, args?: Record<string, unknown>) => Promise<unknown>,
    private readonly storage: Store,
    private readonly text: () => string,
  ) {}

  /** The window was closed to the tray. */
  closed(): void {
    if (this.told || !readTrayNotice(this.storage)) return;
    this.told = true;
    this.call('show_notification', { summary: 'Quarrow', body: this.text() }).catch(() => {});
  }
}
