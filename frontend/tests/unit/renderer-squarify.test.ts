import { describe, expect, it } from 'vitest';
import { squarify } from '../../src/renderer';
import type { Rect } from '../../src/renderer';

/**
 * A plain transcription of the packing rules, with an ordinary comparison sort
 * and the worst ratio recomputed from scratch; the engine's version sorts with a
 * radix sort and keeps running sums, and must agree with this one.
 */
function naive(weights: number[], rect: Rect): (Rect | null)[] {
  const res: (Rect | null)[] = weights.map(() => null);
  if (rect.w <= 0 || rect.h <= 0) return res;
  const idx = weights.map((_, i) => i).sort((a, b) => weights[b] - weights[a] || a - b);
  const total = weights.reduce((a, b) => a + b, 0);
  if (total <= 0) return res;
  const area = (i: number) => Math.max(weights[i] * ((rect.w * rect.h) / total), 0.5);
  let { x, y, w, h } = rect;
  const worstOf = (row: number[]) => {
    const L = Math.max(w, h);
    const s = row.reduce((a, i) => a + area(i), 0);
    if (row.length === 0 || s <= 0) return Infinity;
    const as = row.map(area);
    return Math.max((Math.max(...as) * L * L) / (s * s), (s * s) / (Math.min(...as) * L * L));
  };
  const place = (row: number[]) => {
    const s = row.reduce((a, i) => a + area(i), 0);
    if (s <= 0 || w <= 0 || h <= 0) return;
    if (w >= h) {
      const t = Math.min(s / w, h);
      let cx = x;
      for (const i of row) {
        const len = (area(i) / s) * w;
        res[i] = { x: cx, y, w: len, h: t };
        cx += len;
      }
      y += t;
      h -= t;
    } else {
      const t = Math.min(s / h, w);
      let cy = y;
      for (const i of row) {
        const len = (area(i) / s) * h;
        res[i] = { x, y: cy, w: t, h: len };
        cy += len;
      }
      x += t;
      w -= t;
    }
  };
  let row: number[] = [];
  for (const i of idx) {
    const next = [...row, i];
    if (next.length === 1 || worstOf(next) <= worstOf(row)) {
      row = next;
      continue;
    }
    place(row);
    row = [i];
  }
  if (row.length) place(row);
  return res;
}

function rng(seed: number) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

const inside = (r: Rect, outer: Rect, eps = 1e-6) =>
  r.x >= outer.x - eps &&
  r.y >= outer.y - eps &&
  r.x + r.w <= outer.x + outer.w + eps &&
  r.y + r.h <= outer.y + outer.h + eps;

describe('squarify', () => {
  it.each([
    ['integer sizes, large folder', 5000, (r: () => number) => Math.floor(10 ** (1 + 6 * r()))],
    ['many equal sizes', 600, (r: () => number) => [4096, 4096, 512, 1 << 20][Math.floor(r() * 4)]],
    ['fractional weights', 300, (r: () => number) => r() * 1000],
    ['small folder (insertion sort path)', 20, (r: () => number) => Math.floor(r() * 50)],
  ])('agrees with a plain transcription: %s', (_name, n, gen) => {
    const r = rng(n * 7919);
    const weights = Array.from({ length: n }, () => gen(r));
    const rect = { x: 3, y: 5, w: 797, h: 411 };
    const got = squarify(weights, rect);
    const want = naive(weights, rect);
    expect(got.map((g) => g === null)).toEqual(want.map((g) => g === null));
    for (let i = 0; i < n; i++) {
      if (!want[i]) continue;
      for (const k of ['x', 'y', 'w', 'h'] as const) expect(got[i]![k]).toBeCloseTo(want[i]![k], 6);
    }
  });

  it('keeps entries of equal weight in input order', () => {
    const rects = squarify([5, 10, 5, 5, 10], { x: 0, y: 0, w: 100, h: 100 });
    // Largest first, ties by position: 1, 4, then 0, 2, 3 along the rows.
    const pos = (r: Rect | null) => (r ? r.y * 1000 + r.x : Infinity);
    const order = [0, 1, 2, 3, 4].sort((a, b) => pos(rects[a]) - pos(rects[b]));
    expect(order[0]).toBe(1);
    expect(order.indexOf(4)).toBeLessThan(order.indexOf(0));
    expect(order.indexOf(0)).toBeLessThan(order.indexOf(2));
    expect(order.indexOf(2)).toBeLessThan(order.indexOf(3));
  });

  it('a single entry fills the rectangle', () => {
    expect(squarify([42], { x: 1, y: 2, w: 30, h: 20 })).toEqual([{ x: 1, y: 2, w: 30, h: 20 }]);
  });

  it('floors tiny entries to the same half square pixel, and keeps every strip inside', () => {
    // Both small entries are far below 0.5 px² on paper, a thousand times apart;
    // the floor makes them equal. The big entry leaves almost no room, so the
    // clamped strip is thin, but it stays inside.
    const rect = { x: 0, y: 0, w: 10, h: 10 };
    const rects = squarify([1e9, 1, 1000], rect) as Rect[];
    expect(rects[1].w * rects[1].h).toBeCloseTo(rects[2].w * rects[2].h, 12);
    expect(rects[1].w).toBeCloseTo(rects[2].w, 12);
    for (const r of rects) expect(inside(r, rect)).toBe(true);
    expect(rects[1].y + rects[1].h).toBeCloseTo(10, 9);
  });

  it('gives no rectangle to entries after the floored areas have used the space up', () => {
    // 400 entries of 0.5 px² each cannot fit into 100 px²: strips stay inside and the rest get nothing.
    const rect = { x: 0, y: 0, w: 10, h: 10 };
    const rects = squarify(new Array(400).fill(1), rect);
    const placed = rects.filter((r) => r !== null) as Rect[];
    expect(placed.length).toBeGreaterThan(0);
    expect(placed.length).toBeLessThan(400);
    for (const r of placed) expect(inside(r, rect)).toBe(true);
    // Whoever got none comes after everyone who got one.
    const firstNone = rects.findIndex((r) => r === null);
    expect(rects.slice(firstNone).every((r) => r === null)).toBe(true);
  });

  it.each([
    ['zero width', [1, 2], { x: 0, y: 0, w: 0, h: 10 }],
    ['negative height', [1, 2], { x: 0, y: 0, w: 10, h: -1 }],
    ['all weights zero', [0, 0], { x: 0, y: 0, w: 10, h: 10 }],
    ['no entries', [], { x: 0, y: 0, w: 10, h: 10 }],
  ])('packs nothing for %s', (_name, weights, rect) => {
    expect(squarify(weights, rect).every((r) => r === null)).toBe(true);
  });

  it('lays rows along the longer side of the free rectangle', () => {
    // Wide rectangle: the first row is a horizontal strip across the full width at the top.
    const wide = squarify([1, 1], { x: 0, y: 0, w: 200, h: 50 });
    expect(wide[0]).toEqual({ x: 0, y: 0, w: 100, h: 50 });
    const tall = squarify([1, 1], { x: 0, y: 0, w: 50, h: 200 });
    expect(tall[0]).toEqual({ x: 0, y: 0, w: 50, h: 100 });
  });
});
