// The sorted list beside the treemap: which entries it shows and which of them
// are on screen. Kept free of the DOM, so the sorting, the key moves and the
// window of rendered rows are plain functions of numbers and store nodes.
//
// The list shows one level, the folder where the breadcrumb ends (the root
// when nothing is open), with the same entries, names, ids and rule verdicts
// as the treemap's tiles of that level, so that a hover or a selection in one
// is the same entry in the other.

import { folderId } from '../store';
import type { StoreNode, TreeStore } from '../store';
import type { Expansion } from '../expansion';
import { besideOf, childItem, childPrefix, nameFilter } from '../renderer/layout';
import type { DisplayItem, Evaluate } from '../renderer/layout';
import { getLang } from '../i18n';
import { byGrowth } from '../compare';
import type { SizeBy } from '../sizes';

/** Height of one row in CSS pixels; every row has it, which makes the window a matter of arithmetic. */
export const ROW_HEIGHT = 24;
/** Rows rendered beyond each edge of the viewport, so a fast scroll does not show blank space first. */
export const OVERSCAN = 8;

export type Verdict = Evaluate;

/**
 * The entries of one folder as display items, the name filter applied, largest
 * first; entries of equal size keep the store's order, as the treemap does.
 * Entries of 0 bytes are listed too (last): the treemap cannot draw them, but
 * the list is where exact figures are read.
 */
export function levelRows(
  node: StoreNode,
  path: string,
  filterText: string,
  verdict: Verdict,
  itemsOf?: (node: StoreNode, prefix: string) => (i: number) => DisplayItem,
  by: SizeBy = 'disk',
  compared = false,
): DisplayItem[] {
  const filter = nameFilter(filterText);
  const parentId = folderId(node.idx);
  const prefix = childPrefix(path);
  const itemOf = itemsOf?.(node, prefix);
  const kids = node.children;
  const beside = besideOf(kids);
  const rows: DisplayItem[] = [];
  for (let i = 0; i < kids.length; i++) {
    const c = kids[i];
    const name = typeof c.n === 'string' ? c.n : String(c.n);
    if (filter && !filter(name)) continue;
    // A page fetched while compared may still be held after the comparison ended.
    if (c.gone && !compared) continue;
    rows.push(itemOf ? itemOf(i) : childItem(c, name, parentId, prefix, verdict, beside, by));
  }
  // Array.prototype.sort is stable, which keeps equal sizes in store order.
  rows.sort(compared ? byGrowth : (a, b) => b.size - a.size);
  return rows;
}

/** An entry's share of its level, 0..1; 0 when the level is empty. */
export function shareOf(size: number, total: number): number {
  return total > 0 && size > 0 ? Math.min(1, size / total) : 0;
}

/** The rows [start, end) to render for a viewport, with `overscan` rows beyond each edge. */
export function visibleRange(
  scrollTop: number,
  viewportH: number,
  rowH: number,
  count: number,
  overscan = OVERSCAN,
): { start: number; end: number } {
  if (count <= 0 || rowH <= 0) return { start: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  const first = Math.floor(top / rowH);
  const last = Math.ceil((top + Math.max(0, viewportH)) / rowH);
  return { start: Math.max(0, Math.min(count, first - overscan)), end: Math.min(count, last + overscan) };
}

/** The scroll position that shows row `index` whole, moving as little as possible. */
export function revealScrollTop(scrollTop: number, viewportH: number, rowH: number, index: number): number {
  const top = index * rowH;
  if (top < scrollTop) return top;
  if (top + rowH > scrollTop + viewportH) return Math.max(0, top + rowH - viewportH);
  return scrollTop;
}

export type MoveKey = 'ArrowUp' | 'ArrowDown' | 'Home' | 'End' | 'PageUp' | 'PageDown';

export function isMoveKey(key: string): key is MoveKey {
  return (
    key === 'ArrowUp' ||
    key === 'ArrowDown' ||
    key === 'Home' ||
    key === 'End' ||
    key === 'PageUp' ||
    key === 'PageDown'
  );
}

/**
 * The row a key moves the selection to, from row `current` (-1 for none) in a
 * list of `count` rows of which `page` fit on screen; -1 for an empty list.
 * Without a selection every key but End starts at the first row.
 */
export function moveIndex(current: number, key: MoveKey, count: number, page: number): number {
  if (count <= 0) return -1;
  const last = count - 1;
  const step = Math.max(1, page - 1);
  if (key === 'End') return last;
  if (current < 0 || current > last || key === 'Home') return 0;
  switch (key) {
    case 'ArrowUp':
      return Math.max(0, current - 1);
    case 'ArrowDown':
      return Math.min(last, current + 1);
    case 'PageUp':
      return Math.max(0, current - step);
    case 'PageDown':
      return Math.min(last, current + step);
  }
}

/** What the rows were built from; any difference means they are stale. */
interface RowsKey {
  node: StoreNode;
  children: StoreNode['children'];
  path: string;
  filterText: string;
  verdict: Verdict;
  ruleEngine: object;
  lang: string;
  by: SizeBy;
  compare: object | null;
}

/** Where the rows get the name filter, the verdicts and the items: the view-model the treemap draws too, so both views agree. */
export interface RowSource {
  filterText: string;
  verdict: Verdict;
  /** replaced when the user rules arrive, which changes verdicts */
  ruleEngine: object;
  /** the size shown, which the rows are sorted by */
  sizeBy?: SizeBy;
  /** the earlier scan compared with: the rows sort by growth and list the folders gone since */
  compare?: object | null;
  /** the treemap's own items of a folder, so both views share them and build each once */
  itemsOf?(node: StoreNode, prefix: string): (i: number) => DisplayItem;
}

/**
 * The rows of the current level, rebuilt only when the level, its page, the
 * filter, the rules or the language changed: every refreshed page replaces a
 * folder's children array, so its identity tells whether the data changed.
 */
export class LevelList {
  private key: RowsKey | null = null;
  private cached: DisplayItem[] = [];
  /** Row of each id in `cached`, built when first asked: every key press and render asks. */
  private positions: Map<string, number> | null = null;

  constructor(
    private readonly tree: { store: TreeStore; expansion: Expansion },
    private readonly source: () => RowSource | null,
  ) {}

  /** The folder listed, or undefined before the first scan. */
  node(): StoreNode | undefined {
    return this.tree.expansion.levelNode();
  }

  rows(): readonly DisplayItem[] {
    const node = this.node();
    const src = this.source();
    if (!node || !src) {
      this.key = null;
      this.cached = [];
      this.positions = null;
      return this.cached;
    }
    const path = this.tree.store.pathOf(node);
    const lang = getLang();
    const by = src.sizeBy ?? 'disk';
    const compare = src.compare ?? null;
    const k = this.key;
    if (
      !k ||
      k.node !== node ||
      k.children !== node.children ||
      k.path !== path ||
      k.filterText !== src.filterText ||
      k.verdict !== src.verdict ||
      k.ruleEngine !== src.ruleEngine ||
      k.lang !== lang ||
      k.by !== by ||
      k.compare !== compare
    ) {
      this.cached = levelRows(node, path, src.filterText, src.verdict, src.itemsOf?.bind(src), by, compare !== null);
      this.positions = null;
      this.key = {
        node,
        children: node.children,
        path,
        filterText: src.filterText,
        verdict: src.verdict,
        ruleEngine: src.ruleEngine,
        lang,
        by,
        compare,
      };
    }
    return this.cached;
  }

  /** Position of the entry with that id among the rows, or -1. */
  indexOf(id: string | null): number {
    if (id === null) return -1;
    const rows = this.rows();
    if (!this.positions) {
      const m = new Map<string, number>();
      // The first of equal ids wins, as in the treemap (folders without an index share "d-1").
      for (let i = rows.length - 1; i >= 0; i--) m.set(rows[i].id, i);
      this.positions = m;
    }
    return this.positions.get(id) ?? -1;
  }
}
