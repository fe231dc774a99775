// Which folder fills the map (the view root), which folders the user has
// opened in place below it, and the steps to go back and forward over both.
// Open folders always form one chain below the view root: opening a folder
// closes every open folder that is neither its ancestor nor its descendant,
// and a new view root closes them all. The treemap draws from the view root
// and that chain as nested bands; the breadcrumb names the way from the scan
// root down to the view root and on through the chain.
//
// Ownership: the scan controller keeps one Expansion and one NavHistory per
// window, over its own TreeStore, and is the only writer. The renderer reads
// `ids` when it lays out and is told of a change through expansionChanged().
// Expansion also keeps the store's keepIdx, so that open folders survive
// eviction.

import { Announcer } from './observable';
import { folderId, parseFolderId } from './store';
import type { StoreNode, TreeStore } from './store';

export interface Crumb {
  id: string;
  name: string;
  isLast: boolean;
  /** the folder that fills the map */
  isViewRoot?: boolean;
}

/** Root to the folder of `lastId`, or the root alone when that folder is unknown; empty before the first scan. */
export function crumbChain(store: TreeStore, lastId: string | null): Crumb[] {
  const root = store.get(store.rootIdx);
  if (!root) return [];
  const nodes = [root];
  const target = lastId ? store.get(parseFolderId(lastId)) : undefined;
  if (target && target.idx !== root.idx) {
    const up = [];
    const seen = new Set<number>();
    let cur = target;
    let reached = false;
    while (cur && !seen.has(cur.idx)) {
      if (cur.idx === root.idx) {
        reached = true;
        break;
      }
      seen.add(cur.idx);
      up.push(cur);
      const parent = store.get(cur.pidx);
      if (!parent) break;
      cur = parent;
    }
    if (reached) nodes.push(...up.reverse());
  }
  return nodes.map((n, i) => ({ id: folderId(n.idx), name: n.name, isLast: i === nodes.length - 1 }));
}

/**
 * The folder whose entries are in view as one level: the end of the breadcrumb
 * (the deepest open folder), or the root when nothing is open. Undefined
 * before the first scan.
 */
export function currentLevelNode(store: TreeStore, lastId: string | null): StoreNode | undefined {
  const chain = crumbChain(store, lastId);
  const last = chain[chain.length - 1];
  return last ? store.get(parseFolderId(last.id)) : undefined;
}

/** The open folders. Every change returns whether anything changed, so that callers repaint only then. */
export class Expansion extends Announcer {
  private readonly open = new Set<string>();
  /** The open ids in the order they were opened. */
  private order: string[] = [];
  private lastId: string | null = null;
  /** The view root and its ancestors, scan root first; empty while the scan root fills the map. */
  private rootChain: number[] = [];

  constructor(private readonly store: TreeStore) {
    super();
  }

  /** The folder that fills the map: the one opened full-size, else the scan root; null before any scan. */
  get viewRoot(): number | null {
    const chain = this.rootChain;
    return chain.length > 0 ? chain[chain.length - 1] : this.store.rootIdx;
  }

  /** The view root and the folders above it, scan root first; the scan root alone when it fills the map. */
  get viewRootChain(): readonly number[] {
    return this.rootChain.length > 0 ? this.rootChain : this.store.rootIdx === null ? [] : [this.store.rootIdx];
  }

  /**
   * Makes a folder of the tree the view root, closing every folder opened in
   * place. The folder must hang below the scan root in the store (its chain
   * of parents known). Returns whether anything changed.
   */
  setViewRoot(idx: number): boolean {
    const chain = this.chainTo(idx);
    if (chain === null) return false;
    const same = chain.length === this.viewRootChain.length && chain[chain.length - 1] === this.viewRoot;
    if (same && this.open.size === 0) return false;
    this.rootChain = chain.length > 1 ? chain : [];
    this.open.clear();
    this.afterCollapse();
    this.announce();
    return true;
  }

  /** The scan root down to `idx` through the store's parent links; null when they do not reach it. */
  private chainTo(idx: number): number[] | null {
    const root = this.store.rootIdx;
    if (root === null || !this.store.get(idx)) return null;
    const up: number[] = [];
    let cur = this.store.get(idx);
    for (let steps = 0; cur && steps <= this.store.nodes.size; steps++) {
      up.push(cur.idx);
      if (cur.idx === root) return up.reverse();
      cur = this.store.get(cur.pidx);
    }
    return null;
  }

  /**
   * The folder nearest to the view root, itself included, that the tree
   * still holds: every folder on the way down is in the store and, where the
   * folder above it is listed, named in that listing. Folders below it went
   * away (moved to the Trash, gone from a listing fetched again).
   */
  survivingViewRoot(): number | null {
    const chain = this.viewRootChain;
    let last: number | null = null;
    for (let i = 0; i < chain.length; i++) {
      const node = this.store.get(chain[i]);
      if (!node) break;
      if (i > 0) {
        const above = this.store.get(chain[i - 1]);
        if (above && above.loaded && !above.children.some((c) => c.d === true && c.idx === node.idx)) break;
      }
      last = node.idx;
    }
    return last;
  }

  /** The open folder ids. */
  get ids(): ReadonlySet<string> {
    return this.open;
  }

  get size(): number {
    return this.open.size;
  }

  has(id: string): boolean {
    return this.open.has(id);
  }

  /** The most recently opened folder still open, or null: where the breadcrumb ends and Up goes from. */
  get last(): string | null {
    return this.lastId;
  }

  /** The open folders in the order they were opened. */
  get chain(): readonly string[] {
    return this.order;
  }

  expand(id: string): boolean {
    if (this.open.has(id)) return false;
    const idx = parseFolderId(id);
    // Only folder ids name something that can open; anything else would only
    // leave a phantom entry that the toolbar and breadcrumb count as open.
    if (idx < 0) return false;
    if (this.store.get(idx)) {
      for (const other of [...this.open]) {
        const o = parseFolderId(other);
        if (!this.store.isAncestorOrSelf(o, idx) && !this.store.isAncestorOrSelf(idx, o)) this.open.delete(other);
      }
      // Folders closed by this pruning stay in keepIdx until a collapse rebuilds it.
      this.store.keepIdx.add(idx);
    }
    this.order = this.order.filter((e) => this.open.has(e));
    this.open.add(id);
    if (!this.order.includes(id)) this.order.push(id);
    this.lastId = id;
    this.announce();
    return true;
  }

  /** Closes a folder and every open folder below it. */
  collapse(id: string): boolean {
    if (!this.open.has(id)) return false;
    const idx = parseFolderId(id);
    this.open.delete(id);
    for (const other of [...this.open]) {
      if (idx >= 0 && this.store.isAncestorOrSelf(idx, parseFolderId(other))) this.open.delete(other);
    }
    this.afterCollapse();
    this.announce();
    return true;
  }

  collapseLast(): boolean {
    const last = this.order[this.order.length - 1];
    return last !== undefined && this.collapse(last);
  }

  collapseAll(): boolean {
    if (this.open.size === 0) return false;
    this.open.clear();
    this.afterCollapse();
    this.announce();
    return true;
  }

  /** Forgets everything, changed or not: a new tree's indices name other folders. */
  reset(): void {
    this.rootChain = [];
    this.open.clear();
    this.afterCollapse();
    this.announce();
  }

  /** The deepest folder shown as a level: the last one opened in place, else the view root. */
  private levelId(): string | null {
    if (this.lastId !== null) return this.lastId;
    const root = this.viewRoot;
    return root === null ? null : folderId(root);
  }

  crumbs(): Crumb[] {
    const root = this.viewRoot;
    const chain = crumbChain(this.store, this.levelId());
    if (root === null) return chain;
    const id = folderId(root);
    return chain.map((c) => (c.id === id ? { ...c, isViewRoot: true } : c));
  }

  /** The folder listed as the current level: where the breadcrumb ends. */
  levelNode(): StoreNode | undefined {
    return currentLevelNode(this.store, this.levelId());
  }

  private afterCollapse(): void {
    this.order = this.order.filter((e) => this.open.has(e));
    this.lastId = this.order.length ? this.order[this.order.length - 1] : null;
    const keep = this.store.keepIdx;
    keep.clear();
    keep.add(0);
    for (const idx of this.rootChain) keep.add(idx);
    for (const id of this.open) {
      const idx = parseFolderId(id);
      if (idx >= 0) keep.add(idx);
    }
  }
}

/**
 * One step the user took: opening or closing a folder in place, or opening
 * a folder full-size ('root': `id` the new view root, `from` the one before,
 * `open` the folders then open in place, which the step closed).
 */
export interface NavRecord {
  t: 'expand' | 'collapse' | 'root';
  id: string;
  from?: string;
  open?: readonly string[];
}

/**
 * Back and Forward over the user's steps. Taking a step empties Forward;
 * undoing one moves it to Forward and redoing moves it back. The caller
 * replays a step without recording it.
 */
export class NavHistory extends Announcer {
  private undo: NavRecord[] = [];
  private redo: NavRecord[] = [];

  record(t: 'expand' | 'collapse', id: string): void {
    this.push({ t, id });
  }

  /** A new view root: from `from`, with the folders `open` in place then. */
  recordRoot(id: string, from: string, open: readonly string[]): void {
    this.push({ t: 'root', id, from, open: [...open] });
  }

  /** Takes back the latest step, which the caller folds into the step it records next. */
  dropLast(): NavRecord | undefined {
    const rec = this.undo.pop();
    if (rec) this.announce();
    return rec;
  }

  private push(rec: NavRecord): void {
    this.undo.push(rec);
    this.redo = [];
    this.announce();
  }

  /** The step to undo, now on the Forward list; undefined when there is none. */
  back(): NavRecord | undefined {
    const rec = this.undo.pop();
    if (rec) this.redo.push(rec);
    if (rec) this.announce();
    return rec;
  }

  /** The step to redo, now on the Back list; undefined when there is none. */
  forward(): NavRecord | undefined {
    const rec = this.redo.pop();
    if (rec) this.undo.push(rec);
    if (rec) this.announce();
    return rec;
  }

  clear(): void {
    this.undo = [];
    this.redo = [];
    this.announce();
  }

  /**
   * Drops the steps on folders that left the tree: replaying one would open a
   * folder that is gone. A step to or from a view root that is gone goes too;
   * one that only closed gone folders forgets those.
   */
  forget(ids: ReadonlySet<string>): void {
    if (ids.size === 0) return;
    const keep = (r: NavRecord) => !ids.has(r.id) && !(r.from !== undefined && ids.has(r.from));
    const prune = (r: NavRecord): NavRecord => (r.open ? { ...r, open: r.open.filter((o) => !ids.has(o)) } : r);
    this.undo = this.undo.filter(keep).map(prune);
    this.redo = this.redo.filter(keep).map(prune);
    this.announce();
  }

  get backSteps(): readonly NavRecord[] {
    return this.undo;
  }

  get forwardSteps(): readonly NavRecord[] {
    return this.redo;
  }
}
