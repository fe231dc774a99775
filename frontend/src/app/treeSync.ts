// Tree sync: the one route by which folder pages reach the page's tree, and
// the one place that decides which pages to fetch again.
//
// A page is asked for by the epoch on screen and used only if that epoch is
// still on screen when it arrives. While a scan whose start the page never
// saw is being adopted, the store still holds the previous tree: only the
// adopted root's page may come in, and it starts the new tree; any other page
// is dropped, whichever caller asked for it.
//
// What to fetch again is data (Refresh): the scan's end, a switch of size and
// the timer while scanning ask for everything on screen; a `tree_changed`
// asks for the pages that show one entry. A change of the page's own (a move
// to the Trash, an Undo) answers with the refresh it asks for (the entry, its
// parent), applied once both its answer and the native side's `tree_changed`
// are in: pages fetched before the answer would already show the change and
// the answer applied over them would count it twice, and pages fetched before
// `tree_changed` would not show it yet.

import { parseFolderId } from '../store';
import type { ChildrenPage } from '../store';
import type { PageStore } from './pageStore';
import { loadedBelow, loadedChain } from './trash';

/** Rows of files per children page; the native side folds the rest into one entry. */
export const CHILDREN_CAP = 5000;

export type Refresh =
  | { what: 'nothing' }
  /** the pages that show one entry: the way to it, its own and every loaded folder in it */
  | { what: 'entry'; path: string }
  /** the pages that name an entry: the way to it and its parent's own (an entry that comes back is new there) */
  | { what: 'parent'; path: string }
  /** every page on screen: the root's and every open folder's */
  | { what: 'everything' };

/** What the tree sync needs of the window's controller. */
export interface TreeSyncHost {
  readonly page: PageStore;
  readonly inShell: boolean;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** whether the window has its treemap yet: before it, nothing is fetched */
  ready(): boolean;
  /** the root page of an adopted scan arrived: the window starts its view of the new tree */
  adoptedRoot(path: string): void;
  /** a page came in (the session learns the home folder's size from one) */
  attached(page: ChildrenPage): void;
  /** pages were asked for again: what else shows the tree's figures follows (the nested overview) */
  applied?(): void;
}

/** What the native side sends as `tree_changed` after it moved an entry out of its tree or back. */
export interface TreeChangedPayload {
  epoch?: unknown;
  path?: unknown;
}

export class TreeSync {
  /** Set by adoption: the store still holds the previous scan until the adopted root page arrives. */
  private adoptPending = false;
  /**
   * Paths with a trash or restore of the page's own in flight, and the
   * refreshes held back for them: the entry's own (its `tree_changed` came
   * before the answer), and others changed by the same move (a Trash below
   * the root), with their epoch, applied after the last answer.
   */
  private readonly ownChanges = new Map<string, number>();
  private readonly changedEarly = new Set<string>();
  private readonly changedAlso = new Map<string, { epoch: number; refresh: Refresh }>();
  /**
   * The refresh a change of the page's own asked for, by path, while the
   * native side's `tree_changed` for it is still to come: the pages fetched
   * before it would not show the change yet.
   */
  private readonly awaited = new Map<string, { epoch: number; refresh: Refresh }>();

  constructor(private readonly host: TreeSyncHost) {}

  private get epoch(): number {
    return this.host.page.session.curEpoch;
  }

  /** The next root page of the epoch on screen starts a new tree; until then no other page is used. */
  adopt(): void {
    this.awaited.clear();
    this.adoptPending = true;
    void this.load(0);
  }

  /** A start event names the scan: its tree is reset by the start itself. */
  started(): void {
    this.awaited.clear();
    this.adoptPending = false;
  }

  /** Resolves with the attached page, or null when nothing was attached. */
  load(idx: number): Promise<ChildrenPage | null> {
    const host = this.host;
    if (!host.inShell || !host.ready()) return Promise.resolve(null);
    const by = host.page.view.sizeBy;
    const epoch = this.epoch;
    return host.call('list_children', { epoch, idx, cap: CHILDREN_CAP, by }).then(
      (res) => {
        const page = res as ChildrenPage | null;
        if (!page || typeof page !== 'object' || page.epoch !== this.epoch) return null;
        if (this.adoptPending) {
          if (page.idx !== 0) return null;
          this.adoptPending = false;
          host.adoptedRoot(page.path);
        }
        const node = host.page.tree.attach(page);
        // Folded by another size than the one now shown: fetched again when next shown.
        if (by !== host.page.view.sizeBy) node.stale = true;
        host.attached(page);
        return page;
      },
      () => null,
    );
  }

  /** Fetches again what a refresh names; the one place pages are asked for again. */
  apply(refresh: Refresh): void {
    if (refresh.what === 'nothing') return;
    const { tree, expansion } = this.host.page;
    const idxs = new Set<number>();
    if (tree.rootIdx !== null) idxs.add(tree.rootIdx);
    else idxs.add(0);
    if (refresh.what === 'entry' || refresh.what === 'parent') {
      for (const n of loadedChain(tree, refresh.path)) idxs.add(n.idx);
    }
    if (refresh.what === 'entry') {
      for (const n of loadedBelow(tree, refresh.path)) idxs.add(n.idx);
    }
    if (this.host.ready()) {
      for (const id of expansion.ids) {
        const idx = parseFolderId(id);
        if (idx >= 0) idxs.add(idx);
      }
    }
    for (const idx of idxs) void this.load(idx);
    this.host.applied?.();
  }

  /** The native tree changed under an entry: fetch again what shows it, unless an answer of the page's own is due first. */
  onTreeChanged(payload: TreeChangedPayload): void {
    if (!payload || typeof payload !== 'object') return;
    const epoch = Number(payload.epoch);
    const path = typeof payload.path === 'string' ? payload.path : '';
    if (!path || epoch !== this.epoch) return;
    // A file with several names moves its count to another of them, in a
    // folder that may not be on screen: no listing kept is sure any more, and
    // each is fetched again before it is shown next.
    this.host.page.tree.markStale();
    if (this.ownChanges.has(path)) {
      this.changedEarly.add(path);
      return;
    }
    const asked = this.awaited.get(path);
    this.awaited.delete(path);
    const refresh: Refresh = asked && asked.epoch === epoch ? asked.refresh : { what: 'entry', path };
    if (this.ownChanges.size > 0) {
      this.changedAlso.set(path, { epoch, refresh });
      return;
    }
    this.apply(refresh);
  }

  /**
   * Runs a change of the page's own to the entry at `path` (in the scan of
   * `epoch`). The change answers with its result and the refresh it asks for;
   * refreshes of its path wait for it, and the one it asks for is applied
   * once the native side has reported the change too (`tree_changed`), if
   * that scan is still on screen.
   */
  async own<T>(path: string, epoch: number, change: () => Promise<{ result: T; refresh: Refresh }>): Promise<T> {
    this.ownChanges.set(path, (this.ownChanges.get(path) ?? 0) + 1);
    let refresh: Refresh = { what: 'nothing' };
    try {
      const done = await change();
      refresh = done.refresh;
      return done.result;
    } finally {
      this.endOwn(path, epoch, refresh);
    }
  }

  private endOwn(path: string, epoch: number, refresh: Refresh): void {
    const left = (this.ownChanges.get(path) ?? 1) - 1;
    if (left > 0) {
      this.ownChanges.set(path, left);
      return;
    }
    this.ownChanges.delete(path);
    if (this.changedEarly.delete(path)) {
      // The native side reported the change before the answer: nothing more to wait for.
      if (epoch === this.epoch) this.apply(refresh.what === 'nothing' ? { what: 'entry', path } : refresh);
    } else if (refresh.what !== 'nothing') this.awaited.set(path, { epoch, refresh });
    if (this.ownChanges.size > 0) return;
    const also = [...this.changedAlso];
    this.changedAlso.clear();
    for (const [, { epoch: e, refresh: r }] of also) if (e === this.epoch) this.apply(r);
  }
}
