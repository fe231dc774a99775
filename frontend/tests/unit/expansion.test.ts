import { describe, expect, it } from 'vitest';
import { Expansion, NavHistory, crumbChain } from '../../src/expansion';
import { TreeStore } from '../../src/store';
import type { ChildrenPage } from '../../src/store';

function folders(idx: number, path: string, kids: [string, number][]): ChildrenPage {
  return {
    epoch: 1,
    idx,
    path,
    s: 1,
    files: 0,
    dirs: kids.length,
    done: true,
    denied: false,
    timed_out: false,
    items: kids.map(([n, i]) => ({ n, d: true, s: 1, idx: i })),
    files_total: 0,
  };
}

/** root ─ A(1) ─ A1(3) ─ A11(5);  root ─ B(2) ─ B1(4) */
function tree() {
  const store = new TreeStore();
  store.reset('/r');
  store.attach(
    folders(0, '/r', [
      ['A', 1],
      ['B', 2],
    ]),
  );
  store.attach(folders(1, '/r/A', [['A1', 3]]));
  store.attach(folders(3, '/r/A/A1', [['A11', 5]]));
  store.attach(folders(5, '/r/A/A1/A11', []));
  store.attach(folders(2, '/r/B', [['B1', 4]]));
  store.attach(folders(4, '/r/B/B1', []));
  return { store, x: new Expansion(store) };
}

const kept = (store: TreeStore) => [...store.keepIdx].sort();

describe('Expansion', () => {
  it('opening in another branch closes the first; a child keeps its parents open', () => {
    const { store, x } = tree();
    x.expand('d1');
    x.expand('d3');
    expect([...x.ids]).toEqual(['d1', 'd3']);
    expect(x.last).toBe('d3');
    x.expand('d2');
    expect([...x.ids]).toEqual(['d2']);
    expect(x.chain).toEqual(['d2']);
    expect(x.last).toBe('d2');
    // Pruned folders stay protected from eviction until the next rebuild.
    expect(kept(store)).toEqual([0, 1, 2, 3]);
    x.expand('d4');
    expect(x.chain).toEqual(['d2', 'd4']);
  });

  it('closing a folder closes its descendants and makes the previous opening the last', () => {
    const { store, x } = tree();
    x.expand('d1');
    x.expand('d3');
    x.expand('d5');
    x.collapse('d3');
    expect([...x.ids]).toEqual(['d1']);
    expect(x.chain).toEqual(['d1']);
    expect(x.last).toBe('d1');
    expect(kept(store)).toEqual([0, 1]);
    x.collapseLast();
    expect(x.last).toBeNull();
    expect([...store.keepIdx]).toEqual([0]);
  });

  it('collapseAll and reset empty everything and keep only the root', () => {
    const { store, x } = tree();
    x.expand('d1');
    x.expand('d3');
    x.collapseAll();
    expect([x.size, x.chain.length, x.last]).toEqual([0, 0, null]);
    expect([...store.keepIdx]).toEqual([0]);
    x.expand('d2');
    x.reset();
    expect([x.size, x.chain.length, x.last]).toEqual([0, 0, null]);
    expect([...store.keepIdx]).toEqual([0]);
  });

  it.each(['__free__', 'd0:f:a.txt', 'x1', 'd1x'])('ignores %j, which names no folder', (id) => {
    const { x } = tree();
    expect(x.expand(id)).toBe(false);
    expect(x.size).toBe(0);
    expect(x.last).toBeNull();
  });

  it('says whether a step changed anything, so that nothing repaints for nothing', () => {
    const { x } = tree();
    const steps: [string, () => boolean, boolean][] = [
      ['collapse a closed folder', () => x.collapse('d2'), false],
      ['collapse the last with none open', () => x.collapseLast(), false],
      ['collapse all with none open', () => x.collapseAll(), false],
      ['open a folder', () => x.expand('d1'), true],
      ['open it again', () => x.expand('d1'), false],
      ['open a folder the store does not know', () => x.expand('d99'), true],
      ['collapse it', () => x.collapse('d99'), true],
      ['collapse all', () => x.collapseAll(), true],
    ];
    expect(steps.map(([name, step]) => [name, step()])).toEqual(steps.map(([name, , want]) => [name, want]));
  });

  it('the breadcrumb runs from the root to the last folder opened', () => {
    const { x } = tree();
    x.expand('d1');
    x.expand('d3');
    expect(x.crumbs().map((c) => c.name)).toEqual(['/r', 'A', 'A1']);
    x.collapse('d3');
    expect(x.crumbs().map((c) => [c.id, c.isLast])).toEqual([
      ['d0', false],
      ['d1', true],
    ]);
  });
});

describe('crumbChain', () => {
  function usersTree(): TreeStore {
    const s = new TreeStore();
    s.reset('/');
    s.attach(folders(0, '/', [['Users', 1]]));
    s.attach(folders(1, '/Users', [['me', 2]]));
    s.attach(folders(2, '/Users/me', []));
    return s;
  }

  it.each([
    ['nothing expanded: the root alone', null, ['/']],
    ['root to the last expanded folder', 'd2', ['/', 'Users', 'me']],
    ['a folder the store does not know: the root alone', 'd99', ['/']],
    ['an id that names no folder: the root alone', '__free__', ['/']],
  ])('%s', (_n, last, names) => {
    const chain = crumbChain(usersTree(), last);
    expect(chain.map((c) => c.name)).toEqual(names);
    expect(chain.map((c) => c.isLast)).toEqual(names.map((_, i) => i === names.length - 1));
  });

  it('is empty before the first scan', () => {
    expect(crumbChain(new TreeStore(), null)).toEqual([]);
  });
});

describe('NavHistory', () => {
  it('Back and Forward move steps between the lists; a new step empties Forward', () => {
    const h = new NavHistory();
    h.record('expand', 'd1');
    h.record('collapse', 'd1');
    expect(h.back()).toEqual({ t: 'collapse', id: 'd1' });
    expect(h.back()).toEqual({ t: 'expand', id: 'd1' });
    expect([h.backSteps.length, h.forwardSteps.length]).toEqual([0, 2]);
    expect(h.forward()).toEqual({ t: 'expand', id: 'd1' });
    expect([h.backSteps.length, h.forwardSteps.length]).toEqual([1, 1]);
    h.record('expand', 'd2');
    expect(h.backSteps).toEqual([
      { t: 'expand', id: 'd1' },
      { t: 'expand', id: 'd2' },
    ]);
    expect(h.forwardSteps).toEqual([]);
  });

  it('Back and Forward on an empty list do nothing; clear empties both', () => {
    const h = new NavHistory();
    expect([h.back(), h.forward()]).toEqual([undefined, undefined]);
    h.record('expand', 'd1');
    h.back();
    h.record('expand', 'd2');
    h.back();
    h.clear();
    expect([h.backSteps, h.forwardSteps]).toEqual([[], []]);
  });
});
