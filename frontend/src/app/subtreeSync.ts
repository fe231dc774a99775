// The one route of `list_subtree` answers into the page store. The map asks
// for the folders below the folder it draws from, down to the smallest that
// could still be a tile of MIN_NEST_PX either side in its region, at most
// SUBTREE_MAX_NODES of them, in the size shown. It asks again whenever the
// pages on screen are fetched again (the refresh timer while scanning, the
// scan's end, a switch of size, a change to the tree), and when what it
// shows no longer fits the answer it holds: another root, another scan, or a
// region grown so that smaller folders would now show.

import { nodeSize } from '../sizes';
import { SUBTREE_MAX_NODES, Subtree, subtreeMinBytes } from '../subtree';
import type { SubtreeAsk } from '../subtree';
import type { PageStore } from './pageStore';
import { readSwitch, writeSwitch } from './remembered';

export const NESTED_STORAGE_KEY = 'quarrow_nested';

/** The map grew enough that the folders it could show reach below half the floor asked for: ask again. */
const REFIT_SHARE = 0.5;

export interface SubtreeSyncHost {
  readonly page: PageStore;
  readonly inShell: boolean;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** the map: the folder it draws from and its region in CSS pixels; null before it exists */
  map(): { root: number | null; width: number; height: number } | null;
}

export class SubtreeSync {
  private inFlight: SubtreeAsk | null = null;
  private again = false;

  constructor(private readonly host: SubtreeSyncHost) {}

  /** What the map needs asked now; null when nothing is to be asked (one level, no scan, no map). */
  want(): SubtreeAsk | null {
    const { page } = this.host;
    if (!this.host.inShell || !page.view.nested) return null;
    const epoch = page.session.curEpoch;
    if (!(epoch > 0)) return null;
    const m = this.host.map();
    if (!m || m.root === null) return null;
    const node = page.tree.get(m.root);
    if (!node) return null;
    const by = page.view.sizeBy;
    return { epoch, idx: m.root, by, minBytes: subtreeMinBytes(nodeSize(node, by), m.width, m.height) };
  }

  /** Asks again, whatever the answer held: the figures changed. */
  refresh(): void {
    const w = this.want();
    if (w) this.fetch(w);
  }

  /** Asks only when the answer held (or on its way) no longer fits what the map shows. */
  fit(): void {
    const w = this.want();
    if (!w) return;
    const held = this.inFlight ?? this.host.page.subtree.ask;
    if (
      held &&
      held.epoch === w.epoch &&
      held.idx === w.idx &&
      held.by === w.by &&
      w.minBytes >= held.minBytes * REFIT_SHARE
    )
      return;
    this.fetch(w);
  }

  /** One question at a time; one asked meanwhile is asked afresh when the answer is in. */
  private fetch(w: SubtreeAsk): void {
    if (this.inFlight) {
      this.again = true;
      return;
    }
    this.inFlight = w;
    const args = { epoch: w.epoch, idx: w.idx, min_bytes: w.minBytes, max_nodes: SUBTREE_MAX_NODES, by: w.by };
    this.host
      .call('list_subtree', args)
      .then(
        (res) => {
          const tree = Subtree.parse(res);
          // An answer about a scan, a root or a size no longer shown is no answer to anything shown.
          const now = this.want();
          if (!tree || !now || tree.epoch !== now.epoch || tree.rootIdx !== now.idx || w.by !== now.by) return;
          this.host.page.subtree.set(tree, w);
        },
        () => {
          // Refused (the scan was replaced, the folder went): the next refresh asks again.
        },
      )
      .finally(() => {
        this.inFlight = null;
        if (this.again) {
          this.again = false;
          this.refresh();
        }
      });
  }
}

/** The nested overview is on unless the user chose one level. */
export function readNested(storage?: Pick<Storage, 'getItem'> | null): boolean {
  return readSwitch(NESTED_STORAGE_KEY, 'one-level', storage);
}

export function writeNested(on: boolean, storage?: Pick<Storage, 'setItem'> | null): void {
  writeSwitch(NESTED_STORAGE_KEY, on, { on: 'nested', off: 'one-level' }, storage);
}
