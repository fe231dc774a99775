// The page's partial mirror of the native scan tree. The native side owns the
// whole tree and hands it out one directory at a time; this store keeps only the
// directories whose pages were fetched, stubs for their subdirectories, and the
// parent links needed to rebuild paths. It stays bounded by NODE_LIMIT.

import { Announcer } from './observable';
import { parseWas } from './compare';
import type { WasFigures } from './compare';

/** Parent not seen yet, or a folder id that does not parse. */
export const NO_IDX = -1;
/** Above this many nodes, everything not on the path to a kept folder is dropped. */
export const NODE_LIMIT = 100000;

export interface ChildEntry {
  n: string;
  d?: boolean;
  /** apparent size */
  s?: number;
  /** size on disk */
  disk?: number;
  idx?: number;
  files?: number;
  dirs?: number;
  denied?: boolean;
  timedOut?: boolean;
  done?: boolean;
  /** the type of another file system mounted on this folder, which the scan did not enter */
  mount?: string;
  /** names of a file that has more than one */
  nlink?: number;
  /** the path of the name such a file's space is counted under */
  countedAt?: string;
  /** a symbolic link: its target as the link holds it ("" when unreadable); never a folder of the tree */
  link?: string;
  /** while compared with an earlier scan: what the folder held then */
  was?: WasFigures;
  /** while compared: a folder the earlier scan did not have */
  isNew?: boolean;
  /** while compared: a folder of the earlier scan that is gone (no idx; `was` holds what it had) */
  gone?: boolean;
}

export interface StoreNode {
  idx: number;
  pidx: number;
  name: string;
  /** apparent size */
  size: number;
  /** size on disk */
  disk: number;
  files: number;
  dirs: number;
  loaded: boolean;
  children: ChildEntry[];
  denied: boolean;
  timedOut: boolean;
  done: boolean;
  /** the listing may no longer be what the native side would answer: fetch it again before showing it */
  stale: boolean;
}

/** One row of a native children page; rows leave out keys they do not need. */
export interface ChildrenPageItem {
  n: string;
  d: boolean;
  s: number;
  disk?: number;
  idx?: number;
  files?: number;
  dirs?: number;
  denied?: boolean;
  timed_out?: boolean;
  done?: boolean;
  mount?: string;
  nlink?: number;
  counted_at?: string;
  link?: string;
  was?: unknown;
  new?: boolean;
  gone?: boolean;
}

/** The answer of the native `list_children` command. */
export interface ChildrenPage {
  epoch: number;
  idx: number;
  path: string;
  s: number;
  disk?: number;
  files: number;
  dirs: number;
  done: boolean;
  denied: boolean;
  timed_out: boolean;
  mount?: string;
  items: ChildrenPageItem[];
  files_total: number;
}

/** What an entry took from the figures of every folder above it. */
export interface Removed {
  bytes: number;
  disk: number;
  files: number;
  dirs: number;
}

/** A figure less what was taken from it; never below zero, whatever the two sides counted. */
function less(value: number, minus: number): number {
  return Math.max(0, value - minus);
}

/**
 * Appends one path component using the separator style of the scan root: a root
 * such as "C:\" never contains "/", so backslash paths stay backslash paths.
 */
export function joinChildPath(parentPath: string, name: string): string {
  const sep = parentPath.includes('/') ? '/' : '\\';
  let end = parentPath.length;
  while (end > 0 && parentPath[end - 1] === sep) end--;
  return parentPath.slice(0, end) + sep + name;
}

/**
 * Whether a file row's space is counted under another of its names, and so
 * is no part of its folder's figures; `path` is the row's own path.
 */
export function countedElsewhere(c: Pick<ChildEntry, 'd' | 'countedAt'>, path: string): boolean {
  return !c.d && typeof c.countedAt === 'string' && c.countedAt !== path;
}

const FOLDER_ID = /^d(\d+)$/;

export function parseFolderId(id: string): number {
  const m = typeof id === 'string' ? FOLDER_ID.exec(id) : null;
  if (!m) return NO_IDX;
  const idx = Number(m[1]);
  // Digits beyond the safe integer range cannot name a native (u32) node.
  return Number.isSafeInteger(idx) ? idx : NO_IDX;
}

export function folderId(idx: number): string {
  return 'd' + idx;
}

function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  const last = parts[parts.length - 1];
  return last === '' ? path : last;
}

function emptyNode(idx: number, pidx: number, name: string): StoreNode {
  return {
    idx,
    pidx,
    name,
    size: 0,
    disk: 0,
    files: 0,
    dirs: 0,
    loaded: false,
    children: [],
    denied: false,
    timedOut: false,
    done: false,
    stale: false,
  };
}

function toChildEntry(item: ChildrenPageItem): ChildEntry {
  // Copy only the keys the row carries, so absent fields stay absent.
  const e: ChildEntry = { n: item.n };
  if (item.d !== undefined) e.d = item.d;
  if (item.s !== undefined) e.s = item.s;
  if (item.disk !== undefined) e.disk = item.disk;
  if (item.idx !== undefined) e.idx = item.idx;
  if (item.files !== undefined) e.files = item.files;
  if (item.dirs !== undefined) e.dirs = item.dirs;
  if (item.denied !== undefined) e.denied = item.denied;
  if (item.timed_out !== undefined) e.timedOut = item.timed_out;
  if (item.done !== undefined) e.done = item.done;
  if (typeof item.mount === 'string') e.mount = item.mount;
  if (typeof item.nlink === 'number' && item.nlink > 1) e.nlink = item.nlink;
  if (typeof item.counted_at === 'string') e.countedAt = item.counted_at;
  if (typeof item.link === 'string') e.link = item.link;
  if (item.d) {
    const was = parseWas(item.was);
    if (was) e.was = was;
    if (item.new === true) e.isNew = true;
    if (item.gone === true && was) e.gone = true;
  }
  return e;
}

/** A figure of the wire, or `fallback` when the page does not carry it (the preview's sample tree). */
function figureOr(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

/**
 * The page's tree. Every write that changes what a view shows (a new tree, a
 * page attached, an entry taken out) is announced to the subscribers;
 * marking listings stale and eviction change nothing shown and stay quiet.
 */
export class TreeStore extends Announcer {
  nodes: Map<number, StoreNode> = new Map();
  rootIdx: number | null = null;
  /** Folders that eviction keeps, with their ancestors; the renderer maintains it. */
  keepIdx: Set<number> = new Set();

  reset(rootName: string): StoreNode {
    this.nodes.clear();
    this.keepIdx.clear();
    const root = emptyNode(0, NO_IDX, rootName);
    this.nodes.set(0, root);
    this.keepIdx.add(0);
    this.rootIdx = 0;
    this.announce();
    return root;
  }

  attach(page: ChildrenPage): StoreNode {
    // An adopted scan (no start event seen) takes its root from the first root page.
    if (this.rootIdx === null && page.idx === 0) this.reset(page.path);

    let node = this.nodes.get(page.idx);
    if (!node) {
      node = emptyNode(page.idx, this.listingParentOf(page.idx), lastComponent(page.path));
      this.nodes.set(page.idx, node);
    }
    node.size = page.s;
    node.disk = figureOr(page.disk, page.s);
    node.files = page.files;
    node.dirs = page.dirs;
    node.denied = page.denied;
    node.timedOut = page.timed_out;
    node.done = page.done;
    node.loaded = true;
    node.stale = false;

    const items = Array.isArray(page.items) ? page.items : [];
    node.children = items.map(toChildEntry);

    for (const item of items) {
      if (!item.d || item.idx === undefined || item.idx === null || item.gone === true) continue;
      // A row naming the root or the listed directory itself must not become a
      // parent link: either would close a cycle in the pidx chain.
      if (item.idx === this.rootIdx || item.idx === page.idx) continue;
      const known = this.nodes.get(item.idx);
      if (known) {
        // A parent link, once known, is never rewritten: a stale or foreign page
        // must not be able to move a folder elsewhere in the tree. Nor may a
        // folder be linked below its own descendant, which would close a loop.
        if (known.pidx === NO_IDX && item.idx !== 0 && !this.isAncestorOrSelf(item.idx, page.idx)) {
          known.pidx = page.idx;
        }
        continue;
      }
      const stub = emptyNode(item.idx, page.idx, item.n);
      stub.size = item.s ?? 0;
      stub.disk = figureOr(item.disk, stub.size);
      stub.files = item.files ?? 0;
      stub.dirs = item.dirs ?? 0;
      stub.denied = item.denied ?? false;
      stub.timedOut = item.timed_out ?? false;
      stub.done = item.done ?? false;
      this.nodes.set(item.idx, stub);
    }

    // The folder just attached survives its own eviction: the caller is about to
    // open it, and the renderer only adds it to keepIdx afterwards. Evicting it
    // here would leave an opened folder without contents on every attempt.
    this.evictKeeping(page.idx);
    this.announce();
    return node;
  }

  /**
   * The loaded folder whose listing names `idx`, or NO_IDX. A folder that comes
   * back after eviction took its stub is fetched through a kept folder's
   * listing (the user clicked it there); without this link it would hang
   * nowhere, and opening it would prune every open folder above it. Only
   * loaded nodes carry listings, and after an eviction few remain.
   */
  private listingParentOf(idx: number): number {
    if (idx === this.rootIdx) return NO_IDX;
    for (const n of this.nodes.values()) {
      if (!n.loaded || n.idx === idx) continue;
      for (const c of n.children) {
        if (c.d && c.idx === idx) return n.idx;
      }
    }
    return NO_IDX;
  }

  /**
   * Takes one entry out of the mirror the way the native side took it out of
   * its tree: the entry leaves its parent's listing, what its row counted in
   * the parent's figures is subtracted from every ancestor node and from the
   * entry that stands for each ancestor in its own parent's listing, and a
   * folder's known subtree leaves the store.
   *
   * The row's figures, not the native answer's, are what the page's sums hold:
   * a file measured again when it moved may have grown since the scan, and a
   * file with several names counted under another one added no size here. The
   * exact figures come with the pages fetched on `tree_changed`.
   *
   * Returns the indices of the folder nodes dropped (none for a file), or
   * null when the parent's listing no longer holds the entry: a page fetched
   * after the native change already shows it gone, and subtracting again
   * would count the removal twice.
   *
   * Listings are replaced, never edited in place: the treemap's item memo and
   * the sorted list tell a changed page by the identity of its arrays and
   * entries.
   */
  removeEntry(parentIdx: number, entry: { name: string; idx?: number; isDir: boolean }): number[] | null {
    const parent = this.nodes.get(parentIdx);
    if (!parent || !parent.loaded) return null;
    const at = parent.children.findIndex((c) =>
      entry.isDir
        ? c.d === true && (entry.idx !== undefined && entry.idx >= 0 ? c.idx === entry.idx : c.n === entry.name)
        : !c.d && c.n === entry.name,
    );
    if (at < 0) return null;
    const removed = this.rowCounted(parent, parent.children[at]);
    parent.children = parent.children.filter((_, i) => i !== at);

    let node: StoreNode | undefined = parent;
    for (let steps = 0; node && steps <= this.nodes.size; steps++) {
      node.size = less(node.size, removed.bytes);
      node.disk = less(node.disk, removed.disk);
      node.files = less(node.files, removed.files);
      node.dirs = less(node.dirs, removed.dirs);
      if (node.idx === this.rootIdx || node.pidx === NO_IDX) break;
      const up: StoreNode | undefined = this.nodes.get(node.pidx);
      if (!up) break;
      const own = node.idx;
      const k = up.children.findIndex((c) => c.d === true && c.idx === own);
      if (k >= 0) {
        const c = up.children[k];
        const changed: ChildEntry = { ...c, s: less(c.s ?? 0, removed.bytes) };
        if (c.disk !== undefined) changed.disk = less(c.disk, removed.disk);
        if (c.files !== undefined) changed.files = less(c.files, removed.files);
        if (c.dirs !== undefined) changed.dirs = less(c.dirs, removed.dirs);
        up.children = up.children.map((e, i) => (i === k ? changed : e));
      }
      node = up;
    }

    const dropped: number[] = [];
    if (entry.isDir && entry.idx !== undefined && entry.idx >= 0 && entry.idx !== this.rootIdx) {
      const top = entry.idx;
      for (const idx of [...this.nodes.keys()]) {
        if (this.isAncestorOrSelf(top, idx)) dropped.push(idx);
      }
      for (const idx of dropped) {
        this.nodes.delete(idx);
        this.keepIdx.delete(idx);
      }
    }
    this.announce();
    return dropped;
  }

  /**
   * What a row of `parent`'s listing adds to the figures of every folder
   * above it: a folder its own figures and itself; a file its sizes unless
   * they are counted under another of its names, and its name in any case.
   */
  rowCounted(parent: StoreNode, c: ChildEntry): Removed {
    const s = c.s ?? 0;
    const disk = c.disk ?? s;
    // Another file system mounted here counts in no figure of this scan.
    if (c.d && c.mount !== undefined) return { bytes: 0, disk: 0, files: 0, dirs: 0 };
    if (c.d) return { bytes: s, disk, files: c.files ?? 0, dirs: 1 + (c.dirs ?? 0) };
    if (countedElsewhere(c, joinChildPath(this.pathOf(parent), typeof c.n === 'string' ? c.n : String(c.n))))
      return { bytes: 0, disk: 0, files: 1, dirs: 0 };
    return { bytes: s, disk, files: c.files ?? 1, dirs: 0 };
  }

  /** Every loaded listing may be out of date: each is fetched again before it is shown next. */
  markStale(): void {
    for (const n of this.nodes.values()) if (n.loaded) n.stale = true;
  }

  evict(): void {
    this.evictKeeping(null);
  }

  private evictKeeping(extra: number | null): void {
    if (this.nodes.size <= NODE_LIMIT) return;
    const keep = new Set<number>();
    const starts = extra === null ? this.keepIdx : [...this.keepIdx, extra];
    for (const start of starts) {
      let idx = start;
      while (idx !== NO_IDX && !keep.has(idx)) {
        const n = this.nodes.get(idx);
        if (!n) break;
        keep.add(idx);
        idx = n.pidx;
      }
    }
    for (const idx of [...this.nodes.keys()]) {
      if (!keep.has(idx)) this.nodes.delete(idx);
    }
  }

  get(idx: number | null | undefined): StoreNode | undefined {
    if (idx === null || idx === undefined) return undefined;
    return this.nodes.get(idx);
  }

  isAncestorOrSelf(a: number, n: number): boolean {
    let idx = n;
    // A chain is as long as the folder depth; the step bound only guards against a
    // loop of parent links, without allocating on this frequent call.
    for (let steps = 0; idx !== NO_IDX && steps <= this.nodes.size; steps++) {
      if (idx === a) return true;
      const node = this.nodes.get(idx);
      if (!node) return false;
      idx = node.pidx;
    }
    return false;
  }

  pathOf(node: StoreNode): string {
    const names: string[] = [];
    let cur: StoreNode | undefined = node;
    for (let steps = 0; cur && steps <= this.nodes.size; steps++) {
      names.push(cur.name);
      if (cur.idx === this.rootIdx || cur.pidx === NO_IDX) break;
      cur = this.nodes.get(cur.pidx);
    }
    names.reverse();
    let path = names[0] ?? '';
    for (let i = 1; i < names.length; i++) path = joinChildPath(path, names[i]);
    return path;
  }
}
