import { afterEach, describe, expect, it } from 'vitest';
import { LevelList, levelRows, moveIndex, revealScrollTop, shareOf, visibleRange } from '../../src/app/list';
import type { MoveKey } from '../../src/app/list';
import { Expansion } from '../../src/expansion';
import { Selection } from '../../src/selection';
import { TreeStore } from '../../src/store';
import { RuleEngine } from '../../src/rules';
import { setLang } from '../../src/i18n';
import { page } from './renderer-fakes';
import type { Item } from './renderer-fakes';

const engine = new RuleEngine();
const verdict = (prefix: string, name: string) => engine.evaluate(prefix + name);

function tree(items: Item[], root = '/home/ann') {
  const store = new TreeStore();
  store.reset(root);
  store.attach(page(0, root, items));
  const expansion = new Expansion(store);
  return { store, expansion, root: store.get(0)! };
}

describe('levelRows', () => {
  afterEach(() => setLang('en'));

  it('lists every entry largest first, equal sizes in store order, empty ones last, with the treemap ids and paths', () => {
    const { root } = tree([
      { n: 'b.txt', s: 10 },
      { n: 'docs', d: true, idx: 4, s: 500, files: 3, dirs: 1 },
      { n: 'empty', s: 0 },
      { n: 'a.txt', s: 10 },
      { n: '__more__', s: 70, files: 7 },
    ]);
    const rows = levelRows(root, '/home/ann', '', verdict);
    expect(rows.map((r) => [r.id, r.name, r.size])).toEqual([
      ['d4', 'docs', 500],
      ['d0:f:__more__', '7 more files', 70],
      ['d0:f:b.txt', 'b.txt', 10],
      ['d0:f:a.txt', 'a.txt', 10],
      ['d0:f:empty', 'empty', 0],
    ]);
    expect(rows[0]).toMatchObject({ path: '/home/ann/docs', isDir: true, files: 3, dirs: 1 });
  });

  it.each([
    ['', ['.cache', 'Cache.db', 'notes.log', 'notes.log.1']],
    ['CACHE', ['.cache', 'Cache.db']],
    ['*.log', ['notes.log']],
    ['nothing', []],
  ])('the name filter %j keeps %j, as the treemap does', (filter, want) => {
    const { root } = tree([
      { n: '.cache', d: true, idx: 2, s: 40 },
      { n: 'Cache.db', s: 30 },
      { n: 'notes.log', s: 20 },
      { n: 'notes.log.1', s: 10 },
    ]);
    expect(levelRows(root, '/home/ann', filter, verdict).map((r) => r.name)).toEqual(want);
  });

  it('carries the rule verdict of the entry path (the tint)', () => {
    const { root } = tree([
      { n: '.cache', d: true, idx: 2, s: 40 },
      { n: 'Music', d: true, idx: 3, s: 30 },
    ]);
    const rows = levelRows(root, '/home/ann', '', verdict);
    expect(rows.map((r) => r.rule?.state ?? null)).toEqual(['green', null]);
  });
});

describe('LevelList', () => {
  afterEach(() => setLang('en'));

  it('lists the level where the breadcrumb ends, and rebuilds only when its page, the filter, the rules or the language change', () => {
    const { store, expansion } = tree([
      { n: 'sub', d: true, idx: 1, s: 50, files: 2, dirs: 0, done: true },
      { n: 'f', s: 5 },
    ]);
    store.attach(
      page(1, '/home/ann/sub', [
        { n: 'x', s: 1 },
        { n: '__more__', s: 9, files: 3 },
      ]),
    );
    const source = { filterText: '', verdict, ruleEngine: engine as object };
    const level = new LevelList({ store, expansion }, () => source);

    const first = level.rows();
    expect(first.map((r) => r.id)).toEqual(['d1', 'd0:f:f']);
    expect(level.rows()).toBe(first);

    expansion.expand('d1');
    expect(level.node()?.name).toBe('sub');
    expect(level.rows().map((r) => r.name)).toEqual(['3 more files', 'x']);
    const sub = level.rows();
    setLang('de');
    expect(level.rows()).not.toBe(sub);
    expect(level.rows()[0].name).toBe('3 weitere Dateien');

    const before = level.rows();
    store.attach(page(1, '/home/ann/sub', [{ n: 'x', s: 100 }]));
    expect(level.rows()).not.toBe(before);
    expect(level.rows().map((r) => r.size)).toEqual([100]);

    source.filterText = 'nomatch';
    expect(level.rows()).toEqual([]);
    source.filterText = '';
    const now = level.rows();
    source.ruleEngine = new RuleEngine([{ pattern: 'x', state: 'red', reason: 'r', action: 'a' }]);
    source.verdict = (p, n) => (source.ruleEngine as RuleEngine).evaluate(p + n);
    expect(level.rows()).not.toBe(now);
    expect(level.rows()[0].rule?.state).toBe('red');

    expansion.collapse('d1');
    expect(level.rows().map((r) => r.id)).toEqual(['d1', 'd0:f:f']);
    expect(level.indexOf('d0:f:f')).toBe(1);
    expect(level.indexOf('d0:f:gone')).toBe(-1);
  });

  it('is empty before the first scan and without a treemap', () => {
    const store = new TreeStore();
    const expansion = new Expansion(store);
    expect(new LevelList({ store, expansion }, () => ({ filterText: '', verdict, ruleEngine: engine })).rows()).toEqual(
      [],
    );
    const t = tree([{ n: 'a', s: 1 }]);
    expect(new LevelList(t, () => null).rows()).toEqual([]);
  });
});

describe('moveIndex', () => {
  it.each<[string, number, MoveKey, number, number, number]>([
    ['down from the first', 0, 'ArrowDown', 5, 3, 1],
    ['down at the last stays', 4, 'ArrowDown', 5, 3, 4],
    ['up at the first stays', 0, 'ArrowUp', 5, 3, 0],
    ['up', 3, 'ArrowUp', 5, 3, 2],
    ['no selection: down starts at the first', -1, 'ArrowDown', 5, 3, 0],
    ['no selection: up starts at the first', -1, 'ArrowUp', 5, 3, 0],
    ['no selection: End goes to the last', -1, 'End', 5, 3, 4],
    ['Home', 3, 'Home', 5, 3, 0],
    ['End', 1, 'End', 5, 3, 4],
    ['page down keeps one row of context', 0, 'PageDown', 100, 10, 9],
    ['page down stops at the last', 95, 'PageDown', 100, 10, 99],
    ['page up stops at the first', 4, 'PageUp', 100, 10, 0],
    ['a one-row page still moves', 5, 'PageDown', 100, 1, 6],
    ['a selection beyond a shrunk list starts over', 9, 'ArrowUp', 5, 3, 0],
    ['empty list', -1, 'ArrowDown', 0, 3, -1],
  ])('%s', (_name, current, key, count, page, want) => {
    expect(moveIndex(current, key, count, page)).toBe(want);
  });
});

describe('the window of rendered rows', () => {
  it.each([
    ['at the top', 0, 240, 50000, { start: 0, end: 18 }],
    ['scrolled to row 1000', 24000, 240, 50000, { start: 992, end: 1018 }],
    ['half a row scrolled', 12, 240, 50000, { start: 0, end: 19 }],
    ['at the bottom', 50000 * 24 - 240, 240, 50000, { start: 49982, end: 50000 }],
    ['fewer rows than fit', 0, 240, 3, { start: 0, end: 3 }],
    ['no rows', 0, 240, 0, { start: 0, end: 0 }],
    ['overscrolled past the end', 2000000, 240, 50000, { start: 50000, end: 50000 }],
  ])('%s', (_name, top, height, count, want) => {
    expect(visibleRange(top, height, 24, count, 8)).toEqual(want);
  });

  it('renders a bounded number of rows wherever a list of 50,000 is scrolled', () => {
    for (let top = 0; top < 50000 * 24; top += 7919) {
      const { start, end } = visibleRange(top, 600, 24, 50000, 8);
      expect(end - start).toBeLessThanOrEqual(600 / 24 + 1 + 16);
      expect(start * 24).toBeLessThanOrEqual(top);
      expect(end * 24).toBeGreaterThanOrEqual(Math.min(top + 600, 50000 * 24));
    }
  });

  it.each([
    ['already in view: no scroll', 100, 240, 5, 100],
    ['above the view: to its top', 240, 240, 3, 72],
    ['below the view: its bottom at the bottom edge', 0, 240, 10, 24],
    ['the last of 50,000', 0, 240, 49999, 50000 * 24 - 240],
  ])('reveal: %s', (_name, top, height, index, want) => {
    expect(revealScrollTop(top, height, 24, index)).toBe(want);
  });

  it.each([
    [50, 200, 0.25],
    [0, 200, 0],
    [5, 0, 0],
    [300, 200, 1],
  ])('share of %d in %d is %d', (size, total, want) => {
    expect(shareOf(size, total)).toBe(want);
  });
});

describe('Selection', () => {
  it('tells its listeners of each change once, and of a write that changes nothing not at all', () => {
    const sel = new Selection();
    const heard: string[] = [];
    const off = sel.subscribe((what) => heard.push(what + ':' + (what === 'select' ? sel.selectedId : sel.hoverId)));
    sel.select('d1');
    sel.select('d1');
    sel.hover('d0:f:a');
    sel.hover('d0:f:a');
    sel.clear();
    off();
    sel.select('d2');
    expect(heard).toEqual(['select:d1', 'hover:d0:f:a', 'select:null', 'hover:null']);
  });
});
