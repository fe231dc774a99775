// Moving an entry to the Trash, the parts that need no page: which entries
// may go, what the dialog must ask, where an entry sits in the page's tree,
// what the native answers say, and how much the user moved to the Trash
// during the scan on screen.
//
// The native side owns the tree and changes it; the page mirrors the change
// at once from the answer (TreeStore.removeEntry) and then takes the exact
// figures from fresh pages when the native side announces the change
// (`tree_changed`). Only the user acts, one entry at a time, always through
// the confirmation dialog: nothing here moves anything by itself, and rules
// only ever add a warning.

import { Announcer } from '../observable';
import { NO_IDX, joinChildPath, parseFolderId } from '../store';
import type { StoreNode, TreeStore } from '../store';
import type { RuleVerdict } from '../rules';
import type { DisplayItem } from '../renderer';
import type { SizeBy } from '../sizes';

/** An entry as the treemap and the list show it: what of a DisplayItem the Trash needs. */
export type TrashCandidate = Pick<
  DisplayItem,
  'id' | 'name' | 'path' | 'isDir' | 'size' | 'files' | 'rule' | 'agg' | 'special' | 'mount'
> & { gone?: boolean };

/** What decides whether anything may go to the Trash right now. */
export interface TrashContext {
  /** without the shell (preview) there is no native side to move anything */
  inShell: boolean;
  /** the tree is still growing: the native side refuses, so the page does not offer */
  scanning: boolean;
  /** the scan on screen; 0 before the first */
  epoch: number;
  /** the scan root's path; null before the first scan */
  rootPath: string | null;
}

/** The entry the confirmation dialog is about, as it was when the user asked. */
export interface TrashTarget {
  /** the scan the entry belongs to; a later scan's tree is another tree */
  epoch: number;
  id: string;
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  files: number;
  /** the folder's node index; undefined for a file */
  idx?: number;
  /** the node whose listing holds the entry; NO_IDX when the page cannot tell */
  parentIdx: number;
  /** a verdict to keep the entry (any state but "green"), which asks for an extra confirmation */
  keep: RuleVerdict | null;
}

/**
 * Whether an entry may be offered for the Trash: a real file or folder strictly
 * inside the root of a finished scan, in the shell. Pseudo tiles, the folded
 * files and the root itself are not entries on disk that one could move.
 */
export function trashable(item: TrashCandidate, ctx: TrashContext): boolean {
  if (!ctx.inShell || ctx.scanning || ctx.epoch <= 0 || ctx.rootPath === null) return false;
  // Another file system mounted inside the scan is not part of it.
  // A folder gone since the scan compared with is only a memory of it.
  if (item.special || item.agg || item.gone || !item.path || item.mount !== undefined) return false;
  const inside = joinChildPath(ctx.rootPath, '');
  return item.path.length > inside.length && item.path.startsWith(inside);
}

/**
 * The rule verdict that advises keeping an entry, or null. Every state other
 * than "green" is tinted and explained as "keep", so every one of them asks
 * for the extra confirmation too.
 */
export function keepVerdict(item: TrashCandidate): RuleVerdict | null {
  return item.rule && !item.agg && item.rule.state !== 'green' ? item.rule : null;
}

const FILE_ID = /^(d\d+):f:/;

/**
 * The node whose listing holds an entry: a file's id names its folder; a
 * folder's node knows its parent, else a loaded listing that names it does.
 */
export function entryParent(store: TreeStore, item: { id: string; isDir: boolean }): number {
  if (!item.isDir) {
    const m = FILE_ID.exec(item.id);
    return m ? parseFolderId(m[1]) : NO_IDX;
  }
  const idx = parseFolderId(item.id);
  if (idx < 0) return NO_IDX;
  const node = store.get(idx);
  if (node && node.pidx !== NO_IDX) return node.pidx;
  for (const n of store.nodes.values()) {
    if (n.loaded && n.idx !== idx && n.children.some((c) => c.d && c.idx === idx)) return n.idx;
  }
  return NO_IDX;
}

export function trashTarget(store: TreeStore, item: TrashCandidate, epoch: number): TrashTarget {
  const idx = item.isDir ? parseFolderId(item.id) : -1;
  return {
    epoch,
    id: item.id,
    name: item.name,
    path: item.path,
    isDir: item.isDir,
    size: item.size,
    files: item.files,
    idx: idx >= 0 ? idx : undefined,
    parentIdx: entryParent(store, item),
    keep: keepVerdict(item),
  };
}

/** What a move to the Trash (or back) changed, as the native side answers it. */
export interface Moved {
  /** apparent size */
  bytes: number;
  /** size on disk */
  disk: number;
  files: number;
  dirs: number;
  /** the space on disk that emptying the Trash gives back */
  frees: number;
}

/** What a move would change, asked before the confirmation: `trash_preview`. */
export interface TrashPreview extends Moved {
  /** files in the entry that have other names outside it, which keep their data on disk */
  outsideNames: number;
  /** a copy-on-write file system, where shared data cannot be seen: `frees` is at most that */
  cow: boolean;
}

function count(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null;
}

/** The native answer {bytes, disk, files, dirs, frees}, or null when it is not one; `frees` may be left out (a restore). */
export function parseMoved(value: unknown): Moved | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const [bytes, disk, files, dirs] = ['bytes', 'disk', 'files', 'dirs'].map((k) => count(v[k]));
  if (bytes === null || disk === null || files === null || dirs === null) return null;
  const frees = v.frees === undefined ? 0 : count(v.frees);
  if (frees === null) return null;
  return { bytes, disk, files, dirs, frees };
}

/** The answer of `trash_preview`, or null when it is not one. */
export function parsePreview(value: unknown): TrashPreview | null {
  const moved = parseMoved(value);
  if (!moved || (value as Record<string, unknown>).frees === undefined) return null;
  const v = value as Record<string, unknown>;
  const outside = count(v.outside_names ?? 0);
  if (outside === null) return null;
  return { ...moved, outsideNames: outside, cow: v.cow === true };
}

/** The figure of a moved entry in the size shown. */
export function movedSize(m: { bytes: number; disk: number }, by: SizeBy): number {
  return by === 'disk' ? m.disk : m.bytes;
}

/**
 * What the confirmation warns of: the space on disk that stays taken after
 * the Trash is emptied, because other names outside the entry hold the same
 * data. Zero when the move gives back all it takes.
 */
export function staysOnDisk(p: TrashPreview): number {
  return Math.max(0, p.disk - p.frees);
}

/**
 * Whether an id names the trashed entry or anything inside it: a dropped
 * folder, or a file whose id starts with a dropped folder's id.
 */
export function goneWith(id: string | null, targetId: string, droppedFolders: ReadonlySet<string>): boolean {
  if (id === null) return false;
  if (id === targetId || droppedFolders.has(id)) return true;
  const m = FILE_ID.exec(id);
  return m !== null && droppedFolders.has(m[1]);
}

/** The row to select once the row with `id` is gone: the one after it, else the one before; null when none. */
export function neighbourRow<T extends { id: string }>(rows: readonly T[], id: string): T | null {
  const i = rows.findIndex((r) => r.id === id);
  if (i < 0) return null;
  return rows[i + 1] ?? rows[i - 1] ?? null;
}

/**
 * The root and every loaded folder on the way from it to the parent of
 * `path`, in that order: the listings that show the change of that entry
 * (each one lists the next with its size). The walk follows names and stops
 * at the first folder the page has not loaded.
 */
export function loadedChain(store: TreeStore, path: string): StoreNode[] {
  const root = store.get(store.rootIdx);
  if (!root) return [];
  const chain = [root];
  const inside = joinChildPath(root.name, '');
  if (!path.startsWith(inside) || path.length <= inside.length) return chain;
  const sep = root.name.includes('/') ? '/' : '\\';
  const parts = path.slice(inside.length).split(sep);
  let node: StoreNode = root;
  for (const name of parts.slice(0, -1)) {
    if (!node.loaded) break;
    const entry = node.children.find((c) => c.d && c.n === name && typeof c.idx === 'number');
    const next = entry ? store.get(entry.idx) : undefined;
    if (!next || !next.loaded) break;
    chain.push(next);
    node = next;
  }
  return chain;
}

/**
 * The loaded folder that `path` names and every loaded folder below it: the
 * pages that show what lies in a folder the native side measured again (a
 * Trash below the root). Empty when the folder is not loaded.
 */
export function loadedBelow(store: TreeStore, path: string): StoreNode[] {
  const root = store.get(store.rootIdx);
  if (!root) return [];
  let top: StoreNode | undefined = root;
  if (path !== root.name) {
    const inside = joinChildPath(root.name, '');
    if (!path.startsWith(inside) || path.length <= inside.length) return [];
    const sep = root.name.includes('/') ? '/' : '\\';
    const parts = path.slice(inside.length).split(sep);
    const chain = loadedChain(store, path);
    // The chain stops at the first folder not loaded: then nothing below shows.
    if (chain.length !== parts.length) return [];
    const name = parts[parts.length - 1];
    const entry = chain[chain.length - 1].children.find((c) => c.d && c.n === name && typeof c.idx === 'number');
    top = entry ? store.get(entry.idx) : undefined;
  }
  if (!top || !top.loaded) return [];
  const out: StoreNode[] = [];
  const todo = [top];
  while (todo.length > 0) {
    const n = todo.pop()!;
    out.push(n);
    for (const c of n.children) {
      const next = c.d && typeof c.idx === 'number' ? store.get(c.idx) : undefined;
      if (next && next.loaded && next !== n) todo.push(next);
    }
  }
  return out;
}

/**
 * What the user moved to the Trash during the scan on screen, in both sizes:
 * what went less what was put back. Nothing is freed by it until the Trash is
 * emptied. A new scan starts from nothing; answers about another scan's tree
 * leave the count alone.
 */
export class MovedToTrash extends Announcer {
  private epoch = 0;
  private bytes = 0;
  private disk = 0;
  private moves = 0;

  trashed(epoch: number, m: { bytes: number; disk: number }): void {
    if (epoch !== this.epoch) {
      this.epoch = epoch;
      this.bytes = 0;
      this.disk = 0;
      this.moves = 0;
    }
    this.bytes += m.bytes;
    this.disk += m.disk;
    this.moves++;
    this.announce();
  }

  restored(epoch: number, m: { bytes: number; disk: number }): void {
    if (epoch !== this.epoch) return;
    this.bytes -= m.bytes;
    this.disk -= m.disk;
    this.moves++;
    this.announce();
  }

  /** What was moved during the scan of `epoch`, in the size shown; null when nothing was moved during it. */
  shown(epoch: number, by: SizeBy): number | null {
    if (this.moves === 0 || epoch !== this.epoch) return null;
    // An entry that grew in the Trash comes back larger than it went.
    return Math.max(0, by === 'disk' ? this.disk : this.bytes);
  }
}
