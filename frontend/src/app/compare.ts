// The scan history and comparison on the page: whether finished scans are
// kept and how many per folder (sent to the native side at start and on
// every change), the recent scans the welcome screen lists, the earlier
// scans of the folder on screen, and the base the scan on screen is
// compared with (`set_compare`): the previous scan with one click, any
// earlier one from the chooser, or a saved scan.
//
// A base belongs to one epoch: another scan on screen ends the comparison.
// Setting or leaving one fetches again every page on screen and the nested
// overview's answer, which then carry (or no longer carry) the figures of
// the base.

import { formatSize, t } from '../i18n';
import { parseCompareAnswer, parseHistory, parseLatestHistory } from '../compare';
import type { CompareBase, HistoryEntry, TotalsChange } from '../compare';
import type { SizeBy } from '../sizes';
import type { PageStore } from './pageStore';
import { mapScanFileError, nativeFailure } from './nativeErrors';

/** Local storage: "off" when the user turned history off; the number kept per folder. */
export const HISTORY_KEEP_KEY = 'quarrow_history_keep';
export const HISTORY_MAX_KEY = 'quarrow_history_max';
/** The native side's default, and the bounds the setting offers. */
export const HISTORY_MAX_DEFAULT = 10;
export const HISTORY_MAX_LIMIT = 1000;
/** Folders the welcome screen lists. */
export const RECENT_LIMIT = 8;

/** One line of the welcome screen's recent scans: a folder's latest entry and its change since the one before. */
export interface RecentScan {
  root: string;
  entry: HistoryEntry;
  /** null when there is no entry before it */
  change: TotalsChange | null;
}

/** What the page shows of the history and of the comparison. */
export interface CompareUiState {
  /** the base of the scan on screen, or null */
  base: CompareBase | null;
  /** a set_compare on its way */
  busy: boolean;
  /** the entries of the folder on screen, newest first, and which folder they are of */
  entries: HistoryEntry[];
  entriesRoot: string;
  /** the entry the scan on screen was kept as, when known */
  ownEntry: number | null;
  recent: RecentScan[];
  /** entries kept of every folder; null before they were counted */
  stored: number | null;
  /** false once the native side turned history off for this run (an unusable file) */
  available: boolean;
  chooserOpen: boolean;
}

export function createCompareUiState(): CompareUiState {
  return {
    base: null,
    busy: false,
    entries: [],
    entriesRoot: '',
    ownEntry: null,
    recent: [],
    stored: null,
    available: true,
    chooserOpen: false,
  };
}

type Store = Pick<Storage, 'getItem' | 'setItem'> | null;

export function readHistoryKeep(storage: Store): boolean {
  try {
    return storage?.getItem(HISTORY_KEEP_KEY) !== 'off';
  } catch {
    return true;
  }
}

/** The number kept per folder: a whole number from 1 to HISTORY_MAX_LIMIT, else the default. */
export function readHistoryMax(storage: Store): number {
  try {
    return clampMax(Number(storage?.getItem(HISTORY_MAX_KEY) ?? NaN));
  } catch {
    return HISTORY_MAX_DEFAULT;
  }
}

export function clampMax(n: number): number {
  if (!Number.isFinite(n) || n < 1) return HISTORY_MAX_DEFAULT;
  return Math.min(HISTORY_MAX_LIMIT, Math.floor(n));
}

/** The folder a history entry or a scan is kept under: its path without trailing separators ("/" stays). */
export function rootKey(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  return trimmed === '' ? path.slice(0, 1) : trimmed;
}

/**
 * The entry before the scan on screen: the newest one that is not the scan
 * itself. The scan is known by the entry it was kept as; until that is
 * known, an entry made after the scan began with the scan's very totals is
 * taken for it (comparing with it would show no change at all).
 */
export function previousEntry(
  entries: readonly HistoryEntry[],
  own: number | null,
  shown: { startedAt: number; bytes: number; disk: number } | null,
): HistoryEntry | null {
  for (const e of entries) {
    if (own !== null && e.id >= own) continue;
    if (
      own === null &&
      shown !== null &&
      e.time >= shown.startedAt - 1 &&
      e.bytes === shown.bytes &&
      e.disk === shown.disk
    )
      continue;
    return e;
  }
  return null;
}

export interface ComparerDeps {
  page: PageStore;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  toast?(kind: 'ok' | 'err', text: string): void;
  log?(msg: string): void;
  storage?: Store;
  /** every page on screen and the nested overview fetched again */
  refresh(): void;
  /** starts a scan of a folder */
  scan(path: string): void;
  /** seconds since 1970 */
  now?(): number;
}

export class Comparer {
  /** the epoch the page last saw on screen; its change ends the comparison */
  private epoch = 0;
  /** when the scan on screen began, as the page saw it (seconds since 1970) */
  private startedAt = 0;
  /** a folder whose scan, once kept, is compared with the one before (the welcome screen's Compare) */
  private compareWhenKept: string | null = null;
  private scanning = false;

  constructor(private readonly deps: ComparerDeps) {
    deps.page.subscribe(() => this.follow());
  }

  private get state(): CompareUiState {
    return this.deps.page.compare;
  }

  private now(): number {
    return this.deps.now ? this.deps.now() : Date.now() / 1000;
  }

  /** The folder of the scan on screen, as the history keys it; "" before any. */
  shownRoot(): string {
    const tree = this.deps.page.tree;
    const root = tree.get(tree.rootIdx);
    return root ? rootKey(root.name) : '';
  }

  private follow(): void {
    const s = this.deps.page.session;
    if (s.curEpoch !== this.epoch) {
      this.epoch = s.curEpoch;
      this.startedAt = this.now();
      const st = this.state;
      if (st.base !== null) st.base = null;
      if (st.ownEntry !== null) st.ownEntry = null;
      if (st.chooserOpen) st.chooserOpen = false;
      this.deps.page.model.setCompare(null);
    }
    if (s.scanning !== this.scanning) {
      this.scanning = s.scanning;
      // A scan ended: the folder's entries are what the chooser and one click offer.
      if (!s.scanning && s.curEpoch > 0) void this.loadEntries().then(() => this.compareIfAsked());
    }
  }

  // ---- settings --------------------------------------------------------------

  /** At start: the native side learns the user's choice, and the page what history it has. */
  async start(): Promise<void> {
    await this.sendSettings();
    await this.loadRecent();
  }

  private async sendSettings(): Promise<void> {
    const v = this.deps.page.view;
    try {
      const a = (await this.deps.call('set_history', { keep: v.historyKeep, max: v.historyMax })) as Record<
        string,
        unknown
      > | null;
      if (a && typeof a === 'object') this.state.available = a.available !== false;
    } catch (err) {
      this.deps.log?.(`set_history: ${nativeFailure(err).text}`);
    }
  }

  setKeep(on: boolean): void {
    this.deps.page.view.historyKeep = on;
    try {
      this.deps.storage?.setItem(HISTORY_KEEP_KEY, on ? 'on' : 'off');
    } catch {
      // Lost at the next start, nothing else.
    }
    void this.sendSettings();
  }

  setMax(n: number): void {
    const max = clampMax(n);
    this.deps.page.view.historyMax = max;
    try {
      this.deps.storage?.setItem(HISTORY_MAX_KEY, String(max));
    } catch {
      // As above.
    }
    void this.sendSettings();
  }

  /** "Forget history": every entry of every folder. */
  async forget(): Promise<void> {
    try {
      const a = (await this.deps.call('forget_history', {})) as Record<string, unknown> | null;
      const n = Number(a?.forgotten);
      this.deps.toast?.('ok', t('cmp.forgotten', { n: Number.isFinite(n) ? n.toLocaleString() : '0' }));
    } catch (err) {
      this.deps.log?.(`forget_history: ${nativeFailure(err).text}`);
      this.deps.toast?.('err', t('cmp.historyFailed'));
    }
    await Promise.all([this.loadRecent(), this.loadEntries()]);
  }

  // ---- the history's events ----------------------------------------------------

  /** A scan was kept: the lists follow, and a comparison asked for on the welcome screen is made. */
  onWritten(p: unknown): void {
    const o = (p ?? {}) as Record<string, unknown>;
    const root = typeof o.root === 'string' ? rootKey(o.root) : '';
    const id = Number(o.id);
    if (!root) return;
    // The newest entry of the folder on screen is the scan on screen (an opened scan is never kept).
    const shown = root === this.shownRoot() && !this.deps.page.session.origin;
    if (shown && Number.isSafeInteger(id)) this.state.ownEntry = id;
    void this.loadRecent();
    if (shown) void this.loadEntries().then(() => this.compareIfAsked());
  }

  /** The comparison the welcome screen asked for, once the new scan is finished and kept (or history is off). */
  private compareIfAsked(): void {
    const root = this.compareWhenKept;
    const s = this.deps.page.session;
    if (root === null || root !== this.shownRoot() || s.scanning || s.curEpoch <= 0) return;
    if (this.deps.page.view.historyKeep && this.state.ownEntry === null) return;
    this.compareWhenKept = null;
    void this.compareWithPrevious();
  }

  /** The history file was damaged and replaced: the earlier scans are gone from the lists. */
  onReset(p: unknown): void {
    const o = (p ?? {}) as Record<string, unknown>;
    this.deps.log?.(`history file damaged, moved to ${String(o.moved_to ?? '?')}`);
    this.deps.toast?.('err', t('cmp.reset'));
    void this.loadRecent();
    void this.loadEntries();
  }

  // ---- lists ---------------------------------------------------------------------

  private async list(root: string): Promise<HistoryEntry[] | null> {
    try {
      return parseHistory(await this.deps.call('scan_history', { path: root }));
    } catch (err) {
      this.deps.log?.(`scan_history: ${nativeFailure(err).text}`);
      return null;
    }
  }

  /** The entries of the folder on screen. */
  async loadEntries(): Promise<void> {
    const root = this.shownRoot();
    if (!root) return;
    const list = await this.list(root);
    if (list === null || root !== this.shownRoot()) return;
    this.state.entries = list;
    this.state.entriesRoot = root;
  }

  /** The welcome screen's list: the latest entry of each folder kept, whoever kept it, newest first; and the count of all. */
  async loadRecent(): Promise<void> {
    let answer: unknown;
    try {
      answer = await this.deps.call('scan_history', { limit: RECENT_LIMIT });
    } catch (err) {
      this.deps.log?.(`scan_history: ${nativeFailure(err).text}`);
      return;
    }
    const latest = parseLatestHistory(answer);
    if (!latest) return;
    this.state.recent = latest.entries.map(({ entry, change }) => ({ root: entry.root, entry, change }));
    this.state.stored = latest.stored;
  }

  // ---- comparing -----------------------------------------------------------------

  /** The entry "Compare with previous" would take; null when there is none. */
  previous(): HistoryEntry | null {
    const st = this.state;
    if (st.entriesRoot !== this.shownRoot()) return null;
    const tree = this.deps.page.tree;
    const root = tree.get(tree.rootIdx);
    const shown = root ? { startedAt: this.startedAt, bytes: root.size, disk: root.disk } : null;
    // An opened scan was never kept: every entry is before it.
    return previousEntry(st.entries, this.deps.page.session.origin ? null : st.ownEntry, shown);
  }

  /** Whether a base can be set now: a finished scan on screen, nothing being set. */
  canCompare(): boolean {
    const s = this.deps.page.session;
    return s.curEpoch > 0 && !s.scanning && !this.state.busy;
  }

  async compareWithPrevious(): Promise<boolean> {
    if (this.state.entriesRoot !== this.shownRoot()) await this.loadEntries();
    const prev = this.previous();
    if (!prev) {
      this.deps.toast?.('err', t('cmp.noPrevious'));
      return false;
    }
    return this.setBase({ history: prev.id });
  }

  /** Compares the scan on screen with a history entry or a saved scan at a path. */
  async setBase(from: CompareBase['from']): Promise<boolean> {
    if (!this.canCompare()) return false;
    const epoch = this.deps.page.session.curEpoch;
    this.state.busy = true;
    try {
      const answer = await this.deps.call('set_compare', { epoch, base: from });
      return this.took(answer, from, epoch);
    } catch (err) {
      this.refused('set_compare', err, 'file' in from);
      return false;
    } finally {
      this.state.busy = false;
    }
  }

  /** A saved scan chosen in the desktop's file dialog as the base; its path never comes to the page. */
  async chooseFile(texts: { title: string; accept: string; filter: string }): Promise<boolean> {
    if (!this.canCompare()) return false;
    const epoch = this.deps.page.session.curEpoch;
    this.state.busy = true;
    try {
      const answer = await this.deps.call('open_scan_dialog', { ...texts, compare: epoch });
      if (answer === null || answer === undefined) return false;
      return this.took(answer, { file: '' }, epoch);
    } catch (err) {
      this.refused('open_scan_dialog', err, true);
      return false;
    } finally {
      this.state.busy = false;
    }
  }

  private took(answer: unknown, from: CompareBase['from'], epoch: number): boolean {
    const base = parseCompareAnswer(answer, from);
    // Another scan came on screen meanwhile: the native side keeps the base for the old epoch only.
    if (!base || this.deps.page.session.curEpoch !== epoch) return false;
    this.state.base = base;
    this.state.chooserOpen = false;
    this.deps.page.model.setCompare(base);
    this.deps.refresh();
    return true;
  }

  private refused(command: string, err: unknown, file: boolean): void {
    this.deps.log?.(`${command}: ${nativeFailure(err).text}`);
    this.deps.toast?.('err', file ? t(mapScanFileError(err)) : t('cmp.failed'));
  }

  /** Back to the scan alone. */
  async leave(): Promise<void> {
    const st = this.state;
    if (st.base === null) return;
    const epoch = st.base.epoch;
    st.base = null;
    this.deps.page.model.setCompare(null);
    try {
      await this.deps.call('set_compare', { epoch, base: null });
    } catch (err) {
      // The scan went meanwhile, and its comparison with it.
      this.deps.log?.(`set_compare: ${nativeFailure(err).text}`);
    }
    this.deps.refresh();
  }

  /** The welcome screen's Compare: scans the folder again, then compares with the scan before. */
  scanAndCompare(root: string): void {
    this.compareWhenKept = rootKey(root);
    this.deps.scan(root);
  }

  openChooser(): void {
    if (!this.canCompare()) return;
    this.state.chooserOpen = true;
    void this.loadEntries();
  }

  closeChooser(): void {
    this.state.chooserOpen = false;
  }

  /** "12 Dec 2026, 14:02 · 3.4 GB": an entry as the chooser and the welcome screen name it. */
  static entryLine(e: HistoryEntry, by: SizeBy): string {
    return entryDate(e.time) + ' · ' + formatSize(by === 'disk' ? e.disk : e.bytes);
  }
}

/** "2026-12-01 14:02", local time. */
export function entryDate(seconds: number): string {
  if (!(seconds > 0)) return '?';
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
