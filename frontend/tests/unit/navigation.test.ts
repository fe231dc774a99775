// Keyboard navigation through the controller, the real treemap engine (on a
// stand-in canvas) and the list of the current level, against a scripted
// native side.

import { describe, expect, it } from 'vitest';
import { ScanController } from '../../src/app/controller';
import { LevelList } from '../../src/app/list';
import { Navigator } from '../../src/app/navigation';
import { TreemapRenderer } from '../../src/renderer';
import type { Tile } from '../../src/renderer';
import { t } from '../../src/i18n';
import { fakeCanvas, page } from './renderer-fakes';
import type { Item } from './renderer-fakes';

const flush = () => new Promise((res) => setTimeout(res, 0));

async function setup(pages: Record<number, [string, Item[]]>) {
  const calls: [string, unknown][] = [];
  const ctl = new ScanController({
    call: (name, args) => {
      calls.push([name, args]);
      if (name === 'list_children') {
        const a = args as { idx: number; epoch: number };
        const p = pages[a.idx];
        if (!p) return Promise.reject('idx 越界');
        const files = p[1].filter((it) => !it.d).length;
        return Promise.resolve(page(a.idx, p[0], p[1], { epoch: a.epoch, files, dirs: p[1].length - files }));
      }
      return Promise.resolve(name === 'list_drives' ? [] : null);
    },
    inShell: true,
    now: () => 0,
    t,
  });
  const fake = fakeCanvas(800, 600);
  const r = new TreemapRenderer(fake.canvas, ctl.store, ctl.expansion, ctl.selection);
  ctl.attachRenderer(r);
  const level = new LevelList(ctl, () => r);
  const menus: [number, number, string][] = [];
  const nav = new Navigator({
    ctl,
    level,
    renderer: () => r,
    openMapMenu: (x: number, y: number, tile: Tile) => menus.push([x, y, tile.item.id]),
  });
  ctl.onScanEvent({ t: 'start', epoch: 1, path: '/r' });
  await flush();
  r.render();
  const named = (n: string) => calls.filter((c) => c[0] === n).map((c) => c[1]);
  return { ctl, r, level, nav, menus, named };
}

const TREE: Record<number, [string, Item[]]> = {
  0: [
    '/r',
    [
      { n: 'small.bin', s: 100 },
      { n: 'big', d: true, idx: 1, s: 600, files: 2, dirs: 0, done: true },
      { n: 'mid.bin', s: 300 },
    ],
  ],
  1: [
    '/r/big',
    [
      { n: 'x.bin', s: 200 },
      { n: 'y.bin', s: 400 },
    ],
  ],
};

describe('keyboard navigation', () => {
  it('list keys walk the level by size; the status line follows', async () => {
    const { ctl, nav } = await setup(TREE);
    expect(nav.moveInList('ArrowDown', 10)).toBe(0);
    expect(ctl.selection.selectedId).toBe('d1');
    expect(nav.moveInList('ArrowDown', 10)).toBe(1);
    expect(ctl.selection.selectedId).toBe('d0:f:mid.bin');
    expect(ctl.statusLine()).toEqual({
      key: 'sel.statusLine',
      params: { p: '/r/mid.bin', s: '300 B', f: ' · 1 file' },
    });
    expect(nav.moveInList('End', 10)).toBe(2);
    expect(nav.moveInList('ArrowDown', 10)).toBe(2);
    expect(nav.moveInList('Home', 10)).toBe(0);
  });

  it('Enter opens the selected folder full-size and selects its largest entry; Backspace goes back up to that folder; both are steps of Back', async () => {
    const { ctl, nav } = await setup(TREE);
    nav.moveInList('Home', 10);
    expect(nav.activate()).toBe(true);
    await flush();
    await flush();
    expect(ctl.expansion.crumbs().map((c) => c.name)).toEqual(['/r', 'big']);
    expect(ctl.expansion.viewRoot).toBe(1);
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.selection.selectedId).toBe('d1:f:y.bin');

    expect(nav.up()).toBe(true);
    await flush();
    expect(ctl.expansion.viewRoot).toBe(0);
    expect(ctl.selection.selectedId).toBe('d1');
    expect(ctl.history.backSteps.map((s) => [s.t, s.from, s.id])).toEqual([
      ['root', 'd0', 'd1'],
      ['root', 'd1', 'd0'],
    ]);
    expect(nav.up()).toBe(false);
  });

  it('Backspace closes the deepest folder open in place before it leaves the view root', async () => {
    const { ctl, nav } = await setup(TREE);
    await ctl.expandFolder('d1');
    expect(nav.up()).toBe(true);
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.selection.selectedId).toBe('d1');
    expect(ctl.history.backSteps.map((s) => s.t)).toEqual(['expand', 'collapse']);
  });

  it('Enter on a file shows it in the file manager, and does nothing without a selection', async () => {
    const { nav, named } = await setup(TREE);
    expect(nav.activate()).toBe(false);
    nav.moveInList('End', 10);
    expect(nav.activate()).toBe(true);
    expect(named('open_explorer')).toEqual([{ path: '/r/small.bin' }]);
  });

  it('arrow keys on the map move between the tiles of the current level only', async () => {
    const { ctl, r, nav } = await setup(TREE);
    // Nothing selected: the level's largest entry first.
    expect(nav.moveOnMap('right')).toBe(true);
    expect(ctl.selection.selectedId).toBe('d1');
    const big = r.itemById('d1')!.rect;
    const mid = r.itemById('d0:f:mid.bin')!.rect;
    // The big folder takes the left of the canvas; the files share the right.
    expect(mid.x).toBeGreaterThan(big.x + big.w);
    nav.moveOnMap('right');
    expect(ctl.selection.selectedId).toBe('d0:f:mid.bin');
    nav.moveOnMap('down');
    expect(ctl.selection.selectedId).toBe('d0:f:small.bin');
    expect(nav.moveOnMap('down')).toBe(false);

    // Inside an open folder the keys stay inside its band.
    await ctl.expandFolder('d1');
    r.render();
    nav.moveOnMap('left');
    expect(ctl.selection.selectedId).toBe('d1:f:y.bin');
    for (const dir of ['right', 'down', 'right', 'up'] as const) nav.moveOnMap(dir);
    expect(['d1:f:x.bin', 'd1:f:y.bin']).toContain(ctl.selection.selectedId);
  });

  it('the context-menu key opens the selected tile menu inside the tile, also when the view is zoomed', async () => {
    const { r, nav, menus } = await setup(TREE);
    expect(nav.menuOnMap(null)).toBe(false);
    nav.moveInList('ArrowDown', 10);
    nav.moveInList('ArrowDown', 10);
    r.zoomAt(4, 700, 100);
    expect(nav.menuOnMap(null)).toBe(true);
    const [x, y, id] = menus[0];
    expect(id).toBe('d0:f:mid.bin');
    const s = r.toScreen(r.itemById(id)!.rect);
    expect(x).toBeGreaterThanOrEqual(Math.max(0, s.x));
    expect(x).toBeLessThanOrEqual(Math.min(800, s.x + s.w));
    expect(y).toBeGreaterThanOrEqual(Math.max(0, s.y));
    expect(y).toBeLessThanOrEqual(Math.min(600, s.y + s.h));
  });
});
