// The main window's one store: everything a view shows lives here once, and
// everything shown is looked up from it by id, never copied.
//
//   tree       the page's mirror of the native tree (TreeStore)
//   expansion  the open folders; history, the Back and Forward steps
//   selection  the selected and the hovered entry, by id only
//   moved      what went to the Trash during the scan on screen
//   model      the view-model the map and the list both read (viewModel.ts)
//   subtree    the folders below the map's root in one answer, which the
//              nested overview draws (subtree.ts)
//   session    the scan on screen: epoch, running or paused, progress, status
//              line, what it could not count, and what the native side told
//              of the machine (volumes, home folder, a hand-over waiting)
//   view       how the window shows it: size mode, layers, the list, the
//              dialogs and menus that are open, language and theme
//   find       the find panel: open or not, the find shown and its results (find.ts)
//   compare    the scan history the page lists and the earlier scan the one
//              on screen is compared with (compare.ts); the view-model holds
//              the same base for the map and the list
//
// Every part announces its own writes (observable.ts) and the store passes
// each announcement on to its subscribers: a view subscribes with useStore
// (selecting what it shows) and the treemap with its own subscriptions. The
// scan controller and the window's actions are the writers; no writer asks a
// view to repaint.

import { Announcer, observed } from '../observable';
import { TreeStore } from '../store';
import { SubtreeStore } from '../subtree';
import { Expansion, NavHistory } from '../expansion';
import { Selection } from '../selection';
import type { Params } from '../i18n';
import type { SizeBy } from '../sizes';
import type { DisplayItem } from '../renderer/layout';
import type { DriveInfo } from './drives';
import { MovedToTrash } from './trash';
import { ViewModel } from '../viewModel';
import type { TrashPreview, TrashTarget } from './trash';
import type { FileJob, ScanOrigin } from './savedScans';
import { FindStore } from './find';
import { createCompareUiState } from './compare';
import type { CompareUiState } from './compare';

export interface StatusLine {
  key: string;
  params?: Params;
}

/** A hand-over waiting for the user's answer: scan it instead of the scan on screen, or keep that. */
export interface PendingHandOver {
  id: number;
  path: string;
  /** a saved scan, opened rather than scanned */
  openScan?: boolean;
}

/** The folders a scan could not read, as `list_unreadable` names them. */
export interface UnreadableFolder {
  idx: number;
  path: string;
  reason: 'denied' | 'timed_out';
}

export interface UnreadableList {
  items: UnreadableFolder[];
  /** all of them; the answer lists the first thousand */
  total: number;
}

export interface ScanUiState {
  scanning: boolean;
  paused: boolean;
  /** the epoch of the scan on screen; 0 before any */
  curEpoch: number;
  driveUsedBytes: number;
  scanStartAt: number;
  lastShownPct: number;
  lastProgUpdate: number;
  dbgCount: number;
  smoke: boolean;
  status: StatusLine;
  pct: number;
  progressDone: boolean;
  progressText: string;
  /** folders of the ended scan on screen that could not be read (denied or timed out) */
  unreadable: number;
  /** mount points of real file systems below the ended scan's root that it did not enter */
  mounts: number;
  /** what the scan has found so far, from its latest progress event */
  found: { bytes: number; files: number };
  /** the volumes, as last listed */
  drives: DriveInfo[];
  /** the user's home folder as the native side knows it; null until known, or when there is none */
  home: string | null;
  /** its size from the latest scan that measured it, this run or an earlier one; null when none did */
  homeSize: number | null;
  /** a folder another launch handed over while a scan is on screen: the page asks before it scans it */
  handOver: PendingHandOver | null;
  /** where the scan on screen came from when it was opened from a file; null for a scan of a disk */
  origin: ScanOrigin | null;
  /** a scan file being read or written */
  fileJob: FileJob | null;
}

/** What the session keeps that no view shows: writing these announces nothing. */
const SESSION_QUIET: (keyof ScanUiState)[] = [
  'driveUsedBytes',
  'scanStartAt',
  'lastShownPct',
  'lastProgUpdate',
  'dbgCount',
  'smoke',
];

export function createScanUiState(): ScanUiState {
  return {
    scanning: false,
    paused: false,
    curEpoch: 0,
    driveUsedBytes: 0,
    scanStartAt: 0,
    lastShownPct: 0,
    // Far in the past, so the first progress event of the page's life is never throttled.
    lastProgUpdate: -Infinity,
    dbgCount: 0,
    smoke: false,
    status: { key: 'status.ready' },
    pct: 0,
    progressDone: false,
    progressText: '0%',
    unreadable: 0,
    mounts: 0,
    found: { bytes: 0, files: 0 },
    drives: [],
    home: null,
    homeSize: null,
    handOver: null,
    origin: null,
    fileJob: null,
  };
}

/** An entry's context menu: where it opened, and what takes the focus back when it closes (a key opened it). */
export interface OpenMenu {
  x: number;
  y: number;
  /** the entry's id: the menu looks the entry up, as everything shown does */
  id: string;
  /** the entry as it was when the menu opened, for an entry no listing holds (a tile of the map only) */
  item: DisplayItem;
  where: 'map' | 'list' | 'find';
  from: HTMLElement | null;
}

/**
 * The Trash confirmation: its entry, what the move would change (null until
 * measured), whether the answer is awaited, what takes the focus back.
 */
export interface TrashAsk {
  target: TrashTarget;
  preview: TrashPreview | null;
  busy: boolean;
  from: HTMLElement | null;
}

export interface ViewState {
  /** the size shown; children pages are asked for folded by it */
  sizeBy: SizeBy;
  /** whether the scans the page starts stay on the file system of their folder */
  oneFileSystem: boolean;
  /** the map's layers: the volume's free space, and what the scan did not count */
  showFreeSpace: boolean;
  showUnscanned: boolean;
  /** the name filter, as applied (after the typing pause) */
  filter: string;
  listShown: boolean;
  welcomeShown: boolean;
  driveDialogOpen: boolean;
  settingsOpen: boolean;
  contextMenu: OpenMenu | null;
  trash: TrashAsk | null;
  /** the list of folders the scan of `epoch` could not read: null while it is asked for */
  unreadable: { epoch: number; list: UnreadableList | null } | null;
  updateBusy: boolean;
  version: string;
  /** every folder tile shows its subfolders nested inside it; off, the map shows one level */
  nested: boolean;
  /** the treemap exists (it is made once the canvas is mounted): views that read it show it from then on */
  mapReady: boolean;
  /** the page's language and theme, so that a change of either repaints what shows them */
  lang: string;
  dark: boolean;
  /** "Keep scan history", and how many scans of each folder are kept */
  historyKeep: boolean;
  historyMax: number;
}

export function createViewState(): ViewState {
  return {
    sizeBy: 'disk',
    oneFileSystem: true,
    showFreeSpace: false,
    showUnscanned: false,
    filter: '',
    listShown: false,
    welcomeShown: false,
    driveDialogOpen: false,
    settingsOpen: false,
    contextMenu: null,
    trash: null,
    unreadable: null,
    updateBusy: false,
    version: '',
    nested: true,
    mapReady: false,
    lang: '',
    dark: false,
    historyKeep: true,
    historyMax: 10,
  };
}

export class PageStore extends Announcer {
  readonly tree = new TreeStore();
  readonly expansion = new Expansion(this.tree);
  readonly history = new NavHistory();
  readonly selection = new Selection();
  /** what was moved to the Trash during the scan on screen */
  readonly moved = new MovedToTrash();
  /** what the map and the list show of the tree: filter, size, verdicts, items */
  readonly model = new ViewModel(this.tree);
  /** the find panel and the results of the find it shows */
  readonly find = new FindStore();
  /** the folders below the map's root, for the nested overview */
  readonly subtree = new SubtreeStore();
  readonly session: ScanUiState;
  readonly view: ViewState;
  /** the scan history the page shows, and the earlier scan the one on screen is compared with (compare.ts) */
  readonly compare: CompareUiState;
  /** Counts the announcements: a view that shows a little of everything selects it. */
  private changes = 0;

  constructor(view: Partial<ViewState> = {}) {
    super();
    const changed = () => {
      this.changes++;
      // The view-model follows the size and the filter the view shows; the view holds the choice.
      this.model.setSizeBy(this.view.sizeBy);
      this.model.setFilter(this.view.filter);
      this.settle();
      this.announce();
    };
    this.session = observed(createScanUiState(), changed, SESSION_QUIET);
    this.view = observed({ ...createViewState(), ...view }, changed);
    this.compare = observed(createCompareUiState(), changed);
    this.tree.subscribe(changed);
    this.expansion.subscribe(changed);
    this.history.subscribe(changed);
    this.selection.subscribe(changed);
    this.moved.subscribe(changed);
    this.model.subscribe(changed);
    this.find.subscribe(changed);
    this.subtree.subscribe(changed);
    this.model.setSizeBy(this.view.sizeBy);
    this.model.setFilter(this.view.filter);
  }

  get version(): number {
    return this.changes;
  }

  /** A question about a tree no longer on screen (a scan started meanwhile) does not stand. */
  private settle(): void {
    const v = this.view;
    const s = this.session;
    if (v.trash && !v.trash.busy && (v.trash.target.epoch !== s.curEpoch || s.scanning)) v.trash = null;
    if (v.unreadable && (v.unreadable.epoch !== s.curEpoch || s.scanning)) v.unreadable = null;
  }
}
