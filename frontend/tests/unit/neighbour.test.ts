import { describe, expect, it } from 'vitest';
import { arrowDirection, neighbourIndex } from '../../src/renderer';
import type { Direction, Rect } from '../../src/renderer';

const r = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });

// A 3 × 3 grid of 100 px tiles with 2 px gaps, numbered row by row:
//   0 1 2
//   3 4 5
//   6 7 8
const grid: Rect[] = [];
for (let row = 0; row < 3; row++) for (let col = 0; col < 3; col++) grid.push(r(col * 102, row * 102, 100, 100));

// A squarified layout: one big tile on the left, a column of two on the
// right, and under the right column a row of three small ones.
//   0 0 1
//   0 0 2
//   0 0 3 4 5   (3, 4 and 5 share the height of the last band)
const squarified: Rect[] = [
  r(0, 0, 200, 300), // 0
  r(202, 0, 150, 100), // 1
  r(202, 102, 150, 100), // 2
  r(202, 204, 48, 96), // 3
  r(252, 204, 48, 96), // 4
  r(302, 204, 50, 96), // 5
];

describe('neighbourIndex', () => {
  it.each<[string, Rect[], number, Direction, number]>([
    ['grid: right of the centre', grid, 4, 'right', 5],
    ['grid: left of the centre', grid, 4, 'left', 3],
    ['grid: above the centre', grid, 4, 'up', 1],
    ['grid: below the centre', grid, 4, 'down', 7],
    ['grid: nothing right of the right edge', grid, 5, 'right', -1],
    ['grid: nothing above the top row', grid, 1, 'up', -1],
    ['grid: from a corner down', grid, 0, 'down', 3],
    ['squarified: right of the big tile is the adjacent one level with its middle', squarified, 0, 'right', 2],
    ['squarified: left of any right tile is the big one', squarified, 2, 'left', 0],
    [
      'squarified: left of a small bottom tile that is not first in its row is its row neighbour',
      squarified,
      4,
      'left',
      3,
    ],
    ['squarified: down the right column', squarified, 1, 'down', 2],
    ['squarified: down from the column lands on the tile under its middle', squarified, 2, 'down', 4],
    ['squarified: up from a small tile', squarified, 5, 'up', 2],
    ['squarified: nothing below the bottom row', squarified, 4, 'down', -1],
  ])('%s', (_name, rects, from, dir, want) => {
    expect(neighbourIndex(rects, from, dir)).toBe(want);
  });

  it('without an overlapping tile, takes the nearest one that way, not one far off to the side', () => {
    //  0 . . . .
    //  . . 1 . .      1 is right of 0 and close below its edge,
    //  . . . . 2      2 is further right and much further down.
    const rects = [r(0, 0, 50, 50), r(100, 60, 50, 50), r(200, 200, 50, 50)];
    expect(neighbourIndex(rects, 0, 'right')).toBe(1);
    expect(neighbourIndex(rects, 0, 'down')).toBe(1);
  });

  it('gives a tie to the earlier tile', () => {
    const rects = [r(0, 50, 100, 100), r(102, 0, 100, 100), r(102, 100, 100, 100)];
    expect(neighbourIndex(rects, 0, 'right')).toBe(1);
    expect(neighbourIndex([rects[0], rects[2], rects[1]], 0, 'right')).toBe(1);
  });

  it('walks a row of tiles one by one and returns to the start the other way', () => {
    const row = [r(0, 0, 10, 10), r(12, 0, 30, 10), r(44, 0, 5, 10), r(51, 0, 20, 10)];
    const path = [0];
    for (let i = 0; i < 5; i++) {
      const next = neighbourIndex(row, path[path.length - 1], 'right');
      if (next < 0) break;
      path.push(next);
    }
    expect(path).toEqual([0, 1, 2, 3]);
    expect(neighbourIndex(row, 3, 'left')).toBe(2);
  });

  it('maps the arrow keys and nothing else', () => {
    expect(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter', 'a'].map(arrowDirection)).toEqual([
      'left',
      'right',
      'up',
      'down',
      null,
      null,
    ]);
  });
});
