// Which folders the user has opened in place, and the steps to go back and
// forward over them. Open folders always form one chain below the root:
// opening a folder closes every open folder that is neither its ancestor nor
// its descendant. The treemap draws that chain as nested bands and the
// breadcrumb names it.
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

  constructor(private readonly store: TreeStore) {
    super();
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
    this.open.clear();
    this.afterCollapse();
    this.announce();
  }

  crumbs(): Crumb[] {
    return crumbChain(this.store, this.lastId);
  }

  /** The folder listed as the current level: where the breadcrumb ends. */
  levelNode(): StoreNode | undefined {
    return currentLevelNode(this.store, this.lastId);
  }

  private afterCollapse(): void {
    this.order = this.order.filter((e) => this.open.has(e));
    this.lastId = this.order.length ? this.order[this.order.length - 1] : null;
    const keep = this.store.keepIdx;
    keep.clear();
    keep.add(0);
    for (const id of this.open) {
      const idx = parseFolderId(id);
      if (idx >= 0) keep.add(idx);
    }
  }
}

/** One step the user took: opening or closing a folder. */
export interface NavRecord {
  t: 'expand' | 'collapse';
  id: string;
}

/**
 * Back and Forward over the user's steps. Taking a step empties Forward;
 * undoing one moves it to Forward and redoing moves it back. The caller
 * replays a step without recording it.
 */
export class NavHistory extends Announcer {
  private undo: NavRecord[] = [];
  private redo: NavRecord[] = [];

  record(t: NavRecord['t'], id: string): void {
    this.undo.push({ t, id });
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

  /** Drops the steps on folders that left the tree: replaying one would open a folder that is gone. */
  forget(ids: ReadonlySet<string>): void {
    if (ids.size === 0) return;
    this.undo = this.undo.filter((r) => !ids.has(r.id));
    this.redo = this.redo.filter((r) => !ids.has(r.id));
    this.announce();
  }

  get backSteps(): readonly NavRecord[] {
    return this.undo;
  }

  get forwardSteps(): readonly NavRecord[] {
    return this.redo;
  }
}
