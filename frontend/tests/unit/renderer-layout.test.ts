import { describe, expect, it } from 'vitest';
import { ItemMemo, TILE_CAP, bandAtPoint, bandWidth, computeLayout, pickTile } from '../../src/renderer';
import { RuleEngine } from '../../src/rules';
import { TreeStore } from '../../src/store';
import { setLang } from '../../src/i18n';
import type { Band, Tile } from '../../src/renderer';
import { page, rendererWith } from './renderer-fakes';
import type { Item } from './renderer-fakes';

function laidOut(items: Item[], width = 800, height = 600, tweak?: (r: ReturnType<typeof rendererWith>['r']) => void) {
  const env = rendererWith(items, width, height);
  tweak?.(env.r);
  env.r.layout();
  return env.r;
}

const ids = (tiles: readonly Tile[]) => tiles.map((t) => t.item.id);

describe('layout', () => {
  it('lays out nothing while the root has no page', () => {
    const env = rendererWith([]);
    env.store.reset('/r');
    env.r.layout();
    expect(env.r.items).toEqual([]);
    expect(env.r.bands).toEqual([]);
    expect(env.r.pick(400, 300)).toBeNull();
  });

  it('a single child fills the region less the 1 px margin and the 1 px inset', () => {
    const r = laidOut([{ n: 'only', s: 10 }]);
    expect(r.items).toHaveLength(1);
    expect(r.items[0].rect).toEqual({ x: 2, y: 2, w: 796, h: 596 });
    expect(r.items[0].depth).toBe(1);
  });

  it('builds ids, names, paths and counts from the child entries', () => {
    const r = laidOut([
      { n: 'docs', d: true, s: 400, idx: 5, files: 3, dirs: 1, done: true },
      { n: 'a.txt', s: 300 },
      { n: '__more__', s: 200, files: 7 },
      { n: 'lost', d: true, s: 100 },
      { n: 'empty.txt', s: 0 },
    ]);
    const byId = Object.fromEntries(r.items.map((t) => [t.item.id, t.item]));
    expect(Object.keys(byId)).toEqual(['d5', 'd0:f:a.txt', 'd0:f:__more__', 'd-1']);
    expect(byId.d5).toMatchObject({
      name: 'docs',
      path: '/r/docs',
      isDir: true,
      files: 3,
      dirs: 1,
      done: true,
      denied: false,
    });
    expect(byId['d0:f:a.txt']).toMatchObject({ path: '/r/a.txt', isDir: false, files: 1, dirs: 0 });
    expect(byId['d0:f:__more__']).toMatchObject({
      name: '7 more files',
      path: '/r/__more__',
      files: 7,
      dirs: 0,
      agg: true,
    });
  });

  it('joins paths with the separator of the scan root', () => {
    const env = rendererWith([]);
    env.store.reset('C:\\');
    env.store.attach(page(0, 'C:\\', [{ n: 'Windows', d: true, s: 5, idx: 1 }]));
    env.r.layout();
    expect(env.r.items[0].item.path).toBe('C:\\Windows');
  });

  it('keeps entries of equal size in store order', () => {
    const r = laidOut(['e', 'b', 'd', 'a', 'c'].map((n) => ({ n, s: 100 })));
    const reading = [...r.items].sort((p, q) => p.rect.y - q.rect.y || p.rect.x - q.rect.x);
    expect(reading.map((t) => t.item.name)).toEqual(['e', 'b', 'd', 'a', 'c']);
  });

  describe('pseudo tiles', () => {
    const root: Item[] = [{ n: 'x', s: 1000 }];
    it.each([
      ['free space shown', true, false, 0, 2048, ['Free space 2.0 KB']],
      ['free space shown but none free', true, false, 5000, 0, []],
      ['unscanned shown', false, true, 3048, 0, ['Unscanned space 2.0 KB']],
      ['unscanned shown, root larger than used', false, true, 900, 0, []],
      ['unscanned shown, used unknown', false, true, 0, 0, []],
      ['both, free first', true, true, 3048, 1024, ['Free space 1.0 KB', 'Unscanned space 2.0 KB']],
      ['neither shown', false, false, 3048, 1024, []],
    ])('%s', (_name, free, unscanned, used, freeBytes, names) => {
      const r = laidOut(root, 800, 600, (r) => {
        r.setLayers(free, unscanned);
        r.driveUsed = used;
        r.driveFree = freeBytes;
      });
      const pseudo = r.items.filter((t) => t.item.special);
      expect(pseudo.map((t) => t.item.name)).toEqual(names);
      for (const t of pseudo) {
        expect(t.item.path).toBe('');
        expect(t.item.rule).toBeUndefined();
        expect(t.item.id).toBe(t.item.special === 'free' ? '__free__' : '__unscanned__');
      }
    });

    it('is never filtered and appears only at the root level', () => {
      const env = rendererWith([{ n: 'sub', d: true, s: 1000, idx: 1, files: 1, done: true }]);
      env.store.attach(page(1, '/r/sub', [{ n: 'inner.bin', s: 1000 }]));
      env.r.setLayers(true, false);
      env.r.driveFree = 500;
      env.expansion.expand('d1');
      env.r.model.filterText = 'zzz';
      env.r.layout();
      expect(ids(env.r.items)).toEqual(['__free__']);
    });
  });

  describe('name filter', () => {
    const names = ['app.log', 'app.log.1', 'APP.LOG.old', 'report.txt'];
    it.each([
      ['*.log', ['app.log']],
      ['log', ['app.log', 'app.log.1', 'APP.LOG.old']],
      ['app.log.?', ['app.log.1']],
      ['  REPORT ', ['report.txt']],
      ['', names],
    ])('%j keeps %j', (filter, kept) => {
      const r = laidOut(
        names.map((n) => ({ n, s: 10 })),
        800,
        600,
        (r) => r.model.setFilter(filter),
      );
      expect(r.items.map((t) => t.item.name).sort()).toEqual([...kept].sort());
    });

    it('applies inside expanded folders and can leave a band empty', () => {
      const env = rendererWith([
        { n: 'logs', d: true, s: 100, idx: 1, files: 1, done: true },
        { n: 'other', s: 100 },
      ]);
      env.store.attach(page(1, '/r/logs', [{ n: 'x.txt', s: 100 }]));
      env.expansion.expand('d1');
      env.r.model.filterText = 'log';
      env.r.layout();
      expect(env.r.bands.map((b) => b.id)).toEqual(['d1']);
      expect(env.r.items).toEqual([]);
    });
  });

  describe('nesting', () => {
    function nested(childDone = true, files = 2) {
      const env = rendererWith([
        { n: 'big', d: true, s: 600, idx: 1, files, dirs: 0, done: childDone },
        { n: 'f.bin', s: 400 },
      ]);
      env.store.attach(
        page(1, '/r/big', [
          { n: 'a', s: 300 },
          { n: 'b', s: 300 },
        ]),
      );
      env.expansion.expand('d1');
      env.r.layout();
      return env.r;
    }

    it('replaces an expanded, finished folder by a band holding its children one level deeper', () => {
      const r = nested();
      expect(r.bands).toHaveLength(1);
      const b = r.bands[0];
      expect(b).toMatchObject({ id: 'd1', name: 'big', size: 600, depth: 0 });
      expect(b.band).toBeCloseTo(bandWidth(b.rect.w, b.rect.h), 12);
      const inner = r.items.filter((t) => t.item.id.startsWith('d1:f:'));
      expect(inner.map((t) => t.item.path)).toEqual(['/r/big/a', '/r/big/b']);
      for (const t of inner) {
        expect(t.depth).toBe(2);
        // Inside the frame: ring, then the nested level's 1 px margin, then the 1 px inset.
        expect(t.rect.x).toBeGreaterThanOrEqual(b.rect.x + b.band + 2 - 1e-9);
        expect(t.rect.y).toBeGreaterThanOrEqual(b.rect.y + b.band + 2 - 1e-9);
        expect(t.rect.x + t.rect.w).toBeLessThanOrEqual(b.rect.x + b.rect.w - b.band - 2 + 1e-9);
        expect(t.rect.y + t.rect.h).toBeLessThanOrEqual(b.rect.y + b.rect.h - b.band - 2 + 1e-9);
      }
      expect(ids(r.items)).not.toContain('d1');
    });

    it('keeps nested tiles inside a frame too small to hold them', () => {
      // The folder gets a 4 px wide strip: a 3 px ring leaves no interior.
      const env = rendererWith(
        [
          { n: 'huge', s: 1e6 },
          { n: 'thin', d: true, s: 5000, idx: 1, files: 1, done: true },
        ],
        800,
        600,
      );
      env.store.attach(page(1, '/r/thin', [{ n: 'inner', s: 5 }]));
      env.expansion.expand('d1');
      env.r.layout();
      const b = env.r.bands[0];
      expect(Math.min(b.rect.w, b.rect.h)).toBeLessThan(2 * b.band + 3);
      expect(env.r.items.map((t) => t.item.id)).toEqual(['d0:f:huge']);
    });

    it.each([
      ['still being scanned', false, 2],
      ['holding nothing', true, 0],
    ])('keeps a folder %s as a plain tile', (_name, done, files) => {
      const r = nested(done, files);
      expect(r.bands).toEqual([]);
      expect(ids(r.items)).toContain('d1');
    });

    it.each([
      [30, 3],
      [100, 6],
      [150, 9],
      [400, 12],
    ])('band width for a short side of %d is %d', (short, want) => {
      expect(bandWidth(short, 1000)).toBeCloseTo(want, 12);
      expect(bandWidth(1000, short)).toBeCloseTo(want, 12);
    });
  });

  it('stops adding file tiles at the cap but still adds folder tiles', () => {
    const files: Item[] = Array.from({ length: TILE_CAP + 5 }, (_, i) => ({ n: 'f' + i, s: 10 }));
    const dirs: Item[] = [1, 2, 3].map((i) => ({ n: 'dir' + i, d: true, s: 10, idx: i }));
    const r = laidOut([...files, ...dirs], 1600, 1200);
    expect(r.items).toHaveLength(TILE_CAP + 3);
    expect(ids(r.items.slice(TILE_CAP))).toEqual(['d1', 'd2', 'd3']);
  });

  it('drops file tiles under half a square pixel but never folder tiles', () => {
    const r = laidOut(
      [
        { n: 'huge', s: 1e12 },
        { n: 'speck', s: 1 },
        { n: 'tinydir', d: true, s: 1, idx: 9 },
      ],
      100,
      100,
    );
    // Both small entries get the floored 0.5 px², squeezed by the strip clamp below it.
    expect(ids(r.items)).toEqual(['d0:f:huge', 'd9']);
  });

  it('attaches rule verdicts to folders and files by path', () => {
    const r = laidOut([
      { n: 'cache', d: true, s: 10, idx: 3 },
      { n: 'pagefile.sys', s: 10 },
      { n: 'notes.txt', s: 10 },
    ]);
    const rule = (id: string) => r.items.find((t) => t.item.id === id)?.item.rule;
    expect(rule('d3')?.state).toBe('green');
    expect(rule('d0:f:pagefile.sys')?.state).toBe('red');
    expect(rule('d0:f:notes.txt')).toBeUndefined();
  });
});

describe('hit-testing', () => {
  const tile = (id: string, x: number, y: number, w: number, h: number, depth = 1): Tile => ({
    item: {
      id,
      name: id,
      path: '',
      isDir: false,
      size: 1,
      files: 1,
      dirs: 0,
      denied: false,
      timedOut: false,
      done: false,
    },
    rect: { x, y, w, h },
    depth,
  });

  it('finds tiles across grid cells, with left and top edges inside and right and bottom outside', async () => {
    const { buildGrid } = await import('../../src/renderer');
    // One tile spans four 64 px cells; its neighbour starts exactly at its right edge.
    const items = [tile('big', 10, 10, 100, 100), tile('right', 110, 10, 50, 50)];
    const grid = buildGrid(items);
    const at = (x: number, y: number) => pickTile(items, grid, x, y)?.item.id ?? null;
    expect([at(10, 10), at(63.9, 63.9), at(64, 64), at(109.99, 109.99)]).toEqual(['big', 'big', 'big', 'big']);
    expect([at(110, 10), at(159.99, 59.99)]).toEqual(['right', 'right']);
    expect([at(9.99, 50), at(50, 110), at(160, 10), at(-1, -1)]).toEqual([null, null, null, null]);
  });

  it('prefers the deepest tile, then the first listed', async () => {
    const { buildGrid } = await import('../../src/renderer');
    const items = [tile('outer', 0, 0, 50, 50, 1), tile('first', 10, 10, 10, 10, 2), tile('second', 10, 10, 10, 10, 2)];
    expect(pickTile(items, buildGrid(items), 15, 15)?.item.id).toBe('first');
  });

  it('finds the innermost band whose frame holds the point, not its interior', () => {
    const bands: Band[] = [
      { id: 'd1', name: 'a', size: 1, depth: 0, rect: { x: 0, y: 0, w: 200, h: 200 }, band: 10 },
      { id: 'd2', name: 'b', size: 1, depth: 1, rect: { x: 20, y: 20, w: 100, h: 100 }, band: 5 },
    ];
    expect(bandAtPoint(bands, 5, 100)?.id).toBe('d1');
    expect(bandAtPoint(bands, 22, 50)?.id).toBe('d2');
    expect(bandAtPoint(bands, 50, 50)).toBeNull();
    expect(bandAtPoint(bands, 150, 150)).toBeNull();
    expect(bandAtPoint(bands, 200, 5)).toBeNull();
  });
});

describe('display items kept between layouts', () => {
  function setup() {
    const engine = new RuleEngine();
    const asked: string[] = [];
    const evaluate = (prefix: string, name: string) => {
      asked.push(name);
      return engine.evaluate(prefix + name);
    };
    const store = new TreeStore();
    store.reset('/home/ann');
    const memo = new ItemMemo(evaluate);
    const layout = () =>
      computeLayout({
        store,
        memo,
        evaluate,
        width: 800,
        height: 600,
        expanded: new Set(),
        filterText: '',
        showFreeSpace: false,
        showUnscanned: false,
        driveUsed: 0,
        driveFree: 0,
      });
    return { store, memo, asked, layout };
  }
  const byName = (tiles: readonly Tile[]) => new Map(tiles.map((t) => [t.item.path.split('/').pop(), t.item]));

  it('a change of view builds nothing again; a refreshed page keeps what did not change and asks the rules only about new names', () => {
    const { store, asked, layout } = setup();
    store.attach(
      page(0, '/home/ann', [
        { n: '.cache', d: true, idx: 1, s: 500, files: 1 },
        { n: 'a.bin', s: 300 },
        { n: 'b.bin', s: 200 },
      ]),
    );
    const first = byName(layout().items);
    expect(asked.sort()).toEqual(['.cache', 'a.bin', 'b.bin']);
    asked.length = 0;
    const again = byName(layout().items);
    expect(asked).toEqual([]);
    for (const [name, item] of first) expect(again.get(name)).toBe(item);

    // The same entries in a new page, one grown, one new.
    store.attach(
      page(0, '/home/ann', [
        { n: '.cache', d: true, idx: 1, s: 900, files: 2 },
        { n: 'a.bin', s: 300 },
        { n: 'b.bin', s: 200 },
        { n: 'c.bin', s: 100 },
      ]),
    );
    const refreshed = byName(layout().items);
    expect(asked).toEqual(['c.bin']);
    expect(refreshed.get('a.bin')).toBe(first.get('a.bin'));
    expect(refreshed.get('.cache')).not.toBe(first.get('.cache'));
    expect(refreshed.get('.cache')).toMatchObject({ size: 900, files: 2, rule: { state: 'green' } });
  });

  it('the folded files follow a change of language', () => {
    const { store, layout } = setup();
    store.attach(page(0, '/home/ann', [{ n: '__more__', s: 10, files: 4 }]));
    expect(layout().items[0].item.name).toBe('4 more files');
    setLang('de');
    try {
      expect(layout().items[0].item.name).toBe('4 weitere Dateien');
    } finally {
      setLang('en');
    }
  });

  it('new user rules give new verdicts', () => {
    const { r, store } = rendererWith([{ n: 'keep.me', s: 10 }]);
    r.layout();
    expect(r.items[0].item.rule).toBeUndefined();
    r.model.setUserRules([{ pattern: 'keep.me', state: 'red', reason: 'x', action: 'y' }]);
    r.layout();
    expect(r.items[0].item.rule?.state).toBe('red');
    expect(store.get(0)?.children).toHaveLength(1);
  });
});
