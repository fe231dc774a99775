// The folders below the map's root in one answer of the native
// `list_subtree`: every folder large enough to be seen as a tile of at least
// MIN_NEST_PX on either side, largest first, each after its parent. The
// nested overview draws from it; the files of a folder still come only from
// its `list_children` page, when it is opened.
//
// Rows are kept in flat arrays, with each folder's listed subfolders as one
// run of a child index, because the layout walks them on every paint-worthy
// change and an answer may hold tens of thousands of folders.

import { Announcer } from './observable';
import type { SizeBy } from './sizes';
import { parseWas } from './compare';

/** `flags` bits of a row. */
export const SUB_DENIED = 1;
export const SUB_TIMED_OUT = 2;
export const SUB_MOUNT = 4;
export const SUB_PENDING = 8;

/** At most this many folders per answer: more would not fit on a screen as tiles of MIN_NEST_PX. */
export const SUBTREE_MAX_NODES = 20000;
/** No nested tile is drawn under this many pixels on either side, nor asked for. */
export const MIN_NEST_PX = 4;

/** One row of a `list_subtree` answer. */
export interface SubtreeRow {
  idx: number;
  parent: number | null;
  n: string;
  s: number;
  disk: number;
  files: number;
  dirs: number;
  own_s: number;
  own_disk: number;
  flags: number;
  mount?: string;
  /** while compared with an earlier scan: what the folder held then */
  was?: unknown;
  new?: boolean;
  /** a folder gone since the earlier scan: idx null, `parent` the folder it was in */
  gone?: boolean;
}

export interface SubtreeAnswer {
  epoch: number;
  idx: number;
  items: SubtreeRow[];
  left_out?: number;
}

/** What was asked: an answer is used only while the same question stands. */
export interface SubtreeAsk {
  epoch: number;
  idx: number;
  by: SizeBy;
  minBytes: number;
}

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

/** One answer, parsed: row r of the answer is folder `idx[r]`; the root is row 0. */
export class Subtree {
  readonly count: number;
  readonly idx: Float64Array;
  readonly parentRow: Int32Array;
  readonly names: string[];
  readonly s: Float64Array;
  readonly disk: Float64Array;
  readonly ownS: Float64Array;
  readonly ownDisk: Float64Array;
  readonly files: Float64Array;
  readonly dirs: Float64Array;
  readonly flags: Uint8Array;
  readonly mount: (string | undefined)[];
  /** while compared: each folder's figures in the earlier scan, NaN where it had none (new, or no base) */
  readonly wasS: Float64Array;
  readonly wasDisk: Float64Array;
  /** 1 for a folder new since the earlier scan */
  readonly isNew: Uint8Array;
  /** what the folders gone from each folder held, by row */
  readonly goneS: Float64Array;
  readonly goneDisk: Float64Array;
  /** row r's listed subfolders are kids[kidStart[r] .. kidStart[r + 1]), largest first as the answer has them */
  readonly kidStart: Int32Array;
  readonly kids: Int32Array;
  /** counts the changes made in place (a folder moved to the Trash), so that what was built from the rows is built again */
  changes = 0;
  private readonly rowOf = new Map<number, number>();

  /** Rows whose parent is not listed before them are left out, with their subtrees: the answer promises the order. */
  constructor(
    readonly epoch: number,
    readonly rootIdx: number,
    rows: readonly SubtreeRow[],
  ) {
    const n = rows.length;
    const keep: number[] = [];
    const parentRow: number[] = [];
    const gone: SubtreeRow[] = [];
    for (let i = 0; i < n; i++) {
      const r = rows[i];
      if (r && typeof r === 'object' && r.gone === true) {
        gone.push(r);
        continue;
      }
      if (!r || typeof r !== 'object' || typeof r.idx !== 'number' || this.rowOf.has(r.idx)) continue;
      if (keep.length === 0) {
        if (r.idx !== rootIdx) break;
        parentRow.push(-1);
      } else {
        const p = typeof r.parent === 'number' ? this.rowOf.get(r.parent) : undefined;
        if (p === undefined) continue;
        parentRow.push(p);
      }
      this.rowOf.set(r.idx, keep.length);
      keep.push(i);
    }
    const m = keep.length;
    this.count = m;
    this.idx = new Float64Array(m);
    this.parentRow = Int32Array.from(parentRow);
    this.names = new Array(m);
    this.s = new Float64Array(m);
    this.disk = new Float64Array(m);
    this.ownS = new Float64Array(m);
    this.ownDisk = new Float64Array(m);
    this.files = new Float64Array(m);
    this.dirs = new Float64Array(m);
    this.flags = new Uint8Array(m);
    this.mount = new Array(m);
    this.wasS = new Float64Array(m).fill(NaN);
    this.wasDisk = new Float64Array(m).fill(NaN);
    this.isNew = new Uint8Array(m);
    this.goneS = new Float64Array(m);
    this.goneDisk = new Float64Array(m);
    const kidCount = new Int32Array(m + 1);
    for (let k = 0; k < m; k++) {
      const r = rows[keep[k]];
      this.idx[k] = r.idx;
      this.names[k] = typeof r.n === 'string' ? r.n : String(r.n);
      this.s[k] = num(r.s);
      this.disk[k] = typeof r.disk === 'number' ? num(r.disk) : num(r.s);
      this.ownS[k] = num(r.own_s);
      this.ownDisk[k] = typeof r.own_disk === 'number' ? num(r.own_disk) : num(r.own_s);
      this.files[k] = num(r.files);
      this.dirs[k] = num(r.dirs);
      this.flags[k] = (typeof r.flags === 'number' ? r.flags : 0) & 15;
      if (typeof r.mount === 'string') this.mount[k] = r.mount;
      const was = parseWas(r.was);
      if (was) {
        this.wasS[k] = was.bytes;
        this.wasDisk[k] = was.disk;
      } else if (r.new === true) this.isNew[k] = 1;
      if (k > 0) kidCount[this.parentRow[k] + 1]++;
    }
    this.kidStart = new Int32Array(m + 1);
    for (let k = 0; k < m; k++) this.kidStart[k + 1] = this.kidStart[k] + kidCount[k + 1];
    this.kids = new Int32Array(Math.max(0, m - 1));
    const next = this.kidStart.slice(0, m);
    for (let k = 1; k < m; k++) this.kids[next[this.parentRow[k]]++] = k;
    for (const g of gone) {
      const p = typeof g.parent === 'number' ? this.rowOf.get(g.parent) : undefined;
      const was = parseWas(g.was);
      if (p === undefined || !was) continue;
      this.goneS[p] += was.bytes;
      this.goneDisk[p] += was.disk;
    }
  }

  /** A folder's figure in the earlier scan, in the size shown; undefined when it had none. */
  was(row: number, by: SizeBy): number | undefined {
    const v = by === 'disk' ? this.wasDisk[row] : this.wasS[row];
    return Number.isNaN(v) ? undefined : v;
  }

  /**
   * What a folder's own files held in the earlier scan: its figure then less
   * all its subfolders' then. Known only when the answer lists every
   * subfolder that holds anything now (the listed ones add up to the folder
   * less its own files) and each of them has a figure then or is new.
   */
  ownWas(row: number, by: SizeBy): number | undefined {
    const was = this.was(row, by);
    if (was === undefined) return undefined;
    let listed = 0;
    let subWas = by === 'disk' ? this.goneDisk[row] : this.goneS[row];
    for (let j = this.kidStart[row]; j < this.kidStart[row + 1]; j++) {
      const k = this.kids[j];
      listed += this.size(k, by);
      if (this.isNew[k] === 1) continue;
      const w = this.was(k, by);
      if (w === undefined) return undefined;
      subWas += w;
    }
    if (Math.abs(listed - (this.size(row, by) - this.own(row, by))) > 0.5) return undefined;
    return Math.max(0, was - subWas);
  }

  /** The row of a folder, or -1 when the answer does not list it. */
  row(idx: number): number {
    return this.rowOf.get(idx) ?? -1;
  }

  size(row: number, by: SizeBy): number {
    return by === 'disk' ? this.disk[row] : this.s[row];
  }

  own(row: number, by: SizeBy): number {
    return by === 'disk' ? this.ownDisk[row] : this.ownS[row];
  }

  /** The folders from just below the root down to `idx` itself, as idx; null when the answer does not list it. */
  chainTo(idx: number): number[] | null {
    let r = this.row(idx);
    if (r < 0) return null;
    const out: number[] = [];
    for (; r > 0; r = this.parentRow[r]) out.push(this.idx[r]);
    return out.reverse();
  }

  /** Parses a `list_subtree` answer; null when it is not one. */
  static parse(value: unknown): Subtree | null {
    if (!value || typeof value !== 'object') return null;
    const v = value as Partial<SubtreeAnswer>;
    if (typeof v.epoch !== 'number' || typeof v.idx !== 'number' || !Array.isArray(v.items)) return null;
    return new Subtree(v.epoch, v.idx, v.items);
  }
}

/**
 * The subtree the map nests from, with the question it answers. The page
 * store announces a new answer, and the treemap lays out again.
 */
export class SubtreeStore extends Announcer {
  current: Subtree | null = null;
  ask: SubtreeAsk | null = null;

  set(tree: Subtree, ask: SubtreeAsk): void {
    this.current = tree;
    this.ask = ask;
    this.announce();
  }

  clear(): void {
    if (this.current === null && this.ask === null) return;
    this.current = null;
    this.ask = null;
    this.announce();
  }

  /**
   * A folder went to the Trash: it leaves the answer at once, its figures
   * taken from every folder above it, until the next answer has the exact
   * ones.
   */
  remove(idx: number): void {
    const t = this.current;
    if (!t) return;
    const r = t.row(idx);
    if (r <= 0) return;
    const ds = t.s[r];
    const dd = t.disk[r];
    for (let p = t.parentRow[r]; p >= 0; p = t.parentRow[p]) {
      t.s[p] = Math.max(0, t.s[p] - ds);
      t.disk[p] = Math.max(0, t.disk[p] - dd);
    }
    // Weighing nothing, it gets no tile; its row stays so the runs of indices stay valid.
    const stack = [r];
    while (stack.length > 0) {
      const k = stack.pop()!;
      t.s[k] = 0;
      t.disk[k] = 0;
      t.ownS[k] = 0;
      t.ownDisk[k] = 0;
      for (let j = t.kidStart[k]; j < t.kidStart[k + 1]; j++) stack.push(t.kids[j]);
    }
    t.changes++;
    this.announce();
  }
}

/**
 * The smallest folder worth asking for: one whose whole share of the
 * region would still be under MIN_NEST_PX × MIN_NEST_PX pixels can never be
 * a tile of that size, whatever its shape.
 */
export function subtreeMinBytes(rootSize: number, width: number, height: number): number {
  const area = Math.max(1, width) * Math.max(1, height);
  return Math.floor((Math.max(0, rootSize) * MIN_NEST_PX * MIN_NEST_PX) / area);
}
