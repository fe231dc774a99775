// From the client tree store to tiles, bands and the hit-testing grid. Kept free
// of the DOM: the renderer hands in the store, the view state and the size of
// the canvas region, and gets plain data back.

import { countedElsewhere, folderId, joinChildPath, parseFolderId } from '../store';
import type { ChildEntry, StoreNode, TreeStore } from '../store';
import { wasIn } from '../compare';
import { nodeSize, sizeOf } from '../sizes';
import type { SizeBy } from '../sizes';
import type { Beside, RuleVerdict } from '../rules';
import { formatSize, getLang, t } from '../i18n';
import { globMatch } from '../rules';
import { squarifyInto } from './squarify';
import type { Rect } from './squarify';
import { MIN_NEST_PX, SUB_DENIED, SUB_MOUNT, SUB_PENDING, SUB_TIMED_OUT } from '../subtree';
import type { Subtree } from '../subtree';

export type { Rect };

export const FREE_ID = '__free__';
export const UNSCANNED_ID = '__unscanned__';
export const FOLDED_NAME = '__more__';

/** File tiles beyond this many per layout are dropped; a canvas cannot show more anyway. */
export const TILE_CAP = 50000;
/** Side of a spatial-grid cell in layout pixels. */
export const GRID_CELL = 64;
/** Multiplier of the column in a grid key; rows never reach it (6.4 million pixels). */
export const GRID_STRIDE = 100000;
/**
 * A folder the scan could not measure (unreadable, timed out, another file
 * system) has no size, yet must be seen. Such folders share a strip along the
 * longer side of their level, side by side: this share of the level each,
 * the strip at most MARK_SHARE_ALL of it, but never thinner than
 * MARK_MIN_PX (nor thicker than half the level). The measured entries share
 * the rest by their sizes, so their shares among themselves stay exact.
 * One that was partly measured (a folder that timed out after much was
 * counted) and is larger than the whole strip may be keeps a tile of its size.
 */
export const MARK_SHARE = 0.004;
export const MARK_SHARE_ALL = 0.02;
export const MARK_MIN_PX = 10;

export interface DisplayItem {
  id: string;
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  files: number;
  dirs: number;
  denied: boolean;
  timedOut: boolean;
  done: boolean;
  rule?: RuleVerdict;
  agg?: boolean;
  special?: 'free' | 'unscanned';
  /** a symbolic link: where it points ("" when that could not be read); it is neither a file nor a folder of its own */
  link?: string;
  /** a folder where another file system is mounted, not entered: its type */
  mount?: string;
  /** a file with more than one name: how many */
  nlink?: number;
  /** such a file's space is counted under this path */
  countedAt?: string;
  /** such a file's space is counted under another of its names, not in this folder */
  elsewhere?: boolean;
  /** while compared with an earlier scan: the folder's figure then, in the size shown (a files slice: its own files') */
  was?: number;
  /** while compared: a folder the earlier scan did not have */
  isNew?: boolean;
  /** while compared: a folder gone since, listed with what it held (`was`) and no size */
  gone?: boolean;
}

/** A folder whose contents the scan could not count: unreadable, timed out, or another file system. */
export function unmeasured(it: { isDir: boolean; denied?: boolean; timedOut?: boolean; mount?: string }): boolean {
  return it.isDir && (!!it.denied || !!it.timedOut || it.mount !== undefined);
}

export interface Tile {
  item: DisplayItem;
  rect: Rect;
  depth: number;
  /** a folder of the nested overview with tiles drawn inside it: painted as a frame, under them */
  nested?: boolean;
  /** such a folder's strip for its name along the top, in layout pixels; 0 when it has none */
  head?: number;
}

export interface Band {
  id: string;
  name: string;
  size: number;
  depth: number;
  rect: Rect;
  band: number;
}

/** Cell key → indices into `items`, in layout order. */
export type Grid = Map<number, number[]>;

/** The rule verdict for the entry `prefix + name`; `beside` tells the names of its neighbours. */
export type Evaluate = (prefix: string, name: string, beside?: Beside) => RuleVerdict | null;

/** The names of a folder's entries as a lookup, built on the first question only. */
export function besideOf(children: readonly ChildEntry[]): Beside {
  let names: Set<string> | null = null;
  return (name) => {
    names ??= new Set(children.map(entryName));
    return names.has(name);
  };
}

export interface LayoutInput {
  store: TreeStore;
  /** display items remembered from earlier layouts; without it every item is built afresh */
  memo?: ItemMemo;
  width: number;
  height: number;
  expanded: ReadonlySet<string>;
  filterText: string;
  /** The rule verdict for the path `prefix + name` (prefix from childPrefix), with what lies beside it. */
  evaluate: Evaluate;
  showFreeSpace: boolean;
  showUnscanned: boolean;
  driveUsed: number;
  driveFree: number;
  /** which size the tiles' areas follow; on disk when left out */
  by?: SizeBy;
  /** the folder (node idx) that fills the region, opened full-size; the scan root when left out */
  viewRoot?: number | null;
  /** the folders below the root in one answer: each folder tile shows them nested; one level without it */
  subtree?: Subtree | null;
  /** display items of the subtree's folders remembered between layouts */
  nestMemo?: NestMemo;
}

export interface LayoutResult {
  items: Tile[];
  bands: Band[];
  grid: Grid;
  /** the folder the layout drew from; absent when there was none */
  root?: number;
}

export function bandWidth(w: number, h: number): number {
  return Math.min(12, Math.max(3, 0.06 * Math.min(w, h)));
}

export function gridKey(col: number, row: number): number {
  return col * GRID_STRIDE + row;
}

/**
 * A name filter as a predicate. With "*" or "?" the glob must match the whole
 * name; otherwise a case-insensitive substring is enough. Empty means no filter.
 */
export function nameFilter(filterText: string): ((name: string) => boolean) | null {
  if (!filterText) return null;
  if (filterText.includes('*') || filterText.includes('?')) {
    return (name) => globMatch(filterText, name);
  }
  const needle = filterText.toLowerCase();
  return (name) => name.toLowerCase().includes(needle);
}

/** The pseudo tiles of the root level, in drawing order. */
export function pseudoItems(
  rootSize: number,
  showFreeSpace: boolean,
  showUnscanned: boolean,
  driveUsed: number,
  driveFree: number,
): DisplayItem[] {
  const out: DisplayItem[] = [];
  if (showFreeSpace && driveFree > 0) {
    out.push(pseudo(FREE_ID, t('spec.free', { s: formatSize(driveFree) }), driveFree, 'free'));
  }
  const unscanned = driveUsed - rootSize;
  if (showUnscanned && driveUsed > 0 && unscanned > 0) {
    out.push(pseudo(UNSCANNED_ID, t('spec.unscanned', { s: formatSize(unscanned) }), unscanned, 'unscanned'));
  }
  return out;
}

function pseudo(id: string, name: string, size: number, special: 'free' | 'unscanned'): DisplayItem {
  return {
    id,
    name,
    path: '',
    isDir: false,
    size,
    files: 0,
    dirs: 0,
    denied: false,
    timedOut: false,
    done: false,
    special,
  };
}

function entryName(c: ChildEntry): string {
  return typeof c.n === 'string' ? c.n : String(c.n);
}

/** A tile for a packed rectangle, inset by one pixel so that neighbours stay apart. */
function tile(item: DisplayItem, x: number, y: number, w: number, h: number, depth: number): Tile {
  return { item, rect: { x: x + 1, y: y + 1, w: Math.max(0.5, w - 2), h: Math.max(0.5, h - 2) }, depth };
}

/** Parent path plus separator: joinChildPath(parent, name) is this followed by the name. */
export function childPrefix(parentPath: string): string {
  return joinChildPath(parentPath, '');
}

/** The display item of one child entry; `prefix` comes from {@link childPrefix} of the parent's path. */
export function childItem(
  c: ChildEntry,
  name: string,
  parentId: string,
  prefix: string,
  evaluate: Evaluate,
  beside?: Beside,
  by: SizeBy = 'disk',
): DisplayItem {
  const path = prefix + name;
  const size = sizeOf(c, by);
  let item: DisplayItem;
  if (typeof c.link === 'string') {
    // A link, to a folder too: the scan never follows one, so it has nothing
    // inside to open or count, only where it points.
    item = {
      id: parentId + ':f:' + name,
      name,
      path,
      isDir: false,
      size,
      files: 0,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: false,
      link: c.link,
    };
  } else if (c.d && c.gone) {
    // Nothing on disk any more: no index, nothing to open, show or move.
    item = {
      id: parentId + ':gone:' + name,
      name,
      path,
      isDir: true,
      size: 0,
      files: 0,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: true,
      gone: true,
      was: c.was ? wasIn(c.was, by) : 0,
    };
    return item;
  } else if (c.d) {
    item = {
      id: folderId(typeof c.idx === 'number' ? c.idx : -1),
      name,
      path,
      isDir: true,
      size,
      files: c.files ?? 0,
      dirs: c.dirs ?? 0,
      denied: !!c.denied,
      timedOut: !!c.timedOut,
      done: !!c.done,
    };
    if (c.mount !== undefined) item.mount = c.mount;
    if (c.was) item.was = wasIn(c.was, by);
    else if (c.isNew) item.isNew = true;
  } else if (name === FOLDED_NAME) {
    const n = c.files ?? 0;
    item = {
      id: parentId + ':f:' + name,
      name: t('item.moreFiles', { n }),
      path,
      isDir: false,
      size,
      files: n,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: false,
      agg: true,
    };
  } else {
    item = {
      id: parentId + ':f:' + name,
      name,
      path,
      isDir: false,
      size,
      files: 1,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: false,
    };
    if (c.nlink !== undefined) {
      item.nlink = c.nlink;
      if (c.countedAt !== undefined) item.countedAt = c.countedAt;
      if (countedElsewhere(c, path)) item.elsewhere = true;
    }
  }
  const verdict = evaluate(prefix, name, beside);
  if (verdict) item.rule = verdict;
  return item;
}

/** Two child entries that give the same display item (the name and path aside, which the caller compares). */
function sameEntry(a: ChildEntry, b: ChildEntry): boolean {
  return (
    a.s === b.s &&
    a.disk === b.disk &&
    a.d === b.d &&
    a.idx === b.idx &&
    a.files === b.files &&
    a.dirs === b.dirs &&
    a.denied === b.denied &&
    a.timedOut === b.timedOut &&
    a.done === b.done &&
    a.link === b.link &&
    a.mount === b.mount &&
    a.nlink === b.nlink &&
    a.countedAt === b.countedAt &&
    a.isNew === b.isNew &&
    a.gone === b.gone &&
    a.was?.bytes === b.was?.bytes &&
    a.was?.disk === b.was?.disk
  );
}

interface FolderItems {
  children: ChildEntry[];
  prefix: string;
  lang: string;
  by: SizeBy;
  /** The item of children[i], built when the entry first came on screen. */
  items: (DisplayItem | undefined)[];
}

/**
 * Display items remembered between layouts, per folder. A layout after a change
 * of view (a folder opened, a resize, the theme, the filter) finds every item
 * of an unchanged page ready. A refreshed page, a new array of mostly the same
 * entries in the same order, takes over the previous item where the entry at
 * the same place is unchanged, and its rule verdict where the name is; pages
 * arrive every 2 s during a scan, so this is the common case.
 *
 * Items depend on the rules (through their verdicts), on the language (the
 * folded-files name) and on the size shown: a new rule engine needs a new
 * memo, and a change of language or of the size shown is noticed here.
 */
export class ItemMemo {
  private folders = new Map<number, FolderItems>();
  private touched = new Set<number>();

  constructor(
    private readonly evaluate: Evaluate,
    /** whether an entry's verdict may change with its neighbours; such verdicts never carry over */
    private readonly neighbourly: (name: string) => boolean = () => false,
  ) {}

  /** Starts a layout: folders not laid out by its end are forgotten. */
  begin(): void {
    this.touched.clear();
  }

  end(): void {
    for (const idx of this.folders.keys()) if (!this.touched.has(idx)) this.folders.delete(idx);
  }

  /** A function giving the item of node.children[i]. */
  folder(node: StoreNode, prefix: string, by: SizeBy = 'disk'): (i: number) => DisplayItem {
    const lang = getLang();
    const kids = node.children;
    const parentId = folderId(node.idx);
    const evaluate = this.evaluate;
    let f = this.folders.get(node.idx);
    let prev: FolderItems | null = null;
    if (!f || f.children !== kids || f.prefix !== prefix || f.lang !== lang || f.by !== by) {
      if (f && f.prefix === prefix && f.lang === lang && f.by === by) prev = f;
      f = { children: kids, prefix, lang, by, items: new Array(kids.length) };
      this.folders.set(node.idx, f);
    }
    this.touched.add(node.idx);
    const items = f.items;
    const beside = besideOf(kids);
    return (i: number): DisplayItem => {
      let it = items[i];
      if (it !== undefined) return it;
      const c = kids[i];
      const name = entryName(c);
      const old = prev !== null && i < prev.children.length ? prev.children[i] : undefined;
      if (old !== undefined && entryName(old) === name) {
        const oldItem = prev!.items[i];
        if (oldItem !== undefined && sameEntry(old, c)) {
          it = oldItem;
        } else {
          // Same place and name, new figures: the verdict, which only depends on the path, carries over
          // (unless it depends on the neighbours too, which the new page may have changed).
          const verdict =
            oldItem !== undefined && !this.neighbourly(name) ? (oldItem.rule ?? null) : evaluate(prefix, name, beside);
          it = childItem(c, name, parentId, prefix, () => verdict, undefined, by);
        }
      } else {
        it = childItem(c, name, parentId, prefix, evaluate, beside, by);
      }
      items[i] = it;
      return it;
    };
  }
}

let packBuf = new Float64Array(4096);
let nestWeights = new Float64Array(256);
let nestRows = new Int32Array(256);
let nestPack = new Float64Array(1024);

/** The strip along the top of a nested folder that holds its name, and the size from which a folder has one. */
export const NEST_HEAD_PX = 15;
export const NEST_HEAD_MIN_W = 42;
export const NEST_HEAD_MIN_H = 40;

/** The id of a folder's own files, shown as one slice in the nested overview. */
export function filesSliceId(idx: number): string {
  return folderId(idx) + ':files';
}

/**
 * Display items of the subtree's folders and of their own files, built when
 * a folder first comes on screen and kept while the answer, the size shown,
 * the language and the root's path stay; rules come in through `evaluate`,
 * so new rules need a new memo.
 */
export class NestMemo {
  private tree: Subtree | null = null;
  private changes = -1;
  private rootPath = '';
  private by: SizeBy = 'disk';
  private lang = '';
  private folders: (DisplayItem | undefined)[] = [];
  /** the previous answer's folder items by idx: a refresh brings mostly the same folders, most unchanged */
  private before: Map<number, DisplayItem> | null = null;
  private slices: (DisplayItem | undefined)[] = [];
  private paths: (string | undefined)[] = [];

  constructor(private readonly evaluate: Evaluate) {}

  use(tree: Subtree, rootPath: string, by: SizeBy): void {
    const lang = getLang();
    if (
      tree === this.tree &&
      tree.changes === this.changes &&
      rootPath === this.rootPath &&
      by === this.by &&
      lang === this.lang
    )
      return;
    // Items carry over from the previous answer only in the same setting, and not after a change in place.
    const carry = tree !== this.tree && this.tree !== null && this.changes === this.tree.changes;
    if (carry && rootPath === this.rootPath && by === this.by && lang === this.lang) {
      const before = new Map<number, DisplayItem>();
      for (const it of this.folders) if (it !== undefined) before.set(parseFolderId(it.id), it);
      this.before = before;
    } else this.before = null;
    this.tree = tree;
    this.changes = tree.changes;
    this.rootPath = rootPath;
    this.by = by;
    this.lang = lang;
    this.folders = new Array(tree.count);
    this.slices = new Array(tree.count);
    this.paths = new Array(tree.count);
  }

  path(r: number): string {
    let p = this.paths[r];
    if (p !== undefined) return p;
    const t = this.tree as Subtree;
    p = r === 0 ? this.rootPath : joinChildPath(this.path(t.parentRow[r]), t.names[r]);
    this.paths[r] = p;
    return p;
  }

  folder(r: number): DisplayItem {
    let it = this.folders[r];
    if (it !== undefined) return it;
    const t = this.tree as Subtree;
    const f = t.flags[r];
    const name = t.names[r];
    const path = this.path(r);
    const old = this.before?.get(t.idx[r]);
    if (old !== undefined && old.path === path) {
      const mount = (f & SUB_MOUNT) !== 0 ? (t.mount[r] ?? '') : undefined;
      if (
        old.size === t.size(r, this.by) &&
        old.files === t.files[r] &&
        old.dirs === t.dirs[r] &&
        old.denied === ((f & SUB_DENIED) !== 0) &&
        old.timedOut === ((f & SUB_TIMED_OUT) !== 0) &&
        old.done === ((f & SUB_PENDING) === 0) &&
        old.mount === mount &&
        old.was === t.was(r, this.by) &&
        old.isNew === (t.isNew[r] === 1 ? true : undefined)
      ) {
        this.folders[r] = old;
        return old;
      }
    }
    it = {
      id: folderId(t.idx[r]),
      name,
      path,
      isDir: true,
      size: t.size(r, this.by),
      files: t.files[r],
      dirs: t.dirs[r],
      denied: (f & SUB_DENIED) !== 0,
      timedOut: (f & SUB_TIMED_OUT) !== 0,
      done: (f & SUB_PENDING) === 0,
    };
    const mount = t.mount[r];
    if ((f & SUB_MOUNT) !== 0) it.mount = mount ?? '';
    const was = t.was(r, this.by);
    if (was !== undefined) it.was = was;
    else if (t.isNew[r] === 1) it.isNew = true;
    // The verdict depends on the path alone.
    const verdict =
      old !== undefined && old.path === path
        ? (old.rule ?? null)
        : this.evaluate(path.slice(0, path.length - name.length), name);
    if (verdict) it.rule = verdict;
    this.folders[r] = it;
    return it;
  }

  /** The folder's own files as one slice: not an entry on disk, so never one to move or tint. */
  files(r: number): DisplayItem {
    let it = this.slices[r];
    if (it !== undefined) return it;
    const tree = this.tree as Subtree;
    it = {
      id: filesSliceId(tree.idx[r]),
      name: t('item.filesSlice'),
      path: this.path(r),
      isDir: false,
      size: tree.own(r, this.by),
      files: 0,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: true,
      agg: true,
    };
    // A new folder's files are new with it.
    if (tree.isNew[r] === 1) it.isNew = true;
    else {
      const was = tree.ownWas(r, this.by);
      if (was !== undefined) it.was = was;
    }
    this.slices[r] = it;
    return it;
  }
}
let weightBuf = new Float64Array(1024);
let shownBuf = new Int32Array(1024);
let markBuf = new Int32Array(64);

/** `count` rectangles side by side along the longer side of x, y, w, h, into buf from rectangle `at`. */
function placeStrip(buf: Float64Array, at: number, count: number, x: number, y: number, w: number, h: number): void {
  const across = w >= h;
  const step = (across ? w : h) / count;
  for (let j = 0; j < count; j++) {
    const o = 4 * (at + j);
    buf[o] = across ? x + j * step : x;
    buf[o + 1] = across ? y : y + j * step;
    buf[o + 2] = across ? step : w;
    buf[o + 3] = across ? h : step;
  }
}

/** Recomputes tiles, bands and grid. An empty or unloaded root yields nothing. */
export function computeLayout(input: LayoutInput): LayoutResult {
  const items: Tile[] = [];
  const bands: Band[] = [];
  const { store } = input;
  const scanRoot = store.get(store.rootIdx);
  const root = input.viewRoot === undefined || input.viewRoot === null ? scanRoot : store.get(input.viewRoot);
  if (!root || !scanRoot) return { items, bands, grid: new Map() };

  const width = Math.max(1, input.width || 0);
  const height = Math.max(1, input.height || 0);
  const filter = nameFilter(input.filterText);
  const by: SizeBy = input.by ?? 'disk';
  // The volume's used space is allocated space: what the scan did not reach is measured on disk, whatever is shown.
  const extras = pseudoItems(
    nodeSize(scanRoot, 'disk'),
    input.showFreeSpace,
    input.showUnscanned,
    input.driveUsed,
    input.driveFree,
  );

  // Display items, paths and rule verdicts are only built for entries that end
  // up on screen: in a folder of tens of thousands of files most entries fall
  // under the area floor or the tile cap, and nobody sees their verdicts.
  const memo = input.memo ?? new ItemMemo(input.evaluate);
  memo.begin();
  const nest = (
    node: StoreNode,
    x: number,
    y: number,
    w: number,
    h: number,
    depth: number,
    path: string,
    withPseudo: boolean,
  ): void => {
    if (!node.loaded || node.children.length === 0) return;
    x += 1;
    y += 1;
    w = Math.max(1, w - 2);
    h = Math.max(1, h - 2);

    const kids = node.children;
    const extraCount = withPseudo ? extras.length : 0;
    const room = kids.length + extraCount;
    if (weightBuf.length < room) weightBuf = new Float64Array(Math.max(room, weightBuf.length * 2));
    if (shownBuf.length < room) shownBuf = new Int32Array(Math.max(room, shownBuf.length * 2));
    const weights = weightBuf;
    const shownAt = shownBuf;
    let m = 0;
    let dirs = false;
    let marks = 0;
    let total = 0;
    const prefix = childPrefix(path);
    for (let k = 0; k < kids.length; k++) {
      const c = kids[k];
      if (filter && !filter(entryName(c))) continue;
      // A file whose space is counted under another of its names adds none here:
      // a folder's tiles add up to the folder's figure.
      if (c.countedAt !== undefined && countedElsewhere(c, prefix + entryName(c))) continue;
      if (c.d && (c.denied || c.timedOut || c.mount !== undefined)) {
        if (markBuf.length <= marks) {
          const grown = new Int32Array(markBuf.length * 2);
          grown.set(markBuf);
          markBuf = grown;
        }
        markBuf[marks++] = k;
        dirs = true;
        continue;
      }
      const size = sizeOf(c, by);
      if (size === 0) continue;
      weights[m] = size;
      shownAt[m++] = k;
      total += size;
      if (c.d) dirs = true;
    }
    for (let k = 0; k < extraCount; k++) total += extras[k].size;
    // A folder measured in part, larger than the whole strip may be, keeps a tile of its size.
    let strip = 0;
    for (let j = 0; j < marks; j++) {
      const k = markBuf[j];
      const size = kids[k].mount === undefined ? sizeOf(kids[k], by) : 0;
      if (total > 0 && size > total * MARK_SHARE_ALL) {
        weights[m] = size;
        shownAt[m++] = k;
        total += size;
      } else markBuf[strip++] = k;
    }
    for (let k = 0; k < extraCount; k++) weights[m + k] = extras[k].size;
    const packed = m + extraCount;
    const n = packed + strip;
    if (n === 0) return;

    if (packBuf.length < 4 * n) packBuf = new Float64Array(Math.max(4 * n, packBuf.length * 2));
    if (strip === 0) squarifyInto(weights, packed, x, y, w, h, packBuf);
    else if (packed === 0) placeStrip(packBuf, 0, strip, x, y, w, h);
    else {
      const across = w >= h;
      const side = across ? h : w;
      const thick = Math.min(side / 2, Math.max(MARK_MIN_PX, side * Math.min(MARK_SHARE * strip, MARK_SHARE_ALL)));
      if (across) {
        squarifyInto(weights, packed, x, y, w, h - thick, packBuf);
        placeStrip(packBuf, packed, strip, x, y + h - thick, w, thick);
      } else {
        squarifyInto(weights, packed, x, y, w - thick, h, packBuf);
        placeStrip(packBuf, packed, strip, x + w - thick, y, thick, h);
      }
    }
    // A nested level reuses the scratch buffers, so a level that may open one
    // takes its rectangles and positions out first.
    const nests = dirs && input.expanded.size > 0;
    const rects = nests ? packBuf.slice(0, 4 * n) : packBuf;
    const at = nests ? shownAt.slice(0, m) : shownAt;
    const stripAt = nests ? markBuf.slice(0, strip) : markBuf;
    const itemOf = memo.folder(node, prefix, by);

    for (let i = 0; i < n; i++) {
      const o = 4 * i;
      const rx = rects[o];
      if (Number.isNaN(rx)) continue;
      const ry = rects[o + 1];
      const rw = rects[o + 2];
      const rh = rects[o + 3];
      if (i >= m && i < packed) {
        if (rw * rh < 0.5 || items.length >= TILE_CAP) continue;
        items.push(tile(extras[i - m], rx, ry, rw, rh, depth + 1));
        continue;
      }
      const k = i < m ? at[i] : stripAt[i - packed];
      if (kids[k].d) {
        const it = itemOf(k);
        if (nests && openInPlace(it, rx, ry, rw, rh, depth)) continue;
        folderTile(it, rx, ry, rw, rh, depth + 1);
        continue;
      }
      if (rw * rh < 0.5 || items.length >= TILE_CAP) continue;
      items.push(tile(itemOf(k), rx, ry, rw, rh, depth + 1));
    }
  };

  /** A folder opened in place: a band, and inside it the folder's own page. False when it does not open. */
  const openInPlace = (it: DisplayItem, rx: number, ry: number, rw: number, rh: number, depth: number): boolean => {
    if (!(it.done && it.files + it.dirs > 0 && input.expanded.has(it.id))) return false;
    const idx = parseFolderId(it.id);
    const child = idx >= 0 ? store.get(idx) : undefined;
    if (!child) return false;
    const bw = bandWidth(rw, rh);
    bands.push({
      id: it.id,
      name: child.name,
      size: nodeSize(child, by),
      depth,
      rect: { x: rx, y: ry, w: rw, h: rh },
      band: bw,
    });
    // The nested level takes another pixel off each side and never goes
    // below 1 × 1; in a frame too small for that, its tiles would land
    // outside the frame on top of the neighbours, so it stays empty.
    const iw = rw - 2 * bw;
    const ih = rh - 2 * bw;
    if (iw >= 3 && ih >= 3) nest(child, rx + bw, ry + bw, iw, ih, depth + 1, it.path, false);
    return true;
  };

  // The nested overview: a closed folder that the subtree lists shows its
  // subfolders and its own files inside its tile, level after level, until a
  // tile would be under MIN_NEST_PX on either side.
  const sub = input.subtree ?? null;
  const subRoot = sub ? store.get(sub.rootIdx) : undefined;
  const nestMemo = sub && subRoot ? (input.nestMemo ?? new NestMemo(input.evaluate)) : null;
  if (sub && subRoot && nestMemo) nestMemo.use(sub, store.pathOf(subRoot), by);

  /** A closed folder's tile, with what the subtree lists inside it nested in it. */
  const folderTile = (it: DisplayItem, rx: number, ry: number, rw: number, rh: number, depth: number): void => {
    const t = tile(it, rx, ry, rw, rh, depth);
    items.push(t);
    if (nestMemo === null || sub === null) return;
    const r = sub.row(parseFolderId(it.id));
    if (r >= 0) nestInto(t, r, depth);
  };

  const nestInto = (t: Tile, r: number, depth: number): void => {
    const s = sub as Subtree;
    const nm = nestMemo as NestMemo;
    const { x, y, w, h } = t.rect;
    const head = w >= NEST_HEAD_MIN_W && h >= NEST_HEAD_MIN_H ? NEST_HEAD_PX : 0;
    // Inside the tile's one-pixel outline; each tile inside takes another pixel off each side of its cell.
    const cx = x + 1;
    const cy = y + 1 + head;
    const cw = w - 2;
    const ch = h - 2 - head;
    const least = MIN_NEST_PX + 2;
    if (cw < least || ch < least) return;
    const total = s.size(r, by);
    if (!(total > 0)) return;
    // A cell smaller than least × least can hold no tile: such entries go to
    // the rest, which is left empty, so the shares of the others stay exact.
    const floor = (total * least * least) / (cw * ch);
    const a = s.kidStart[r];
    const b = s.kidStart[r + 1];
    const room = b - a + 2;
    if (nestWeights.length < room) nestWeights = new Float64Array(Math.max(room, nestWeights.length * 2));
    if (nestRows.length < room) nestRows = new Int32Array(Math.max(room, nestRows.length * 2));
    if (nestPack.length < 4 * room) nestPack = new Float64Array(Math.max(4 * room, nestPack.length * 2));
    let n = 0;
    let shown = 0;
    for (let j = a; j < b; j++) {
      const k = s.kids[j];
      const size = s.size(k, by);
      if (size < floor || size <= 0) continue;
      nestWeights[n] = size;
      nestRows[n++] = k;
      shown += size;
    }
    const own = s.own(r, by);
    if (own >= floor && own > 0) {
      nestWeights[n] = own;
      nestRows[n++] = -1;
      shown += own;
    }
    if (n === 0) return;
    const rest = total - shown;
    if (rest > 0) {
      nestWeights[n] = rest;
      nestRows[n++] = -2;
    }
    squarifyInto(nestWeights, n, cx, cy, cw, ch, nestPack);
    // The scratch is shared by every level: what this level places is taken out before a level inside it runs.
    const placed: number[] = [];
    for (let i = 0; i < n; i++) {
      const kind = nestRows[i];
      if (kind === -2) continue;
      const o = 4 * i;
      const rw = nestPack[o + 2];
      const rh = nestPack[o + 3];
      if (!(rw - 2 >= MIN_NEST_PX && rh - 2 >= MIN_NEST_PX)) continue;
      placed.push(kind, nestPack[o], nestPack[o + 1], rw, rh);
    }
    if (placed.length === 0) return;
    t.nested = true;
    t.head = head;
    for (let p = 0; p < placed.length; p += 5) {
      const kind = placed[p];
      const rx = placed[p + 1];
      const ry = placed[p + 2];
      const rw = placed[p + 3];
      const rh = placed[p + 4];
      if (kind === -1) {
        items.push(tile(nm.files(r), rx, ry, rw, rh, depth + 1));
        continue;
      }
      const it = nm.folder(kind);
      if (input.expanded.size > 0 && openInPlace(it, rx, ry, rw, rh, depth)) continue;
      const inner = tile(it, rx, ry, rw, rh, depth + 1);
      items.push(inner);
      nestInto(inner, kind, depth + 1);
    }
  };

  // The volume's free and unscanned space stand beside the scan root, not inside a folder of it.
  nest(root, 0, 0, width, height, 0, store.pathOf(root), root === scanRoot);
  memo.end();
  return { items, bands, grid: buildGrid(items, width, height), root: root.idx };
}

/**
 * The spatial index of the tiles. Cells are collected in a dense array over the
 * region first (array indexing instead of a hash lookup per tile and cell) and
 * handed out as the map that hit-testing reads.
 */
export function buildGrid(items: readonly Tile[], width = 0, height = 0): Grid {
  const cols = Math.floor(Math.max(0, width) / GRID_CELL) + 2;
  const rows = Math.floor(Math.max(0, height) / GRID_CELL) + 2;
  const dense: (number[] | undefined)[] = new Array(cols * rows);
  const grid: Grid = new Map();
  for (let i = 0; i < items.length; i++) {
    const r = items[i].rect;
    const c0 = Math.floor(r.x / GRID_CELL);
    const c1 = Math.floor((r.x + r.w) / GRID_CELL);
    const r0 = Math.floor(r.y / GRID_CELL);
    const r1 = Math.floor((r.y + r.h) / GRID_CELL);
    for (let c = c0; c <= c1; c++) {
      for (let row = r0; row <= r1; row++) {
        if (c >= 0 && c < cols && row >= 0 && row < rows) {
          const k = c * rows + row;
          const cell = dense[k];
          if (cell) cell.push(i);
          else dense[k] = [i];
        } else {
          // Outside the region (a tile of another size, in a test): the slow path.
          const key = gridKey(c, row);
          const cell = grid.get(key);
          if (cell) cell.push(i);
          else grid.set(key, [i]);
        }
      }
    }
  }
  for (let k = 0; k < dense.length; k++) {
    const cell = dense[k];
    if (cell) grid.set(gridKey(Math.floor(k / rows), k % rows), cell);
  }
  return grid;
}

/** Left and top edges belong to a rectangle, right and bottom edges do not. */
export function rectContains(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

/** The deepest tile of the point's grid cell that contains the point; the first on ties. */
export function pickTile(items: readonly Tile[], grid: Grid, x: number, y: number): Tile | null {
  if (!(x >= 0) || !(y >= 0)) return null;
  const cell = grid.get(gridKey(Math.floor(x / GRID_CELL), Math.floor(y / GRID_CELL)));
  if (!cell) return null;
  let best: Tile | null = null;
  for (const i of cell) {
    const tile = items[i];
    if ((best === null || tile.depth > best.depth) && rectContains(tile.rect, x, y)) best = tile;
  }
  return best;
}

/** The innermost band whose frame (rectangle less its interior) holds the point. */
export function bandAtPoint(bands: readonly Band[], x: number, y: number): Band | null {
  for (let i = bands.length - 1; i >= 0; i--) {
    const b = bands[i];
    const r = b.rect;
    if (!rectContains(r, x, y)) continue;
    const inner = { x: r.x + b.band, y: r.y + b.band, w: r.w - 2 * b.band, h: r.h - 2 * b.band };
    if (!rectContains(inner, x, y)) return b;
  }
  return null;
}
