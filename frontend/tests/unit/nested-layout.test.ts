// The nested overview's layout: every folder tile holds its subfolders and
// its own files as the subtree's answer has them, each share exact within
// its folder, nothing outside its folder, and no tile under MIN_NEST_PX.

import { describe, expect, it } from 'vitest';
import { computeLayout, filesSliceId, NEST_HEAD_PX, NestMemo } from '../../src/renderer/layout';
import type { LayoutInput, Tile } from '../../src/renderer/layout';
import { MIN_NEST_PX, SUB_DENIED, SUB_PENDING, Subtree, SubtreeStore, subtreeMinBytes } from '../../src/subtree';
import type { SubtreeRow } from '../../src/subtree';
import { TreeStore } from '../../src/store';
import type { ChildrenPageItem } from '../../src/store';

/** A seeded generator, so that every case is the same tree on every run. */
function lcg(seed: number): () => number {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x / 2 ** 32;
  };
}

interface Fixture {
  rows: SubtreeRow[];
  /** the root's page: its subfolders and a few files */
  items: ChildrenPageItem[];
}

/**
 * A tree of `count` folders below a root, sizes spread over several orders
 * of magnitude; each folder's figure is its own files, its listed subfolders
 * and `hidden` bytes of folders the answer left out.
 */
function fixture(seed: number, count: number, fanout: number, hidden = 0): Fixture {
  const rnd = lcg(seed);
  const parent: number[] = [-1];
  const own: number[] = [Math.floor(rnd() * 5e6)];
  for (let i = 1; i <= count; i++) {
    parent.push(Math.floor(rnd() * Math.min(i, Math.ceil(i / fanout) + 1)));
    own.push(Math.floor(10 ** (2 + rnd() * 7)));
  }
  const size = own.map((o) => o + hidden);
  for (let i = count; i >= 1; i--) size[parent[i]] += size[i];
  // Largest first, each after its parent, as the native side answers.
  const order: number[] = [0];
  const kids = new Map<number, number[]>();
  for (let i = 1; i <= count; i++) kids.set(parent[i], [...(kids.get(parent[i]) ?? []), i]);
  const todo = [...(kids.get(0) ?? [])];
  while (todo.length > 0) {
    todo.sort((a, b) => size[b] - size[a] || a - b);
    const k = todo.shift()!;
    order.push(k);
    todo.push(...(kids.get(k) ?? []));
  }
  const rows = order.map((i): SubtreeRow => ({
    idx: i,
    parent: i === 0 ? null : parent[i],
    n: i === 0 ? '/r' : `dir ${i} <,"\n>`,
    s: size[i],
    disk: size[i],
    files: 1,
    dirs: 0,
    own_s: own[i],
    own_disk: own[i],
    flags: 0,
  }));
  const items: ChildrenPageItem[] = (kids.get(0) ?? []).map((i) => ({
    n: `dir ${i} <,"\n>`,
    d: true,
    s: size[i],
    disk: size[i],
    idx: i,
    files: 1,
    dirs: 1,
    done: true,
  }));
  items.push({ n: 'loose.bin', d: false, s: own[0], disk: own[0] });
  return { rows, items };
}

function storeWith(items: ChildrenPageItem[], rootSize: number): TreeStore {
  const store = new TreeStore();
  store.reset('/r');
  store.attach({
    epoch: 1,
    idx: 0,
    path: '/r',
    s: rootSize,
    disk: rootSize,
    files: 1,
    dirs: items.length,
    done: true,
    denied: false,
    timed_out: false,
    items: [...items].sort((a, b) => b.s - a.s),
    files_total: 1,
  });
  return store;
}

function layout(
  store: TreeStore,
  sub: Subtree | null,
  width: number,
  height: number,
  extra: Partial<LayoutInput> = {},
) {
  return computeLayout({
    store,
    width,
    height,
    expanded: new Set(),
    filterText: '',
    evaluate: () => null,
    showFreeSpace: false,
    showUnscanned: false,
    driveUsed: 0,
    driveFree: 0,
    subtree: sub,
    ...extra,
  });
}

/** The cell a tile was packed into: its rectangle before the one-pixel inset. */
const cell = (t: Tile) => ({ x: t.rect.x - 1, y: t.rect.y - 1, w: t.rect.w + 2, h: t.rect.h + 2 });

/** The area of a nested folder that its contents share. */
const content = (t: Tile) => ({
  x: t.rect.x + 1,
  y: t.rect.y + 1 + (t.head ?? 0),
  w: t.rect.w - 2,
  h: t.rect.h - 2 - (t.head ?? 0),
});

describe('nesting layout', () => {
  const cases: [string, Fixture, number, number][] = [
    ['a wide tree in a full-HD region', fixture(1, 400, 8), 1920, 1080],
    ['a deep narrow tree', fixture(2, 300, 1.2), 1200, 800],
    ['a bushy tree with folders the answer left out', fixture(3, 2000, 20, 40000), 1600, 900],
    ['a small region', fixture(4, 500, 5), 120, 90],
    ['a tall thin region', fixture(5, 500, 4), 60, 1000],
  ];

  it.each(cases)('%s: shares exact, every tile inside its folder, none under the minimum', (_what, fx, w, h) => {
    const sub = new Subtree(1, 0, fx.rows);
    const store = storeWith(fx.items, fx.rows[0].disk);
    const res = layout(store, sub, w, h);
    const byId = new Map(res.items.map((t) => [t.item.id, t]));
    const inside = new Map<string, Tile[]>();
    let nestedTiles = 0;
    for (const t of res.items) {
      let parentId: string | null = null;
      if (t.item.id.endsWith(':files')) parentId = t.item.id.slice(0, -':files'.length);
      else if (t.item.isDir) {
        const r = sub.row(Number(t.item.id.slice(1)));
        if (r > 0 && sub.parentRow[r] > 0) parentId = 'd' + sub.idx[sub.parentRow[r]];
      }
      if (parentId === null) continue;
      nestedTiles++;
      const p = byId.get(parentId);
      expect(p, `${t.item.id} has its folder on the map`).toBeDefined();
      expect(p!.nested).toBe(true);
      expect(t.depth).toBe(p!.depth + 1);
      // Never under the minimum either way.
      expect(t.rect.w).toBeGreaterThanOrEqual(MIN_NEST_PX);
      expect(t.rect.h).toBeGreaterThanOrEqual(MIN_NEST_PX);
      // Inside the folder's own area, off its outline and its name strip.
      const c = content(p!);
      const e = 1e-9;
      const k = cell(t);
      expect(k.x).toBeGreaterThanOrEqual(c.x - e);
      expect(k.y).toBeGreaterThanOrEqual(c.y - e);
      expect(k.x + k.w).toBeLessThanOrEqual(c.x + c.w + e);
      expect(k.y + k.h).toBeLessThanOrEqual(c.y + c.h + e);
      inside.set(parentId, [...(inside.get(parentId) ?? []), t]);
    }
    expect(nestedTiles).toBeGreaterThan(0);
    // Each entry takes exactly its share of its folder's area; the rest stays empty.
    for (const [parentId, kids] of inside) {
      const p = byId.get(parentId)!;
      const total = sub.disk[sub.row(Number(parentId.slice(1)))];
      const c = content(p);
      let sum = 0;
      for (const t of kids) {
        const k = cell(t);
        sum += k.w * k.h;
        const r = sub.row(Number(t.item.id.slice(1).replace(':files', '')));
        const size = t.item.id.endsWith(':files') ? sub.ownDisk[r] : sub.disk[r];
        expect(t.item.size).toBe(size);
        expect((k.w * k.h) / (c.w * c.h)).toBeCloseTo(size / total, 9);
      }
      expect(sum).toBeLessThanOrEqual(c.w * c.h * (1 + 1e-9));
    }
    // Tiles of one depth never overlap: each level is painted over the one above it. (A first-level
    // tile of a cell under 2 px keeps half a pixel of its own, which may; none of them holds anything.)
    const levels = new Map<number, Tile[]>();
    for (const t of res.items) {
      if (t.rect.w < 1 || t.rect.h < 1) continue;
      levels.set(t.depth, [...(levels.get(t.depth) ?? []), t]);
    }
    for (const tiles of levels.values()) {
      const sorted = [...tiles].sort((a, b) => a.rect.x - b.rect.x);
      for (let i = 0; i < sorted.length; i++) {
        const a = sorted[i];
        for (let j = i + 1; j < sorted.length && sorted[j].rect.x < a.rect.x + a.rect.w - 1e-9; j++) {
          const b = sorted[j];
          const overlap = b.rect.y < a.rect.y + a.rect.h - 1e-9 && a.rect.y < b.rect.y + b.rect.h - 1e-9;
          expect(overlap, `${a.item.id} and ${b.item.id}`).toBe(false);
        }
      }
    }
  });

  it('a folder too small for a tile of the minimum inside shows none, and its smallest entries go unshown', () => {
    // 1000 px² for the folder: its files slice of 1 % would be 10 px², under 4 × 4 px once inset.
    const rows: SubtreeRow[] = [
      { idx: 0, parent: null, n: '/r', s: 1000, disk: 1000, files: 2, dirs: 2, own_s: 0, own_disk: 0, flags: 0 },
      { idx: 1, parent: 0, n: 'a', s: 1000, disk: 1000, files: 2, dirs: 1, own_s: 10, own_disk: 10, flags: 0 },
      { idx: 2, parent: 1, n: 'b', s: 990, disk: 990, files: 1, dirs: 0, own_s: 990, own_disk: 990, flags: 0 },
    ];
    const sub = new Subtree(1, 0, rows);
    const store = storeWith([{ n: 'a', d: true, s: 1000, disk: 1000, idx: 1, files: 2, dirs: 1, done: true }], 1000);
    const res = layout(store, sub, 34, 34);
    const ids = res.items.map((t) => t.item.id);
    expect(ids).toEqual(['d1', 'd2', filesSliceId(2)]);
    // b's own files fill b: one slice, the whole of b's area.
    const b = res.items[1];
    expect(b.nested).toBe(true);
    expect(res.items[2].rect.w).toBeCloseTo(b.rect.w - 4, 9);
    // In a region half the size, a is still a tile but holds nothing.
    const small = layout(store, sub, 9, 9);
    expect(small.items.map((t) => t.item.id)).toEqual(['d1']);
    expect(small.items[0].nested).toBeUndefined();
  });

  it('one level: without the subtree every folder is one tile, as before', () => {
    const fx = fixture(6, 200, 5);
    const store = storeWith(fx.items, fx.rows[0].disk);
    const flat = layout(store, null, 800, 600);
    const nested = layout(store, new Subtree(1, 0, fx.rows), 800, 600);
    expect(flat.items.every((t) => t.depth === 1 && !t.nested)).toBe(true);
    // The first level is the same tiles in the same places either way.
    expect(nested.items.filter((t) => t.depth === 1).map((t) => [t.item.id, t.rect])).toEqual(
      flat.items.map((t) => [t.item.id, t.rect]),
    );
    expect(nested.items.length).toBeGreaterThan(flat.items.length);
  });

  it('a folder opened in place shows its own page inside its band, and its subfolders nested again', () => {
    const rows: SubtreeRow[] = [
      { idx: 0, parent: null, n: '/r', s: 1000, disk: 1000, files: 3, dirs: 3, own_s: 0, own_disk: 0, flags: 0 },
      { idx: 1, parent: 0, n: 'a', s: 1000, disk: 1000, files: 3, dirs: 2, own_s: 100, own_disk: 100, flags: 0 },
      { idx: 2, parent: 1, n: 'b', s: 900, disk: 900, files: 2, dirs: 1, own_s: 400, own_disk: 400, flags: 0 },
      { idx: 3, parent: 2, n: 'c', s: 500, disk: 500, files: 1, dirs: 0, own_s: 500, own_disk: 500, flags: 0 },
    ];
    const sub = new Subtree(1, 0, rows);
    const store = storeWith([{ n: 'a', d: true, s: 1000, disk: 1000, idx: 1, files: 3, dirs: 2, done: true }], 1000);
    store.attach({
      epoch: 1,
      idx: 1,
      path: '/r/a',
      s: 1000,
      disk: 1000,
      files: 3,
      dirs: 2,
      done: true,
      denied: false,
      timed_out: false,
      items: [
        { n: 'b', d: true, s: 900, disk: 900, idx: 2, files: 2, dirs: 1, done: true },
        { n: 'x.iso', d: false, s: 60, disk: 60 },
        { n: 'y.txt', d: false, s: 40, disk: 40 },
      ],
      files_total: 2,
    });
    const res = layout(store, sub, 800, 600, { expanded: new Set(['d1']) });
    expect(res.bands.map((b) => b.id)).toEqual(['d1']);
    // The files come from the folder's page, one by one, not as a slice.
    const ids = res.items.map((t) => t.item.id);
    expect(ids).toContain('d1:f:x.iso');
    expect(ids).toContain('d1:f:y.txt');
    expect(ids).not.toContain(filesSliceId(1));
    // b, closed, shows c and its own files nested.
    expect(ids).toEqual(expect.arrayContaining(['d2', 'd3', filesSliceId(2)]));
    expect(res.items.find((t) => t.item.id === 'd2')!.nested).toBe(true);
  });

  it('names, paths, flags and the files slice come from the answer', () => {
    const rows: SubtreeRow[] = [
      { idx: 0, parent: null, n: '/r', s: 800, disk: 800, files: 3, dirs: 3, own_s: 0, own_disk: 0, flags: 0 },
      { idx: 4, parent: 0, n: 'top', s: 800, disk: 800, files: 3, dirs: 2, own_s: 300, own_disk: 300, flags: 0 },
      {
        idx: 7,
        parent: 4,
        n: 'odd\n<"name">',
        s: 300,
        disk: 300,
        files: 1,
        dirs: 0,
        own_s: 300,
        own_disk: 300,
        flags: SUB_PENDING,
      },
      {
        idx: 9,
        parent: 4,
        n: 'locked',
        s: 200,
        disk: 200,
        files: 0,
        dirs: 0,
        own_s: 200,
        own_disk: 200,
        flags: SUB_DENIED,
      },
      // A row whose parent was never listed is no part of the tree.
      { idx: 11, parent: 99, n: 'stray', s: 50, disk: 50, files: 0, dirs: 0, own_s: 50, own_disk: 50, flags: 0 },
    ];
    const sub = new Subtree(1, 0, rows);
    expect(sub.count).toBe(4);
    expect(sub.chainTo(7)).toEqual([4, 7]);
    expect(sub.chainTo(11)).toBeNull();
    const store = storeWith([{ n: 'top', d: true, s: 800, disk: 800, idx: 4, files: 3, dirs: 2, done: true }], 800);
    const res = layout(store, sub, 400, 300);
    const byId = new Map(res.items.map((t) => [t.item.id, t.item]));
    expect(byId.get('d7')).toMatchObject({ name: 'odd\n<"name">', path: '/r/top/odd\n<"name">', done: false });
    expect(byId.get('d9')).toMatchObject({ denied: true, path: '/r/top/locked' });
    expect(byId.get(filesSliceId(4))).toMatchObject({ name: 'files', path: '/r/top', size: 300, agg: true });
    expect(res.items.find((t) => t.item.id === 'd4')!.head).toBe(NEST_HEAD_PX);
  });

  it('a folder moved to the Trash leaves the answer at once, its size taken from the folders above it', () => {
    const fx = fixture(7, 50, 3);
    const store = new SubtreeStore();
    store.set(new Subtree(1, 0, fx.rows), { epoch: 1, idx: 0, by: 'disk', minBytes: 0 });
    const t = store.current!;
    const r = t.kids[t.kidStart[0]];
    const gone = t.disk[r];
    const rootBefore = t.disk[0];
    const memo = new NestMemo(() => null);
    memo.use(t, '/r', 'disk');
    const before = memo.folder(r);
    store.remove(t.idx[r]);
    expect(t.disk[0]).toBe(rootBefore - gone);
    expect(t.disk[r]).toBe(0);
    memo.use(t, '/r', 'disk');
    expect(memo.folder(r)).not.toBe(before);
    expect(memo.folder(r).size).toBe(0);
  });

  it('a new answer keeps the items of unchanged folders and the verdicts of changed ones', () => {
    const fx = fixture(8, 30, 3);
    let asked = 0;
    const memo = new NestMemo(() => {
      asked++;
      return null;
    });
    const first = new Subtree(1, 0, fx.rows);
    memo.use(first, '/r', 'disk');
    const items = Array.from({ length: first.count }, (_, r) => memo.folder(r));
    expect(asked).toBe(first.count);
    // The same folders again, one of them grown.
    const grown = fx.rows.map((row, i) => (i === 2 ? { ...row, s: row.s + 1, disk: row.disk + 1 } : row));
    const next = new Subtree(1, 0, grown);
    memo.use(next, '/r', 'disk');
    for (let r = 0; r < next.count; r++) {
      const it = memo.folder(r);
      if (r === 2) {
        expect(it).not.toBe(items[r]);
        expect(it.size).toBe(items[r].size + 1);
      } else expect(it).toBe(items[r]);
    }
    expect(asked).toBe(first.count);
    // Another size shown builds everything afresh.
    memo.use(new Subtree(1, 0, grown), '/r', 'bytes');
    memo.folder(1);
    expect(asked).toBe(first.count + 1);
  });

  it.each([
    [1e9, 1920, 1080, 7716],
    [1e12, 800, 600, 33333333],
    [0, 800, 600, 0],
  ])('asks for folders of at least %d × 16 px² / region (%d × %d): %d bytes', (size, w, h, want) => {
    expect(subtreeMinBytes(size, w, h)).toBe(want);
  });
});
