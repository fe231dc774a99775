// The scan as the main window sees it. One ScanController per window writes
// the window's page store (pageStore.ts): the scan session, the page's tree,
// the open folders and the Back/Forward steps. Every write announces itself,
// and the views and the treemap, which subscribe, show the change; nothing
// here asks anything to repaint. Scan events arrive several times a second
// and most of them change nothing visible: the session's bookkeeping fields
// are quiet, so such an event repaints nothing.
//
// The selected and hovered entry (Selection) are ids; whatever shows the
// selected entry looks it up by id in the tree (entryById), never from a copy.
//
// Ordering contract: command answers arrive in any order. Correctness rests on
// the epoch: a children page is used only if its epoch still equals curEpoch
// when it arrives, and events of other epochs are dropped except start events
// and adoption (epochDecision); once start_scan has answered the epoch of the
// scan it started, events of older scans are dropped too.

import { SavedScans } from './savedScans';
import { Comparer } from './compare';
import { NO_IDX, folderId, joinChildPath, parseFolderId } from '../store';
import type { ChildEntry, ChildrenPage, StoreNode } from '../store';
import { nodeSize, sizeOf } from '../sizes';
import type { SizeBy } from '../sizes';
import { PageStore } from './pageStore';
import { TreeSync } from './treeSync';
import { SubtreeSync } from './subtreeSync';
import { Actions } from './actions';
import type { TreeChangedPayload } from './treeSync';
import type { PendingHandOver, ScanUiState, StatusLine, UnreadableList } from './pageStore';
export type { PendingHandOver, ScanUiState, StatusLine, UnreadableFolder, UnreadableList } from './pageStore';
import type { Params } from '../i18n';
import { fileCountText, formatSize } from '../i18n';
import { findDriveForPath } from './drives';
import { expandHome, readHomeSize, splitParent, writeHomeSize } from './home';
import type { DriveInfo } from './drives';
import { epochDecision } from './epoch';
import { mapScanError, mapScanFileError, nativeFailure } from './nativeErrors';
import { PROGRESS_THROTTLE_MS, progressPercent } from './progress';
import type { TrashCandidate, TrashContext, TrashPreview, TrashTarget } from './trash';
import type { ToastAction } from './dom';
import { childItem, childPrefix } from '../renderer/layout';
import type { DisplayItem } from '../renderer/layout';

export { CHILDREN_CAP } from './treeSync';
export type { TreeChangedPayload } from './treeSync';
/** While scanning, the root and every open folder are fetched again this often. */
export const REFRESH_MS = 2000;
export const HEAP_REPORT_MS = 5000;
/** Every 500th sampled self-check line is written, so a long run keeps a bounded log. */
export const SMOKE_SAMPLE = 500;

/** A treemap tile as the controller needs it (the renderer's Tile fits). */
export interface TileLike {
  item: { id: string; name: string; path: string; isDir: boolean; size: number; files: number };
}

/**
 * What the controller uses of the treemap renderer (TreemapRenderer fits). The
 * renderer draws the page store's tree, open folders and view-model, which it
 * subscribes to; the controller gives it only the volume's figures and, when
 * the user watches a tile go, asks for the paint at once.
 */
export interface ControllerRenderer {
  setDriveInfo(used: number, free: number): void;
  schedule(immediate?: boolean): void;
  /** The tile of an id in the last layout (TreemapRenderer has it; fakes may not). */
  itemById?(id: string): { item: DisplayItem } | null;
  /** Zoom 1, no pan: the whole view root in the map. */
  resetView?(): void;
  /** The folder the last layout drew from, and the region's size: what the nested overview asks for. */
  readonly layoutRoot?: number | null;
  regionSize?(): { w: number; h: number };
}

/**
 * What the native side sends as `file_drop` when something dropped onto the
 * window started no scan: `refused: 'no_folder'` when no folder was among the
 * items, `error` and `code` of what refused the dropped folder's start, and
 * `open_scan: true` beside them when what was refused was a dropped saved scan.
 */
export interface FileDropPayload {
  refused?: unknown;
  error?: unknown;
  code?: unknown;
  open_scan?: unknown;
}

/** What the native side sends as `scan_handed_over`: a folder another launch handed over, by its offer's id. */
export interface HandOverPayload {
  id?: unknown;
  path?: unknown;
  /** a saved scan (`quarrow -f`, or a file whose content is one), to be opened */
  open_scan?: unknown;
}

/** What the native `scan_snapshot` command answers when a scan exists. */
export interface ScanSnapshot {
  epoch: number;
  root: string;
  final: ScanEventPayload | null;
}

export interface ScanEventPayload {
  t?: unknown;
  epoch?: unknown;
  path?: unknown;
  bytes?: unknown;
  disk?: unknown;
  unreadable?: unknown;
  mounts?: unknown;
  done_dirs?: unknown;
  total_dirs?: unknown;
  [key: string]: unknown;
}

export interface ControllerDeps {
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  inShell: boolean;
  /** monotonic milliseconds */
  now(): number;
  /** a scan came into view: hide the welcome overlay, show the path in the address field */
  showScan?(path: string): void;
  /** a toast; with an action, a button (Undo) in it */
  toast?(kind: 'ok' | 'err', text: string, action?: ToastAction): void;
  /** translation of a status key, used for toasts */
  t?(key: string, params?: Params): string;
  /** where the page keeps what it remembers between starts (the home folder's size) */
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** copies a text to the clipboard (the "Copy path" of a folder nothing here could show) */
  copy?(text: string): void;
}

export class ScanController {
  /** The window's one store: the controller writes the scan session, the tree and the open folders in it. */
  readonly page: PageStore;
  renderer: ControllerRenderer | null = null;

  /** The one route of folder pages into the tree, and what is fetched again when. */
  readonly sync: TreeSync;
  /** What the user does to entries and the scan: each refused command told one way. */
  readonly actions: Actions;
  /** Saved scans: opening and saving them, and where the scan on screen came from. */
  readonly saved: SavedScans;
  /** The one route of the nested overview's `list_subtree` answers. */
  readonly subtree: SubtreeSync;
  /** The scan history and the comparison with an earlier scan. */
  readonly compare: Comparer;

  constructor(
    readonly deps: ControllerDeps,
    page: PageStore = new PageStore(),
  ) {
    this.page = page;
    this.sync = new TreeSync({
      page,
      inShell: deps.inShell,
      call: (name, args) => this.call(name, args),
      ready: () => this.renderer !== null,
      adoptedRoot: (path) => this.resetForAdoptedRoot(path),
      attached: (p) => {
        this.noteHomeSize(p);
        this.settleViewRoot();
      },
      applied: () => this.subtree.refresh(),
    });
    this.actions = new Actions(this);
    this.saved = new SavedScans({
      page,
      call: (name, args) => this.call(name, args),
      toast: (kind, text) => this.deps.toast?.(kind, text),
      log: (msg) => this.log(msg),
    });
    this.compare = new Comparer({
      page,
      call: (name, args) => this.call(name, args),
      toast: (kind, text) => this.deps.toast?.(kind, text),
      log: (msg) => this.log(msg),
      storage: deps.storage ?? null,
      refresh: () => this.refreshLoaded(),
      scan: (path) => this.startScan(path),
    });
    this.subtree = new SubtreeSync({
      page,
      inShell: deps.inShell,
      call: (name, args) => this.call(name, args),
      map: () => {
        const r = this.renderer;
        if (!r || !r.regionSize) return null;
        const { w, h } = r.regionSize();
        return { root: r.layoutRoot ?? this.store.rootIdx, width: w, height: h };
      },
    });
  }

  get state(): ScanUiState {
    return this.page.session;
  }
  /** The page's mirror of the native tree; reset by every new scan, never replaced. */
  get store() {
    return this.page.tree;
  }
  get expansion() {
    return this.page.expansion;
  }
  get history() {
    return this.page.history;
  }
  get selection() {
    return this.page.selection;
  }
  get moved() {
    return this.page.moved;
  }
  /** The size the window shows; children pages are asked for folded by it. */
  get sizeBy(): SizeBy {
    return this.page.view.sizeBy;
  }
  /** Whether the scans the page starts stay on the file system of their folder. */
  get oneFileSystem(): boolean {
    return this.page.view.oneFileSystem;
  }
  set oneFileSystem(on: boolean) {
    this.page.view.oneFileSystem = on;
  }
  get home(): string | null {
    return this.page.session.home;
  }
  get homeSize(): number | null {
    return this.page.session.homeSize;
  }
  get handOver(): PendingHandOver | null {
    return this.page.session.handOver;
  }
  get drives(): DriveInfo[] {
    return this.page.session.drives;
  }

  /**
   * The native epochs whose start and whose end the page has applied. A scan
   * taken over from the snapshot may still deliver the events the snapshot
   * already stood for; each native epoch starts and ends once, so a repeat is
   * recognised by its epoch alone.
   */
  private begunEpoch = 0;
  private endedEpoch = 0;
  /** Scans this page asked to start: a snapshot asked for before one of them does not override it. */
  private starts = 0;
  /** The epoch that the latest start_scan answered: events of older scans are stale once it is known. */
  private asked = 0;
  /** The scan whose cancel follows a refused start: its cancel must not hide the start error. */
  private refusedOver = 0;
  /** The path of the scan in view, as its status line names it. */
  private scanPath = '';
  /** Counts the changes of view root: a folder page that arrives after one opens nothing in place. */
  private rootChanges = 0;
  /** Counts the asks to open a folder full-size: only the latest one, once its pages are in, is carried out. */
  private fullSizeAsks = 0;

  call(name: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.deps.call(name, args);
  }

  /** For calls whose failure is of no interest to anyone. */
  quiet(name: string, args?: Record<string, unknown>): void {
    this.call(name, args).catch(() => {});
  }

  setStatus(key: string, params?: Params): void {
    this.state.status = params ? { key, params } : { key };
  }

  log(msg: string): void {
    this.quiet('debug_log', { msg });
  }

  smokeLog(msg: string): void {
    const s = this.state;
    if (!s.smoke) return;
    s.dbgCount++;
    if (smokeSampleWrites(s.dbgCount, msg)) this.log(`${s.dbgCount}|${msg}`);
  }

  // ---- start-up ------------------------------------------------------------

  attachRenderer(r: ControllerRenderer): void {
    this.renderer = r;
  }

  /** Runs once the renderer exists; each step's failure is ignored. */
  async startup(): Promise<void> {
    try {
      this.state.smoke = Boolean(await this.call('is_smoke_mode'));
    } catch {
      this.state.smoke = false;
    }
    this.smokeLog('smoke mode: ' + this.state.smoke);
    try {
      const home = await this.call('home_folder');
      if (typeof home === 'string' && home.startsWith('/')) {
        this.page.session.homeSize = readHomeSize(this.deps.storage ?? null, home);
        this.page.session.home = home;
        this.page.model.setHome(home);
      }
    } catch {
      // No home folder known: "~" stays as typed and only the usual home places get home advice.
    }
    try {
      const rules = await this.call('load_user_rules');
      if (Array.isArray(rules) && rules.length > 0) this.page.model.setUserRules(rules);
    } catch {
      // No user rules: the built-in ones apply.
    }
    await this.refreshDrives();
    await this.compare.start();
  }

  /**
   * Called once the page listens for scan events: a scan started from the
   * command line may have started, or even ended, before that, and its events
   * are then gone. The native side keeps the latest scan's epoch, root and
   * final event; following them as if they were events, and dropping repeats
   * (onScanEvent), gives the same view whatever the timing.
   */
  async catchUp(): Promise<void> {
    const asked = this.starts;
    let snap: unknown;
    try {
      snap = await this.call('scan_snapshot');
    } catch {
      return;
    }
    // A scan the user started meanwhile is the one to show.
    if (this.starts !== asked) return;
    this.followSnapshot(snap);
    // A second launch in the first moments, before the page listened.
    try {
      const offer = await this.call('pending_hand_over');
      if (offer && typeof offer === 'object' && !this.handOver) this.onHandOver(offer as HandOverPayload);
    } catch {
      // Nothing waits, as far as the page can tell.
    }
  }

  private followSnapshot(raw: unknown): void {
    if (!raw || typeof raw !== 'object') return;
    const snap = raw as Partial<ScanSnapshot>;
    const epoch = Number(snap.epoch);
    if (!Number.isSafeInteger(epoch) || epoch <= 0 || epoch < this.state.curEpoch) return;
    if (epoch > this.state.curEpoch) this.onScanEvent({ t: 'start', epoch, path: String(snap.root ?? '') });
    if (snap.final && typeof snap.final === 'object') this.onScanEvent(snap.final);
  }

  /**
   * While a scan runs: the root and the open folders fetched again, and the
   * page's heap figures to the log. Returns the stop function.
   */
  startRefresh(): () => void {
    const refresh = setInterval(() => {
      if (this.state.scanning) this.refreshLoaded();
    }, REFRESH_MS);
    const heap = setInterval(() => {
      if (!this.state.scanning) return;
      const mem = (performance as unknown as { memory?: { usedJSHeapSize: number; jsHeapSizeLimit: number } }).memory;
      if (!mem) return;
      const mib = (b: number) => Math.round(b / 1048576);
      this.log(`frontend heap used=${mib(mem.usedJSHeapSize)}MB limit=${mib(mem.jsHeapSizeLimit)}MB`);
    }, HEAP_REPORT_MS);
    return () => {
      clearInterval(refresh);
      clearInterval(heap);
    };
  }

  // ---- scan control ----------------------------------------------------------

  startScan(rawPath: string): void {
    const path = expandHome(String(rawPath ?? '').trim(), this.home);
    if (!path) return;
    const s = this.state;
    if (s.scanning) {
      // Not awaited and not caught: a failure reaches the unhandled-rejection log.
      void this.call('cancel_scan');
      s.scanning = false;
    }
    this.starts++;
    this.refusedOver = 0;
    this.call('start_scan', { path, one_file_system: this.oneFileSystem }).then(
      (res) => {
        // The scan of the answered epoch replaces the one on screen: whatever
        // an older scan still sends is stale, and its start event brings it on.
        const epoch = Number((res as { epoch?: unknown } | null)?.epoch);
        if (Number.isSafeInteger(epoch) && epoch > this.asked) this.asked = epoch;
      },
      (err) => {
        this.failed('start_scan', path, err);
        // Nothing started, so the scan on screen is still the native side's
        // latest; its cancel, which the refused start caused, must not hide why.
        this.refusedOver = s.curEpoch;
        this.setStatus(mapScanError(err));
      },
    );
  }

  /**
   * A drop that started no scan. A dropped folder's scan is started by the
   * native side through the window's own start_scan (its bytes may not be
   * UTF-8, which no page string can carry); the page follows it by its start
   * event, and here learns only of what did not start.
   */
  onFileDrop(p: FileDropPayload): void {
    if (!p || typeof p !== 'object') return;
    if (p.refused === 'no_folder') {
      this.deps.toast?.('err', this.deps.t ? this.deps.t('drop.noFolder') : 'drop.noFolder');
      return;
    }
    if (p.error === undefined) return;
    if (p.open_scan === true) {
      // A dropped saved scan that could not be opened: the scan on screen stays.
      this.log(`dropped scan file refused: ${nativeFailure(p.error).text}`);
      this.setStatus(mapScanFileError(p));
      return;
    }
    this.log(`dropped folder refused: ${nativeFailure(p.error).text}`);
    // As for a refused typed path: the start cancelled the scan on screen,
    // and that cancel must not replace the reason with "Canceled".
    if (this.state.scanning) this.refusedOver = this.state.curEpoch;
    this.setStatus(mapScanError(p));
  }

  /**
   * Another launch handed a folder over (xdg-open, a file manager's Open
   * With). With nothing on screen it is scanned at once; a scan on screen,
   * running or done, is never replaced unasked: the page asks (handOver) and
   * scans only on the user's word. The native side starts the scan by the
   * offer's id, and the page follows it by its start event, as for a drop.
   */
  onHandOver(p: HandOverPayload): void {
    if (!p || typeof p !== 'object') return;
    const id = Number(p.id);
    const path = typeof p.path === 'string' ? p.path : '';
    if (!Number.isSafeInteger(id) || id <= 0 || !path) return;
    if (!this.state.scanning && this.store.rootIdx === null) {
      this.takeHandOver(id, path);
      return;
    }
    this.page.session.handOver = { id, path, openScan: p.open_scan === true };
  }

  /** The user's answer to the question about a handed-over folder: scan it, or keep the scan on screen. */
  answerHandOver(scan: boolean): void {
    const h = this.handOver;
    if (!h) return;
    this.page.session.handOver = null;
    if (scan) this.takeHandOver(h.id, h.path);
  }

  private takeHandOver(id: number, path: string): void {
    this.call('scan_handed_over', { id }).catch((err) => {
      this.failed('scan_handed_over', path, err);
      this.setStatus(mapScanError(err));
    });
  }

  /** The path of the scan on screen, or null when there is none. */
  shownPath(): string | null {
    const root = this.store.get(this.store.rootIdx);
    if (root) return root.name;
    return this.state.scanning && this.scanPath ? this.scanPath : null;
  }

  togglePause(): void {
    const s = this.state;
    s.paused = !s.paused;
    void this.call('set_paused', { paused: s.paused });
    this.showScanning();
  }

  /** The status line of a running scan: its path, or while paused what it has found so far. */
  private showScanning(): void {
    const s = this.state;
    if (!s.scanning) return;
    if (!s.paused) return this.setStatus('status.scanning', { p: this.scanPath });
    this.setStatus('status.paused', {
      p: this.scanPath,
      s: formatSize(s.found.bytes),
      f: fileCountText(s.found.files),
    });
  }

  stop(): void {
    void this.call('cancel_scan');
    this.setStatus('status.stopping');
  }

  onScanEvent(e: ScanEventPayload): void {
    const r = this.renderer;
    if (!r || !e || typeof e !== 'object') return;
    const s = this.state;
    const epoch = Number(e.epoch);
    if (epoch > 0 && (epoch === this.endedEpoch || (e.t === 'start' && epoch === this.begunEpoch))) return;
    if (epoch > 0 && epoch < this.asked) return;
    const d = epochDecision(s.curEpoch, s.scanning, e.t, epoch);
    if (d.adopt) this.adopt(epoch, e.t === 'progress');
    if (!d.handle) return;

    switch (e.t) {
      case 'start': {
        const path = String(e.path ?? '');
        s.curEpoch = epoch;
        this.begunEpoch = epoch;
        this.refusedOver = 0;
        this.sync.started();
        this.beginScanView(path);
        void this.loadChildren(0);
        this.smokeLog('start: ' + path);
        break;
      }
      case 'progress': {
        const bytes = Number(e.bytes);
        const files = Number(e.files);
        if (Number.isFinite(bytes) && Number.isFinite(files)) s.found = { bytes, files };
        // A paused walk reports its last figures as it stops: the status line shows them.
        if (s.paused) return this.showScanning();
        const now = this.deps.now();
        if (now - s.lastProgUpdate < PROGRESS_THROTTLE_MS) return;
        s.lastProgUpdate = now;
        const shown = progressPercent({
          elapsedMs: now - s.scanStartAt,
          disk: Number(e.disk),
          doneDirs: Number(e.done_dirs),
          totalDirs: Number(e.total_dirs),
          driveUsedBytes: s.driveUsedBytes,
          lastShownPct: s.lastShownPct,
        });
        s.lastShownPct = shown;
        s.pct = shown;
        s.progressText = shown + '%';
        break;
      }
      case 'done': {
        this.endedEpoch = epoch;
        s.scanning = false;
        this.takeEndCounts(e);
        s.paused = false;
        this.refreshLoaded();
        s.progressDone = true;
        s.pct = 100;
        s.progressText = '100%';
        const root = this.store.get(this.store.rootIdx);
        if (root) {
          const dirs = root.children.filter((c) => c.d).length;
          this.smokeLog(`done: children=${root.children.length} dirs=${dirs} rootSize=${root.size}`);
        }
        this.setStatus('status.done');
        if (this.home && this.store.get(this.store.rootIdx)?.name === this.home)
          this.rememberHomeSize(Number(this.sizeBy === 'disk' ? e.disk : e.bytes));
        if (s.smoke) this.quiet('smoke_done', { stats: e });
        break;
      }
      case 'cancel': {
        this.endedEpoch = epoch;
        s.scanning = false;
        this.takeEndCounts(e);
        s.paused = false;
        this.refreshLoaded();
        s.progressDone = false;
        s.pct = 0;
        s.progressText = '';
        s.lastShownPct = 0;
        // The start error says why this scan ended; "Canceled" would replace it at once.
        if (epoch !== this.refusedOver) this.setStatus('status.canceled');
        break;
      }
      default:
        break;
    }
  }

  /** What the ended scan could not count: unreadable folders, file systems not entered. */
  private takeEndCounts(e: ScanEventPayload): void {
    const n = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : 0);
    this.state.unreadable = n(e.unreadable);
    this.state.mounts = n(e.mounts);
  }

  /**
   * Follows a scan whose start the page never saw. The bar starts over (the old
   * scan's figures would otherwise hold it up or leave it in the done style),
   * and the store is rebuilt from the adopted scan's root page rather than
   * merged into the previous scan's tree, whose node indices mean other folders.
   */
  private adopt(epoch: number, running: boolean): void {
    const s = this.state;
    s.curEpoch = epoch;
    this.beginProgress('…', running);
    // Also without an old tree: the reset on the root page puts the path into the
    // address field and looks up its volume, which the missed start would have done.
    this.sync.adopt();
    if (running) this.setStatus('status.scanning', { p: '…' });
  }

  private beginScanView(path: string): void {
    if (!this.renderer) return;
    this.showNewTree(path);
    this.beginProgress(path, true);
    this.matchDrive(path);
    this.setStatus('status.scanning', { p: path });
  }

  /** The one place a scan's progress starts over: the bar, the figures found, what it could not count. */
  private beginProgress(path: string, running: boolean): void {
    const s = this.state;
    s.scanning = running;
    s.paused = false;
    s.found = { bytes: 0, files: 0 };
    this.scanPath = path;
    s.driveUsedBytes = 0;
    s.progressDone = false;
    s.pct = 0;
    s.progressText = '0%';
    s.scanStartAt = this.deps.now();
    s.lastShownPct = 0;
    s.unreadable = 0;
    s.mounts = 0;
  }

  private matchDrive(path: string): void {
    const epoch = this.state.curEpoch;
    this.call('list_drives')
      .then((drives) => {
        // A late answer must not set the volume of a scan that has since been replaced.
        if (this.state.curEpoch !== epoch) return;
        const d = findDriveForPath(drives as DriveInfo[], path);
        if (!d) return;
        const total = Number(d.total) || 0;
        const free = Number(d.free) || 0;
        this.state.driveUsedBytes = total - free;
        this.renderer?.setDriveInfo(this.state.driveUsedBytes, free);
      })
      .catch(() => {});
  }

  // ---- children pages --------------------------------------------------------

  /** Resolves with the attached page, or null when nothing was attached. */
  loadChildren(idx: number): Promise<ChildrenPage | null> {
    return this.sync.load(idx);
  }

  /** A finished page of the folder that holds the home folder gives its size (a scan of /home). */
  private noteHomeSize(page: ChildrenPage): void {
    const at = this.home ? splitParent(this.home) : null;
    if (!at || this.state.scanning || page.path !== at.parent) return;
    const entry = page.items.find((it) => it.n === at.name && it.d);
    if (entry && entry.done && typeof entry.s === 'number') this.rememberHomeSize(sizeOf(entry, this.sizeBy));
  }

  private rememberHomeSize(bytes: number): void {
    if (!this.home || !Number.isFinite(bytes) || bytes < 0 || bytes === this.homeSize) return;
    this.page.session.homeSize = bytes;
    writeHomeSize(this.deps.storage ?? null, this.home, bytes);
  }

  private resetForAdoptedRoot(path: string): void {
    if (!this.renderer) return;
    this.showNewTree(path);
    this.matchDrive(path);
  }

  /**
   * An empty tree for the scan at `path`, with nothing open, no steps to go
   * back to and nothing selected: node indices of the old tree name other
   * folders in the new one.
   */
  private showNewTree(path: string): void {
    const r = this.renderer;
    if (!r) return;
    this.store.reset(path);
    this.page.subtree.clear();
    this.expansion.reset();
    this.history.clear();
    this.selection.clear();
    this.deps.showScan?.(path);
  }

  /** Every page on screen fetched again. */
  refreshLoaded(): void {
    this.sync.apply({ what: 'everything' });
  }

  async refreshDrives(): Promise<void> {
    try {
      const list = await this.call('list_drives');
      if (Array.isArray(list)) {
        this.page.session.drives = list as DriveInfo[];
      }
    } catch {
      // The previous list stays.
    }
  }

  // ---- what is shown, and what could not be counted ------------------------------

  /**
   * Shows the other size everywhere at once, from the figures the page has;
   * the pages on screen are fetched again, folded by the new size (which
   * files of a big folder stand alone depends on it), and every other
   * listing before it is shown next.
   */
  setSizeBy(by: SizeBy): void {
    if (by === this.sizeBy) return;
    this.page.view.sizeBy = by;
    this.store.markStale();
    if (this.state.curEpoch !== 0) this.refreshLoaded();
  }

  /** The size on screen of a folder of the page's tree. */
  sizeOfNode(n: StoreNode): number {
    return nodeSize(n, this.sizeBy);
  }

  /**
   * Opens the folders from the root down to the one that lists `path`, so
   * that the entry is on screen in the map and the list. Resolves with
   * whether that folder is the level shown now. Folders open in place as if
   * the user had opened them, each a step to go back over.
   */
  async openLevelOf(path: string): Promise<boolean> {
    const root = this.store.get(this.store.rootIdx);
    if (!root || !this.renderer) return false;
    const epoch = this.state.curEpoch;
    // The folders open in place from the scan root down: the scan root fills the map.
    if (this.expansion.viewRoot !== root.idx) this.showViewRoot(root.idx, true);
    const inside = joinChildPath(root.name, '');
    if (!path.startsWith(inside) || path.length <= inside.length) return false;
    const sep = root.name.includes('/') ? '/' : '\\';
    const names = path.slice(inside.length).split(sep).slice(0, -1);
    let node: StoreNode | undefined = root;
    const chain: string[] = [];
    for (const name of names) {
      if (!node.loaded && !(await this.loadChildren(node.idx))) return false;
      if (epoch !== this.state.curEpoch) return false;
      node = this.store.get(node.idx);
      const entry: ChildEntry | undefined = node?.children.find(
        (c) => c.d === true && c.n === name && typeof c.idx === 'number',
      );
      if (!entry) return false;
      const id = folderId(entry.idx as number);
      chain.push(id);
      await this.expandFolder(id, !this.expansion.has(id));
      if (epoch !== this.state.curEpoch || !this.expansion.has(id)) return false;
      node = this.store.get(entry.idx as number);
      if (!node) return false;
    }
    // Folders open below the level wanted would end the breadcrumb deeper.
    const level = chain.length > 0 ? chain[chain.length - 1] : null;
    if (level === null) this.expansion.collapseAll();
    else {
      for (const id of [...this.expansion.ids]) {
        if (id !== level && !chain.includes(id) && this.expansion.has(id)) this.collapseFolder(id, true);
      }
    }
    return this.expansion.last === level;
  }

  // ---- navigation --------------------------------------------------------------

  /**
   * Opens a folder in place. A folder that cannot show a band (finished and
   * empty, or unreadable) is left closed and leaves no Back step: expanding it
   * would only grow the breadcrumb over an unchanged treemap. The step is
   * recorded when the folder opens, so a refused page records nothing either.
   */
  expandFolder(id: string, record = true): Promise<void> {
    if (!this.renderer) return Promise.resolve();
    const idx = parseFolderId(id);
    const rootChanges = this.rootChanges;
    const open = () => {
      // Only below the view root, and only while it is the one the folder was clicked in.
      const root = this.expansion.viewRoot;
      if (rootChanges !== this.rootChanges || root === null || idx === root) return;
      if (this.store.get(idx) && !this.store.isAncestorOrSelf(root, idx)) return;
      if (record) this.history.record('expand', id);
      this.expansion.expand(id);
    };
    const node = this.store.get(idx);
    let done: Promise<void> = Promise.resolve();
    if (!this.canShowBand(id)) {
      // stays closed
    } else if (node && node.loaded) {
      open();
      // The listing shown at once may predate a change or a switch of size: the fresh one follows.
      if (node.stale) done = this.loadChildren(idx).then(() => {});
    } else if (idx >= 0) {
      done = this.loadChildren(idx).then((page) => {
        if (page && this.canShowBand(id)) open();
      });
    }
    return done;
  }

  /**
   * Whether an open folder would show as a band, by the figures the page has:
   * the store's node, else the tile that was clicked. A folder still being
   * scanned may open; the layout shows its band once it is done.
   */
  private canShowBand(id: string): boolean {
    const r = this.renderer;
    if (!r) return false;
    const node = this.store.get(parseFolderId(id));
    const figures = node ?? r.itemById?.(id)?.item;
    if (!figures) return true;
    const counted = (figures.files ?? 0) + (figures.dirs ?? 0);
    return !(figures.done && counted <= 0);
  }

  collapseFolder(id: string, record = true): void {
    const r = this.renderer;
    if (!r) return;
    if (record) this.history.record('collapse', id);
    this.expansion.collapse(id);
  }

  back(): void {
    const rec = this.history.back();
    if (!rec) return;
    if (rec.t === 'root') this.replayRoot(rec.from, rec.open ?? []);
    else if (rec.t === 'expand') this.collapseFolder(rec.id, false);
    else void this.expandFolder(rec.id, false);
  }

  forward(): void {
    const rec = this.history.forward();
    if (!rec) return;
    if (rec.t === 'root') this.replayRoot(rec.id, []);
    else if (rec.t === 'expand') void this.expandFolder(rec.id, false);
    else this.collapseFolder(rec.id, false);
  }

  /** Backspace and the Up button: closes the deepest folder open in place, else opens the view root's parent. */
  up(): void {
    const id = this.expansion.last;
    if (id) this.collapseFolder(id, true);
    else void this.openParent();
  }

  /** Whether there is a level to go up to: a folder open in place, or a folder above the view root. */
  canGoUp(): boolean {
    return this.expansion.size > 0 || this.expansion.viewRootChain.length > 1;
  }

  /**
   * Alt+Up: the view root's parent full-size, with the folder just left
   * selected. Resolves with whether there was a parent to open.
   */
  async openParent(): Promise<boolean> {
    const chain = this.expansion.viewRootChain;
    if (chain.length < 2) return false;
    await this.openFullSize(chain[chain.length - 2], folderId(chain[chain.length - 1]));
    return true;
  }

  /** Home: the scan root fills the map at zoom 1, nothing open in place; a step to go back over. */
  root(): void {
    const r = this.renderer;
    if (!r) return;
    this.fullSizeAsks++;
    const scan = this.store.rootIdx;
    if (scan !== null && this.store.get(scan)) this.showViewRoot(scan, true);
    r.resetView?.();
  }

  /** The Fit control: zoom and pan start over, the view root whole in the map. */
  fit(): void {
    this.renderer?.resetView?.();
  }

  /**
   * Opens a folder full-size: it becomes the view root and fills the map,
   * the folders open in place close, zoom and pan start over, and the entry
   * `selectId` is selected when given. A folder the page's tree does not
   * hold yet (a find result deep in the scan) is reached by loading the
   * folders on its way down from the scan root. The change is a step to go
   * back over. A folder that would show nothing (finished and empty, or
   * unreadable) does not open; a refused page opens nothing either.
   */
  async openFullSize(folderIdx: number, selectId?: string): Promise<void> {
    if (!this.renderer || !Number.isSafeInteger(folderIdx) || folderIdx < 0) return;
    const epoch = this.state.curEpoch;
    const ask = ++this.fullSizeAsks;
    const current = () => epoch === this.state.curEpoch && ask === this.fullSizeAsks;
    const node = await this.reachFolder(folderIdx);
    if (!node || !current()) return;
    let fresh: Promise<unknown> = Promise.resolve();
    if (!node.loaded) {
      if (!(await this.loadChildren(folderIdx)) || !current()) return;
    } else if (node.stale) fresh = this.loadChildren(folderIdx);
    const id = folderId(folderIdx);
    if (folderIdx !== this.store.rootIdx && !this.canShowBand(id)) return;
    this.showViewRoot(folderIdx, true);
    this.renderer?.resetView?.();
    if (selectId !== undefined) {
      this.selection.select(selectId);
      this.setStatus('sel.statusLine');
    }
    await fresh;
  }

  /**
   * The store's node of a folder, hung below the scan root. A folder the
   * store does not know, or knows without its way up, is reached by its
   * page's path: each folder on the way down from the scan root is loaded
   * and its listing names the next. Null when no way was found.
   */
  private async reachFolder(idx: number): Promise<StoreNode | null> {
    const rootIdx = this.store.rootIdx;
    if (rootIdx === null) return null;
    const known = this.store.get(idx);
    if (known && this.store.isAncestorOrSelf(rootIdx, idx)) return known;
    const epoch = this.state.curEpoch;
    const page = await this.loadChildren(idx);
    const root = this.store.get(this.store.rootIdx);
    if (!page || !root || epoch !== this.state.curEpoch) return null;
    const inside = joinChildPath(root.name, '');
    if (!page.path.startsWith(inside) || page.path.length <= inside.length) return null;
    const sep = root.name.includes('/') ? '/' : '\\';
    const names = page.path.slice(inside.length).split(sep);
    let node: StoreNode | undefined = root;
    for (let i = 0; i < names.length && node; i++) {
      if (!node.loaded && !(await this.loadChildren(node.idx))) return null;
      if (epoch !== this.state.curEpoch) return null;
      node = this.store.get(node.idx);
      const last = i === names.length - 1;
      // The last step is known by its index: a name the native side had to
      // make readable may stand for more than one raw name.
      const entry: ChildEntry | undefined = node?.children.find(
        (c) => c.d === true && typeof c.idx === 'number' && (last ? c.idx === idx : c.n === names[i]),
      );
      if (!entry) return null;
      node = this.store.get(entry.idx as number);
    }
    const found = this.store.get(idx);
    return found && this.store.isAncestorOrSelf(rootIdx, idx) ? found : null;
  }

  /** Makes a folder the view root; with `record`, a step to go back over. Returns whether anything changed. */
  private showViewRoot(idx: number, record: boolean): boolean {
    const from = this.expansion.viewRoot;
    const open = [...this.expansion.chain];
    const id = folderId(idx);
    if (!this.expansion.setViewRoot(idx)) return false;
    this.rootChanges++;
    if (!record || from === null) return true;
    // Opened in place and at once full-size (the two clicks of a double click): one step.
    const latest = this.history.backSteps[this.history.backSteps.length - 1];
    if (latest && latest.t === 'expand' && latest.id === id && open[open.length - 1] === id) {
      this.history.dropLast();
      open.pop();
    }
    this.history.recordRoot(id, folderId(from), open);
    return true;
  }

  /** A step of Back or Forward that changes the view root: the folder `id` fills the map, `open` opens in place again. */
  private replayRoot(id: string | undefined, open: readonly string[]): void {
    const idx = parseFolderId(id ?? '');
    if (idx < 0 || !this.store.get(idx)) return;
    this.fullSizeAsks++;
    this.showViewRoot(idx, false);
    this.renderer?.resetView?.();
    for (const o of open) void this.expandFolder(o, false);
  }

  /**
   * A view root that went away (moved to the Trash, gone from a listing
   * fetched again) gives way to its nearest surviving ancestor; the steps
   * that would lead back to it are forgotten.
   */
  settleViewRoot(): void {
    const chain = this.expansion.viewRootChain;
    const root = this.expansion.viewRoot;
    if (root === null || chain.length < 2) return;
    const keep = this.expansion.survivingViewRoot();
    if (keep === null || keep === root) return;
    const gone = new Set(chain.slice(chain.indexOf(keep) + 1).map(folderId));
    this.showViewRoot(keep, false);
    this.history.forget(gone);
    this.renderer?.resetView?.();
  }

  /**
   * Selects an entry (a tile, or a row of the list) by its id alone; the
   * views repaint through the shared selection, and whatever names the entry
   * looks it up again (selectedEntry) rather than keeping what was clicked.
   */
  selectTile(tile: TileLike | null): void {
    this.selection.select(tile ? tile.item.id : null);
    if (tile) this.setStatus('sel.statusLine');
  }

  /**
   * The status line to show. A line about the selected entry takes its
   * figures from the freshest page and in the size shown, never from the
   * moment it was selected; once no page lists the entry (folded among the
   * other files, gone), the line says the scan's state instead.
   */
  statusLine(): StatusLine {
    const s = this.state;
    if (s.status.key !== 'sel.statusLine') return s.status;
    const it = this.selectedEntry();
    if (it)
      return {
        key: s.status.key,
        params: { p: it.path, s: formatSize(it.size), f: it.files > 0 ? ' · ' + fileCountText(it.files) : '' },
      };
    if (s.scanning) return { key: 'status.scanning', params: { p: this.scanPath } };
    return { key: s.curEpoch !== 0 ? 'status.done' : 'status.ready' };
  }

  /** The selected entry as the latest page shows it, in the size shown; null when nothing is selected or nothing lists it. */
  selectedEntry(): DisplayItem | null {
    const id = this.selection.selectedId;
    return id === null ? null : this.entryById(id);
  }

  /**
   * An entry as the map and the list show it now, looked up by its id in the
   * store's listings: the same display item the layout builds from the same
   * row. The free and unscanned tiles, which no listing holds, come from the
   * map's last layout. Null when nothing shows the id.
   */
  entryById(id: string): DisplayItem | null {
    const found = this.rowOf(id);
    if (!found) {
      // A folder of the nested overview that no page lists is shown from the subtree's answer.
      if (parseFolderId(id) >= 0) return this.nestedFolder(id);
      return FILE_ROW_ID.test(id) ? null : (this.renderer?.itemById?.(id)?.item ?? null);
    }
    const { parent, row } = found;
    const prefix = childPrefix(this.store.pathOf(parent));
    return childItem(row, row.n, folderId(parent.idx), prefix, () => null, undefined, this.sizeBy);
  }

  /** A folder as the nested overview shows it, when the subtree's answer lists it; null otherwise. */
  private nestedFolder(id: string): DisplayItem | null {
    const sub = this.page.subtree.current;
    if (!sub || sub.row(parseFolderId(id)) < 0) return null;
    return this.renderer?.itemById?.(id)?.item ?? null;
  }

  /**
   * Opens a folder in place from the map. A folder of the nested overview
   * whose parents are not open yet has them opened first, from the map's
   * root down, each with its own page, so that the breadcrumb names the way
   * to it and each level shows its files.
   */
  async openNested(id: string): Promise<void> {
    const idx = parseFolderId(id);
    const sub = this.page.subtree.current;
    const chain = idx >= 0 && sub ? sub.chainTo(idx) : null;
    if (chain) {
      const epoch = this.state.curEpoch;
      for (const up of chain.slice(0, -1)) {
        const upId = folderId(up);
        if (this.expansion.has(upId)) continue;
        await this.expandFolder(upId);
        if (epoch !== this.state.curEpoch || !this.expansion.has(upId)) return;
      }
    }
    await this.expandFolder(id);
  }

  /** The row of the store's listings that stands for an entry id, with the folder listing it; null when none does. */
  private rowOf(id: string): { parent: StoreNode; row: ChildEntry } | null {
    const file = FILE_ROW_ID.exec(id);
    if (file) {
      const parent = this.store.get(parseFolderId(file[1]));
      // A link to a folder is a row of its own, named as a file is: the scan never enters it.
      const row = parent?.children.find((c) => (!c.d || typeof c.link === 'string') && c.n === file[2]);
      return parent && row ? { parent, row } : null;
    }
    const idx = parseFolderId(id);
    if (idx < 0) return null;
    const node = this.store.get(idx);
    const parent: StoreNode | undefined = node && node.pidx !== NO_IDX ? this.store.get(node.pidx) : undefined;
    const row = parent?.children.find((c) => c.d === true && c.idx === idx);
    return parent && row ? { parent, row } : null;
  }

  onTreeChanged(payload: TreeChangedPayload): void {
    this.sync.onTreeChanged(payload);
  }

  /**
   * A refused command, handled one way everywhere: the native text goes to
   * the log, what it means in the page's language to the user (a toast, when
   * the caller says one).
   */
  failed(command: string, about: string, err: unknown, toast?: string): void {
    this.log(`${command} failed${about ? ' for ' + about : ''}: ${nativeFailure(err).text}`);
    if (toast !== undefined) this.deps.toast?.('err', toast);
  }

  tr(): (key: string, params?: Params) => string {
    return this.deps.t ?? ((k: string) => k);
  }

  // ---- actions: the Trash, Undo, export, showing in the file manager (actions.ts) ----

  openInFileManager(entry: { path: string } | null | undefined): void {
    this.actions.openInFileManager(entry);
  }

  offerUnshown(res: unknown): boolean {
    return this.actions.offerUnshown(res);
  }

  trashContext(): TrashContext {
    return this.actions.trashContext();
  }

  canTrash(item: TrashCandidate): boolean {
    return this.actions.canTrash(item);
  }

  trashTargetOf(item: TrashCandidate): TrashTarget {
    return this.actions.trashTargetOf(item);
  }

  previewTrash(target: TrashTarget): Promise<TrashPreview | null> {
    return this.actions.previewTrash(target);
  }

  startHeartbeat(): () => void {
    return this.actions.startHeartbeat();
  }

  listUnreadable(): Promise<UnreadableList | null> {
    return this.actions.listUnreadable();
  }

  trashEntry(target: TrashTarget, neighbour: TileLike | null = null): Promise<boolean> {
    return this.actions.trashEntry(target, neighbour);
  }

  restoreEntry(target: TrashTarget): Promise<boolean> {
    return this.actions.restoreEntry(target);
  }

  canExport(): boolean {
    return this.actions.canExport();
  }

  exportReport(): Promise<void> {
    return this.actions.exportReport();
  }
}

/** A file's id: its folder's id, ":f:" and its name. */
const FILE_ROW_ID = /^(d\d+):f:([\s\S]*)$/;

/** Whether the self-check sampler writes the call that got counter value `count`. */
export function smokeSampleWrites(count: number, msg: string): boolean {
  return count % SMOKE_SAMPLE === 0 || msg.startsWith('start') || msg.startsWith('done');
}

export { baseName, parseUnreadable } from './actions';
