// Opening a folder full-size (the view root) through the controller, the real
// treemap engine on a stand-in canvas and a scripted native side whose pages
// a test may change: reaching a folder the page's tree does not hold yet, the
// one history of view roots and in-place steps, and a view root that goes away.

import { describe, expect, it } from 'vitest';
import { ScanController } from '../../src/app/controller';
import { TreemapRenderer, computeLayout } from '../../src/renderer';
import { TreeStore } from '../../src/store';
import { NavHistory } from '../../src/expansion';
import { t } from '../../src/i18n';
import { fakeCanvas, page } from './renderer-fakes';
import type { Item } from './renderer-fakes';

const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((res) => setTimeout(res, 0));
};

type Pages = Record<number, [string, Item[]]>;

/** /r holds a (1) and top.bin; a holds b (2); b holds c (3) and b.bin; c holds deep.bin. Every folder is done. */
function tree(): Pages {
  return {
    0: [
      '/r',
      [
        { n: 'a', d: true, idx: 1, s: 700, files: 3, dirs: 2, done: true },
        { n: 'top.bin', s: 300 },
      ],
    ],
    1: ['/r/a', [{ n: 'b', d: true, idx: 2, s: 700, files: 3, dirs: 1, done: true }]],
    2: [
      '/r/a/b',
      [
        { n: 'c', d: true, idx: 3, s: 500, files: 1, dirs: 0, done: true },
        { n: 'b.bin', s: 200 },
      ],
    ],
    3: ['/r/a/b/c', [{ n: 'deep.bin', s: 500 }]],
    4: ['/r/empty', []],
  };
}

async function setup(pages: Pages = tree()) {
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
      if (name === 'trash_entry') return Promise.resolve({ bytes: 700, disk: 700, files: 3, dirs: 3 });
      if (name === 'start_scan') return Promise.resolve({ epoch: 2 });
      return Promise.resolve(name === 'list_drives' ? [] : null);
    },
    inShell: true,
    now: () => 0,
    t,
  });
  const fake = fakeCanvas(800, 600);
  const r = new TreemapRenderer(fake.canvas, ctl.store, ctl.expansion, ctl.selection);
  ctl.attachRenderer(r);
  ctl.onScanEvent({ t: 'start', epoch: 1, path: '/r' });
  ctl.onScanEvent({ t: 'done', epoch: 1, bytes: 1000, disk: 1000 });
  await flush();
  const listed = () => calls.filter((c) => c[0] === 'list_children').map((c) => (c[1] as { idx: number }).idx);
  const crumbs = () => ctl.expansion.crumbs().map((c) => c.name + (c.isViewRoot ? '*' : ''));
  return { ctl, r, pages, listed, crumbs };
}

describe('opening a folder full-size', () => {
  it('reaches a folder the page never loaded by the folders on its way down, fills the map with it and selects the entry asked for', async () => {
    const { ctl, r, listed, crumbs } = await setup();
    expect(ctl.store.get(3)).toBeUndefined();
    r.view = { zoom: 3, panX: -40, panY: 10 };
    await ctl.openFullSize(3, 'd3:f:deep.bin');
    expect(ctl.expansion.viewRoot).toBe(3);
    expect(crumbs()).toEqual(['/r', 'a', 'b', 'c*']);
    expect(listed()).toEqual(expect.arrayContaining([3, 1, 2]));
    expect(ctl.selection.selectedId).toBe('d3:f:deep.bin');
    expect(ctl.selectedEntry()?.path).toBe('/r/a/b/c/deep.bin');
    // The one file of c fills the map, at zoom 1.
    r.render();
    expect(r.view).toEqual({ zoom: 1, panX: 0, panY: 0 });
    expect(r.items.map((tile) => tile.item.id)).toEqual(['d3:f:deep.bin']);
    expect(r.items[0].rect.w).toBeGreaterThan(790);
    expect(r.items[0].rect.h).toBeGreaterThan(590);
    expect(ctl.history.backSteps).toEqual([{ t: 'root', id: 'd3', from: 'd0', open: [] }]);
  });

  it('does not open a finished empty folder, and an ask overtaken by another is dropped', async () => {
    const pages = tree();
    pages[0][1].push({ n: 'empty', d: true, idx: 4, s: 0, files: 0, dirs: 0, done: true });
    const { ctl } = await setup(pages);
    await ctl.openFullSize(4);
    expect(ctl.expansion.viewRoot).toBe(0);
    expect(ctl.history.backSteps).toEqual([]);

    // c is not loaded yet; Home, asked before its pages are in, wins.
    const late = ctl.openFullSize(3);
    ctl.root();
    await late;
    expect(ctl.expansion.viewRoot).toBe(0);
  });

  it('Back and Forward walk one history: steps in place, view roots, and the folders a new view root closed', async () => {
    const { ctl, crumbs } = await setup();
    await ctl.expandFolder('d1');
    await ctl.openFullSize(2);
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
    expect(ctl.expansion.size).toBe(0);
    await ctl.expandFolder('d3');
    expect(crumbs()).toEqual(['/r', 'a', 'b*', 'c']);

    ctl.back();
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
    ctl.back();
    // The scan root again, with a open in place as it was.
    expect(crumbs()).toEqual(['/r*', 'a']);
    expect([...ctl.expansion.ids]).toEqual(['d1']);
    ctl.back();
    expect(crumbs()).toEqual(['/r*']);
    ctl.back();
    expect(crumbs()).toEqual(['/r*']);

    ctl.forward();
    ctl.forward();
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
    ctl.forward();
    await flush();
    expect(crumbs()).toEqual(['/r', 'a', 'b*', 'c']);
    expect(ctl.history.forwardSteps).toEqual([]);
  });

  it('a folder opened in place and at once full-size (a double click) is one step', async () => {
    const { ctl, crumbs } = await setup();
    await ctl.expandFolder('d1');
    await ctl.openFullSize(1);
    expect(ctl.history.backSteps).toEqual([{ t: 'root', id: 'd1', from: 'd0', open: [] }]);
    ctl.back();
    expect(crumbs()).toEqual(['/r*']);
    expect(ctl.expansion.size).toBe(0);
  });

  it('Home goes to the scan root at zoom 1 as a step; the view root’s parent selects the folder left', async () => {
    const { ctl, r, crumbs } = await setup();
    await ctl.openFullSize(3);
    expect(await ctl.openParent()).toBe(true);
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
    expect(ctl.selection.selectedId).toBe('d3');
    r.view = { zoom: 2, panX: 5, panY: 5 };
    ctl.root();
    expect(crumbs()).toEqual(['/r*']);
    expect(r.view).toEqual({ zoom: 1, panX: 0, panY: 0 });
    expect(await ctl.openParent()).toBe(false);
    ctl.back();
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
  });

  it('a new scan starts at its own root with no steps to go back over', async () => {
    const { ctl } = await setup();
    await ctl.openFullSize(3);
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/r' });
    expect(ctl.expansion.viewRoot).toBe(0);
    expect(ctl.expansion.viewRootChain).toEqual([0]);
    expect(ctl.history.backSteps).toEqual([]);
  });
});

describe('a view root that goes away', () => {
  it('moved to the Trash with a folder above it: the nearest folder left fills the map, and no step leads back', async () => {
    const { ctl, crumbs } = await setup();
    await ctl.openFullSize(1);
    await ctl.openFullSize(3);
    expect(await ctl.trashEntry(ctl.trashTargetOf(ctl.entryById('d1')!))).toBe(true);
    expect(crumbs()).toEqual(['/r*']);
    expect(ctl.history.backSteps).toEqual([]);
  });

  it('gone from its parent’s listing fetched again: its parent fills the map', async () => {
    const { ctl, pages, crumbs } = await setup();
    await ctl.openFullSize(3);
    pages[2][1] = [{ n: 'b.bin', s: 200 }];
    delete pages[3];
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/c' });
    await flush();
    expect(crumbs()).toEqual(['/r', 'a', 'b*']);
    expect(ctl.history.backSteps).toEqual([]);
  });
});

describe('the history when folders leave the tree', () => {
  it('drops the steps to or from a gone view root, and forgets gone folders among those a step closed', () => {
    const h = new NavHistory();
    h.recordRoot('d1', 'd0', ['d5', 'd6']);
    h.record('expand', 'd2');
    h.recordRoot('d3', 'd1', []);
    h.recordRoot('d0', 'd3', ['d4']);
    h.back();
    h.forget(new Set(['d3', 'd6']));
    expect(h.backSteps).toEqual([
      { t: 'root', id: 'd1', from: 'd0', open: ['d5'] },
      { t: 'expand', id: 'd2' },
    ]);
    expect(h.forwardSteps).toEqual([]);
  });
});

describe('the layout of a view root', () => {
  it('draws the folder over the whole region, without the volume’s free space beside the scan root', () => {
    const store = new TreeStore();
    store.reset('/r');
    store.attach(page(0, '/r', [{ n: 'a', d: true, idx: 1, s: 100, files: 2, dirs: 0, done: true }]));
    store.attach(
      page(1, '/r/a', [
        { n: 'x.bin', s: 75 },
        { n: 'y.bin', s: 25 },
      ]),
    );
    const base = {
      store,
      width: 400,
      height: 300,
      expanded: new Set<string>(),
      filterText: '',
      evaluate: () => null,
      showFreeSpace: true,
      showUnscanned: false,
      driveUsed: 100,
      driveFree: 100,
    };
    const whole = computeLayout(base);
    expect(whole.items.map((tile) => tile.item.id)).toEqual(['d1', '__free__']);
    const inA = computeLayout({ ...base, viewRoot: 1 });
    expect(inA.items.map((tile) => tile.item.id)).toEqual(['d1:f:x.bin', 'd1:f:y.bin']);
    const area = inA.items.reduce((sum, tile) => sum + (tile.rect.w + 2) * (tile.rect.h + 2), 0);
    expect(area).toBeCloseTo(398 * 298, 0);
    expect((inA.items[0].rect.w + 2) * (inA.items[0].rect.h + 2)).toBeCloseTo(398 * 298 * 0.75, 0);
  });
});
