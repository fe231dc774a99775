// The two sizes and what a scan could not count, where the logic needs no
// page: the choice and its storage, the figure picked, the treemap's areas
// (slivers for unmeasured folders, nothing for a file counted under another
// name), and the controller's figures after a change, against a scripted
// native side.

import { describe, expect, it } from 'vitest';
import { MARK_MIN_PX, MARK_SHARE_ALL } from '../../src/renderer/layout';
import type { Tile } from '../../src/renderer';
import { mountText, namesText, tileTooltipHtml } from '../../src/renderer/tooltip';
import { readOneFileSystem, readSizeBy, sizeOf, writeOneFileSystem, writeSizeBy } from '../../src/sizes';
import { parseUnreadable } from '../../src/app/controller';
import type { ControllerRenderer } from '../../src/app/controller';
import { sharedWarning } from '../../src/app/TrashDialog';
import type { TrashPreview } from '../../src/app/trash';
import { LevelList } from '../../src/app/list';
import type { ChildrenPage, ChildrenPageItem } from '../../src/store';
import { setLang } from '../../src/i18n';
import { rendererWith } from './renderer-fakes';
import type { Item } from './renderer-fakes';
import { flush, scriptedController } from './scripted';
import type { Handler } from './scripted';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

const throwing = {
  getItem(): string | null {
    throw new Error('denied');
  },
  setItem(): void {
    throw new Error('denied');
  },
};

describe('the choices and the figure picked', () => {
  it.each([
    [{}, 'disk', true],
    [{ quarrow_sizes: 'bytes', quarrow_one_fs: 'off' }, 'bytes', false],
    [{ quarrow_sizes: 'apparent?', quarrow_one_fs: 'maybe' }, 'disk', true],
  ])('stored %j reads as %s and one file system %s', (stored, by, oneFs) => {
    const s = memoryStorage(stored);
    expect(readSizeBy(s)).toBe(by);
    expect(readOneFileSystem(s)).toBe(oneFs);
  });

  it('writes what it reads back, and a store that refuses loses the choice, not the page', () => {
    const s = memoryStorage();
    writeSizeBy('bytes', s);
    writeOneFileSystem(false, s);
    expect([readSizeBy(s), readOneFileSystem(s)]).toEqual(['bytes', false]);
    writeSizeBy('disk', s);
    writeOneFileSystem(true, s);
    expect([readSizeBy(s), readOneFileSystem(s)]).toEqual(['disk', true]);
    expect(() => writeSizeBy('bytes', throwing)).not.toThrow();
    expect([readSizeBy(throwing), readOneFileSystem(throwing), readSizeBy(null)]).toEqual(['disk', true, 'disk']);
  });

  it.each([
    [{ s: 10, disk: 4096 }, 4096, 10],
    [{ s: 10e9, disk: 0 }, 0, 10e9],
    // A row without a size on disk (the preview's sample) has one figure for both.
    [{ s: 10 }, 10, 10],
    [{ disk: 8 }, 8, 0],
    [{ s: -1, disk: Number.NaN }, 0, 0],
  ])('%j is %d on disk and %d apparent', (row, disk, bytes) => {
    expect(sizeOf(row, 'disk')).toBe(disk);
    expect(sizeOf(row, 'bytes')).toBe(bytes);
  });
});

/** The area of a tile's packed rectangle (before the one-pixel inset). */
const area = (tile: Tile) => (tile.rect.w + 2) * (tile.rect.h + 2);
/** The root level's region: the canvas less its one-pixel margin. */
const REGION = 798 * 598;

function laidOut(items: Item[], by: 'disk' | 'bytes' = 'disk') {
  const env = rendererWith(items);
  env.r.model.setSizeBy(by);
  env.r.layout();
  const byName = Object.fromEntries(env.r.items.map((tile) => [tile.item.name, tile]));
  return { r: env.r, byName };
}

describe('the treemap in the size shown', () => {
  it('gives each entry the area of the size shown and the item that figure', () => {
    const items: Item[] = [
      { n: 'sparse.img', s: 9000, disk: 1000 },
      { n: 'photos', d: true, idx: 1, s: 1000, disk: 9000, files: 900, done: true },
    ];
    for (const [by, ratio] of [
      ['disk', 9],
      ['bytes', 1 / 9],
    ] as const) {
      const { byName } = laidOut(items, by);
      expect(area(byName.photos) / area(byName['sparse.img'])).toBeCloseTo(ratio, 1);
      expect(byName.photos.item.size).toBe(by === 'disk' ? 9000 : 1000);
    }
  });

  it.each([
    ['denied', { denied: true }],
    ['timed out', { timed_out: true }],
    ['another file system', { mount: 'ext4' }],
  ])(
    'gives a folder the scan could not measure (%s) a sliver along the level, and the measured entries the rest by their sizes',
    (_why, flags) => {
      const { byName } = laidOut([
        { n: 'a', s: 6e6 },
        { n: 'b', s: 4e6 },
        // Its own entry, all of it the scan could count.
        { n: 'x', d: true, idx: 1, s: 4096, disk: 4096, done: true, ...flags },
      ]);
      // Along the longer side, at least MARK_MIN_PX thick: 0.4 % of 598 px would not show.
      expect(byName.x.rect).toEqual({ x: 2, y: 1 + 598 - MARK_MIN_PX + 1, w: 796, h: MARK_MIN_PX - 2 });
      expect(area(byName.a) / area(byName.b)).toBeCloseTo(1.5, 6);
      expect((area(byName.a) + area(byName.b)) / REGION).toBeCloseTo(1 - MARK_MIN_PX / 598, 6);
    },
  );

  it('keeps all slivers of a level within their bound, side by side; where nothing was measured they share the level', () => {
    const many: Item[] = Array.from({ length: 20 }, (_, i) => ({
      n: 'u' + i,
      d: true,
      idx: i + 1,
      s: 0,
      denied: true,
    }));
    const { byName } = laidOut([{ n: 'big', s: 1e6 }, ...many]);
    const slivers = many.map((it) => area(byName[it.n]));
    expect(slivers.reduce((a, b) => a + b, 0) / REGION).toBeCloseTo(MARK_SHARE_ALL, 6);
    expect(Math.max(...slivers) - Math.min(...slivers)).toBeLessThan(1e-6);
    expect(area(byName.big) / REGION).toBeCloseTo(1 - MARK_SHARE_ALL, 6);

    const alone = laidOut(many.slice(0, 4)).byName;
    for (const it of many.slice(0, 4)) expect(area(alone[it.n]) / REGION).toBeCloseTo(0.25, 6);
  });

  it('gives a folder that timed out after much was counted a tile of what was counted, in a tall level a strip at the side', () => {
    const env = rendererWith(
      [
        { n: 'done', s: 5000 },
        { n: 'half', d: true, idx: 1, s: 5000, timed_out: true, done: true },
        { n: 'none', d: true, idx: 2, s: 0, timed_out: true, done: true },
      ],
      300,
      900,
    );
    env.r.layout();
    const byName = Object.fromEntries(env.r.items.map((tile) => [tile.item.name, tile]));
    expect(area(byName.half) / area(byName.done)).toBeCloseTo(1, 6);
    expect(byName.none.rect).toMatchObject({ x: 1 + 298 - MARK_MIN_PX + 1, w: MARK_MIN_PX - 2, h: 896 });
  });

  it('lays out no area for a file counted under another of its names, so a folder adds up to its figure', () => {
    const { byName, r } = laidOut([
      { n: 'a.bin', s: 100, disk: 100, nlink: 3, counted_at: '/r/a.bin' },
      { n: 'b.bin', s: 100, disk: 100, nlink: 3, counted_at: '/r/a.bin' },
      { n: 'c.bin', s: 100, disk: 100, nlink: 2, counted_at: '/elsewhere/c.bin' },
      { n: 'd.txt', s: 100, disk: 100 },
    ]);
    expect(Object.keys(byName).sort()).toEqual(['a.bin', 'd.txt']);
    expect(area(byName['a.bin']) / REGION).toBeCloseTo(0.5, 3);
    expect(byName['a.bin'].item).toMatchObject({ nlink: 3, countedAt: '/r/a.bin' });
    expect(byName['a.bin'].item.elsewhere).toBeUndefined();
    // The list still shows every name, with its own figures.
    const list = new LevelList({ store: r['store'], expansion: r['expansion'] }, () => r);
    expect(list.rows().map((row) => [row.name, row.size, !!row.elsewhere])).toEqual([
      ['a.bin', 100, false],
      ['b.bin', 100, true],
      ['c.bin', 100, true],
      ['d.txt', 100, false],
    ]);
  });

  it('tells in the tooltip where a shared file is counted and that a mount point is not, escaping both', () => {
    setLang('en');
    const { byName } = laidOut([
      { n: 'a.bin', s: 100, nlink: 2, counted_at: '/r/<b>x</b>' },
      { n: 'b.bin', s: 100, nlink: 2, counted_at: '/r/b.bin' },
      { n: 'mnt', d: true, idx: 1, s: 0, mount: '<fs>' },
    ]);
    expect(namesText({ nlink: 2, countedAt: '/r/<b>x</b>', elsewhere: true })).toBe(
      '2 names — its space is counted once, under /r/<b>x</b>',
    );
    const tip = tileTooltipHtml(byName['b.bin'].item, 200);
    expect(tip).toContain('2 names — its space is counted once, here');
    const mount = tileTooltipHtml(byName.mnt.item, 200);
    expect(mount).toContain('Another file system is mounted here (&lt;fs&gt;) — not counted');
    expect(mount).not.toContain('% of scanned total');
    expect(mountText({ mount: 'ext4' })).toBe('Another file system is mounted here (ext4) — not counted');
  });
});

describe("the Trash confirmation's warning", () => {
  const preview = (p: Partial<TrashPreview>): TrashPreview => ({
    bytes: 0,
    disk: 0,
    files: 0,
    dirs: 0,
    frees: 0,
    outsideNames: 0,
    cow: false,
    ...p,
  });
  it.each([
    [
      true,
      preview({ disk: 629145600, frees: 0, outsideNames: 12 }),
      '12 files have other names outside this folder; 600 MB stays on disk',
    ],
    [
      true,
      preview({ disk: 2048, frees: 1024, outsideNames: 1 }),
      '1 file has other names outside this folder; 1.0 KB stays on disk',
    ],
    [
      false,
      preview({ disk: 4096, frees: 0, outsideNames: 1 }),
      'This file has other names elsewhere; 4.0 KB stays on disk',
    ],
    [true, preview({ disk: 4096, frees: 1024 }), '3.0 KB stays on disk'],
    [true, preview({ disk: 4096, frees: 4096, outsideNames: 3 }), null],
    [true, preview({ disk: 4096, frees: 9999 }), null],
  ])('a folder %s, %j: %s', (isDir, p, want) => {
    setLang('en');
    expect(sharedWarning({ isDir }, p)).toBe(want);
  });
});

describe('the list of unreadable folders', () => {
  it.each([
    [
      {
        items: [
          { idx: 3, path: '/r/x', reason: 'denied' },
          { idx: 4, path: '/r/y', reason: 'timed_out' },
        ],
        total: 5,
      },
      {
        items: [
          { idx: 3, path: '/r/x', reason: 'denied' },
          { idx: 4, path: '/r/y', reason: 'timed_out' },
        ],
        total: 5,
      },
    ],
    [
      { items: [{ idx: 'x', path: '/r/x' }, { idx: 1 }, null, { idx: 2, path: '/r/z', reason: '?' }] },
      { items: [{ idx: 2, path: '/r/z', reason: 'denied' }], total: 1 },
    ],
    [{ items: 'none' }, null],
    [null, null],
  ])('reads %j as %j', (answer, want) => {
    expect(parseUnreadable(answer)).toEqual(want);
  });
});

// ---- the controller ---------------------------------------------------------------

function pageOf(idx: number, path: string, items: ChildrenPageItem[], extra: Partial<ChildrenPage> = {}): ChildrenPage {
  return {
    epoch: 1,
    idx,
    path,
    s: items.reduce((a, it) => a + it.s, 0),
    disk: items.reduce((a, it) => a + (it.disk ?? it.s), 0),
    files: items.reduce((a, it) => a + (it.d ? (it.files ?? 0) : 1), 0),
    dirs: items.reduce((a, it) => a + (it.d ? 1 + (it.dirs ?? 0) : 0), 0),
    done: true,
    denied: false,
    timed_out: false,
    items,
    files_total: 0,
    ...extra,
  };
}

class FakeRenderer implements ControllerRenderer {
  by: string | null = null;
  dataChanged() {}
  expansionChanged() {}
  setDriveInfo() {}
  setUserRules() {}
  schedule() {}
  setSizeBy(by: string) {
    this.by = by;
  }
}

/** /r: big/ (1) and grown.log, a finished scan at epoch 1; big holds deep/ (2), which holds lost/ (3). */
async function finished(script: Record<string, Handler> = {}) {
  const pages: Record<number, ChildrenPage> = {
    0: pageOf(0, '/r', [
      { n: 'big', d: true, idx: 1, s: 3000, disk: 8192, files: 1, dirs: 2, done: true },
      { n: 'grown.log', d: false, s: 4000, disk: 4096 },
    ]),
    1: pageOf(1, '/r/big', [{ n: 'deep', d: true, idx: 2, s: 3000, disk: 8192, files: 1, dirs: 1, done: true }]),
    2: pageOf(2, '/r/big/deep', [
      { n: 'lost', d: true, idx: 3, s: 0, disk: 0, files: 0, dirs: 0, denied: true, done: true },
    ]),
  };
  const r = new FakeRenderer();
  const { ctl, toasts, named, calls } = scriptedController(pages, script, r);
  setLang('en');
  ctl.onScanEvent({ t: 'start', epoch: 1, path: '/r' });
  ctl.onScanEvent({ t: 'done', epoch: 1, unreadable: 1, mounts: 2 });
  await flush();
  calls.length = 0;
  return { ctl, r, pages, named, toasts, store: ctl.store };
}

const bigItem = { id: 'd1', name: 'big', path: '/r/big', isDir: true, size: 8192, files: 1 };

describe('the controller and the size shown', () => {
  it('asks for pages by the size shown; a switch tells the view-model and asks for the pages on screen again', async () => {
    const { ctl, named } = await finished();
    expect(ctl.page.model.sizeBy).toBe('disk');
    await ctl.expandFolder('d1');
    expect(named('list_children')).toEqual([{ epoch: 1, idx: 1, cap: 5000, by: 'disk' }]);
    ctl.setSizeBy('bytes');
    await flush();
    expect(ctl.page.model.sizeBy).toBe('bytes');
    expect(named('list_children').slice(1)).toEqual([
      { epoch: 1, idx: 0, cap: 5000, by: 'bytes' },
      { epoch: 1, idx: 1, cap: 5000, by: 'bytes' },
    ]);
  });

  it('keeps what the ended scan could not count until the next one starts', async () => {
    const { ctl } = await finished();
    expect([ctl.state.unreadable, ctl.state.mounts]).toEqual([1, 2]);
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/r' });
    expect([ctl.state.unreadable, ctl.state.mounts]).toEqual([0, 0]);
    ctl.onScanEvent({ t: 'cancel', epoch: 2, unreadable: 'x', mounts: -3 });
    expect([ctl.state.unreadable, ctl.state.mounts]).toEqual([0, 0]);
  });

  it("says the selected entry's figures as the latest page has them, in the size shown", async () => {
    const { ctl, pages } = await finished();
    ctl.selectTile({ item: bigItem });
    expect(ctl.statusLine()).toEqual({ key: 'sel.statusLine', params: { p: '/r/big', s: '8.0 KB', f: ' · 1 file' } });
    pages[0] = pageOf(0, '/r', [{ n: 'big', d: true, idx: 1, s: 1000, disk: 2048, files: 3, dirs: 2, done: true }]);
    await ctl.loadChildren(0);
    expect(ctl.statusLine().params).toEqual({ p: '/r/big', s: '2.0 KB', f: ' · 3 files' });
    expect(ctl.entryById('d1')).toMatchObject({ size: 2048, files: 3 });
    ctl.setSizeBy('bytes');
    expect(ctl.statusLine().params).toEqual({ p: '/r/big', s: '1000 B', f: ' · 3 files' });
  });

  it("opens the folders down to an entry's level, closing any opened below it", async () => {
    const { ctl } = await finished();
    expect(await ctl.openLevelOf('/r/big/deep/lost')).toBe(true);
    expect(ctl.expansion.crumbs().map((c) => c.name)).toEqual(['/r', 'big', 'deep']);
    expect(await ctl.openLevelOf('/r/big/deep')).toBe(true);
    expect(ctl.expansion.crumbs().map((c) => c.name)).toEqual(['/r', 'big']);
    expect(await ctl.openLevelOf('/r/grown.log')).toBe(true);
    expect(ctl.expansion.size).toBe(0);
    expect(await ctl.openLevelOf('/r/nowhere/x')).toBe(false);
    expect(await ctl.openLevelOf('/elsewhere/x')).toBe(false);
  });

  it("takes the row's figures off the folders above an entry moved to the Trash, not what it measures now", async () => {
    // grown.log was 4000 bytes when scanned and is 1.5 MB now: the native side
    // answers the size now, but the page's sums only ever held the row's.
    const { ctl, store } = await finished({
      trash_entry: () => ({ bytes: 1_500_000, disk: 1_503_232, files: 1, dirs: 0, frees: 1_503_232 }),
    });
    const item = { id: 'd0:f:grown.log', name: 'grown.log', path: '/r/grown.log', isDir: false, size: 4096, files: 1 };
    expect(await ctl.trashEntry(ctl.trashTargetOf(item))).toBe(true);
    expect([store.get(0)!.size, store.get(0)!.disk]).toEqual([3000, 8192]);
    expect(ctl.moved.shown(1, 'disk')).toBe(1_503_232);
  });

  it('a refused preview is told as a refused move and answers nothing; so is an answer that is no preview', async () => {
    const { ctl, toasts, named } = await finished({
      trash_preview: (a) => (a.path === '/r/big' ? Promise.reject('不能移到回收站: 已不存在: /r/big') : { bytes: 1 }),
    });
    expect(await ctl.previewTrash(ctl.trashTargetOf(bigItem))).toBeNull();
    const file = { id: 'd0:f:grown.log', name: 'grown.log', path: '/r/grown.log', isDir: false, size: 1, files: 1 };
    expect(await ctl.previewTrash(ctl.trashTargetOf(file))).toBeNull();
    expect(toasts).toEqual([
      ['err', 'Could not move big to the Trash: it no longer exists on disk'],
      ['err', 'Could not move grown.log to the Trash: unexpected error (details are in the log)'],
    ]);
    expect(named('trash_entry')).toEqual([]);
    expect(named('debug_log').map((a) => a.msg)).toEqual([
      'trash_preview failed for /r/big: 不能移到回收站: 已不存在: /r/big',
      'trash_preview answered without figures for /r/grown.log: {"bytes":1}',
    ]);
  });
});
