// Moving the selection across the treemap with the arrow keys. Tiles are laid
// out by size, not in rows and columns, so "the next tile to the right" is a
// geometric question: of the tiles whose centre lies to the right, the one
// that shares some height with the current tile is what the eye expects, and
// among those the nearest; only when none shares any height does the nearest
// tile up or down that way count.

import type { Rect } from './squarify';

export type Direction = 'left' | 'right' | 'up' | 'down';

const DIRECTIONS: Record<string, Direction> = {
  ArrowLeft: 'left',
  ArrowRight: 'right',
  ArrowUp: 'up',
  ArrowDown: 'down',
};

/** The direction of an arrow key, or null for any other key. */
export function arrowDirection(key: string): Direction | null {
  return DIRECTIONS[key] ?? null;
}

/** Length of the overlap of [a0, a1) and [b0, b1); 0 when they do not overlap. */
function overlap(a0: number, a1: number, b0: number, b1: number): number {
  return Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
}

/** Distance between [a0, a1) and [b0, b1); 0 when they touch or overlap. */
function gap(a0: number, a1: number, b0: number, b1: number): number {
  return Math.max(0, b0 - a1, a0 - b1);
}

/**
 * Index of the tile next to `rects[from]` in direction `dir`, or -1 when no
 * tile's centre lies that way. Preference: tiles overlapping the current one
 * on the perpendicular axis, then the smallest gap along the direction, then
 * the smallest offset between centres across it; ties go to the earlier tile.
 */
export function neighbourIndex(rects: readonly Rect[], from: number, dir: Direction): number {
  const a = rects[from];
  if (!a) return -1;
  const horizontal = dir === 'left' || dir === 'right';
  const sign = dir === 'right' || dir === 'down' ? 1 : -1;
  const acx = a.x + a.w / 2;
  const acy = a.y + a.h / 2;
  let best = -1;
  let bestOverlaps = false;
  let bestMain = Infinity;
  let bestCross = Infinity;
  for (let i = 0; i < rects.length; i++) {
    if (i === from) continue;
    const b = rects[i];
    const bcx = b.x + b.w / 2;
    const bcy = b.y + b.h / 2;
    const along = horizontal ? (bcx - acx) * sign : (bcy - acy) * sign;
    if (!(along > 0)) continue;
    const overlaps = horizontal
      ? overlap(a.y, a.y + a.h, b.y, b.y + b.h) > 0
      : overlap(a.x, a.x + a.w, b.x, b.x + b.w) > 0;
    const main = horizontal ? gap(a.x, a.x + a.w, b.x, b.x + b.w) : gap(a.y, a.y + a.h, b.y, b.y + b.h);
    // Without overlap, how far the tile lies off to the side counts as much as
    // the way there, twice over: a tile far up the screen is not "to the right".
    const cross = horizontal ? Math.abs(bcy - acy) : Math.abs(bcx - acx);
    const sideGap = horizontal ? gap(a.y, a.y + a.h, b.y, b.y + b.h) : gap(a.x, a.x + a.w, b.x, b.x + b.w);
    const mainScore = overlaps ? main : main + 2 * sideGap;
    let better: boolean;
    if (best < 0) better = true;
    else if (overlaps !== bestOverlaps) better = overlaps;
    else if (mainScore !== bestMain) better = mainScore < bestMain;
    else better = cross < bestCross;
    if (better) {
      best = i;
      bestOverlaps = overlaps;
      bestMain = mainScore;
      bestCross = cross;
    }
  }
  return best;
}
