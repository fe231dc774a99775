import { describe, expect, it } from 'vitest';
import {
  NODE_LIMIT,
  NO_IDX,
  TreeStore,
  folderId,
  joinChildPath,
  parseFolderId,
  type ChildrenPage,
  type ChildrenPageItem,
} from '../../src/store';

function page(
  idx: number,
  path: string,
  items: ChildrenPageItem[] = [],
  extra: Partial<ChildrenPage> = {},
): ChildrenPage {
  return {
    epoch: 1,
    idx,
    path,
    s: 1000,
    files: 3,
    dirs: items.filter((i) => i.d).length,
    done: false,
    denied: false,
    timed_out: false,
    items,
    files_total: items.filter((i) => !i.d).length,
    ...extra,
  };
}

const dir = (n: string, idx: number, extra: Partial<ChildrenPageItem> = {}): ChildrenPageItem => ({
  n,
  d: true,
  s: 100,
  idx,
  files: 1,
  dirs: 0,
  ...extra,
});
const file = (n: string, s = 10): ChildrenPageItem => ({ n, d: false, s });

describe('joinChildPath', () => {
  it.each([
    ['/', 'Users', '/Users'],
    ['/Users/me', 'Documents', '/Users/me/Documents'],
    ['/Users/me/', 'Documents', '/Users/me/Documents'],
    ['/Users//', 'me', '/Users/me'],
    ['C:\\', 'Windows', 'C:\\Windows'],
    ['C:\\Windows\\', 'System32', 'C:\\Windows\\System32'],
    ['C:', 'Windows', 'C:\\Windows'],
    // a backslash inside a POSIX name is part of the name, not a separator
    ['/tmp/a\\', 'b', '/tmp/a\\/b'],
  ])('%s + %s = %s', (parent, name, want) => {
    expect(joinChildPath(parent, name)).toBe(want);
  });
});

describe('folder ids', () => {
  it.each([
    ['d0', 0],
    ['d42', 42],
    ['d007', 7],
    ['d', NO_IDX],
    ['d-1', NO_IDX],
    ['d1.5', NO_IDX],
    ['x12', NO_IDX],
    ['d12x', NO_IDX],
    [' d1', NO_IDX],
    ['', NO_IDX],
    ['d99999999999999999999', NO_IDX],
  ])('parseFolderId(%j) = %d', (id, want) => {
    expect(parseFolderId(id)).toBe(want);
  });

  it('round-trips through folderId', () => {
    expect(parseFolderId(folderId(123))).toBe(123);
  });
});

describe('TreeStore', () => {
  it('reset creates a bare root and keeps only it', () => {
    const st = new TreeStore();
    st.reset('/old');
    st.attach(page(0, '/old', [dir('a', 1)]));
    st.keepIdx.add(1);
    const root = st.reset('/');
    expect(root).toMatchObject({ idx: 0, pidx: NO_IDX, name: '/', size: 0, loaded: false, children: [] });
    expect([...st.nodes.keys()]).toEqual([0]);
    expect([...st.keepIdx]).toEqual([0]);
    expect(st.rootIdx).toBe(0);
  });

  it('adopts its root from the first root page when no reset was seen', () => {
    const st = new TreeStore();
    expect(st.rootIdx).toBeNull();
    const root = st.attach(page(0, '/Volumes/Data', [dir('x', 1)]));
    expect(st.rootIdx).toBe(0);
    expect(root.name).toBe('/Volumes/Data');
    expect(st.keepIdx.has(0)).toBe(true);
    expect(st.pathOf(st.get(1)!)).toBe('/Volumes/Data/x');
  });

  it('copies page figures and child entries, renaming timed_out', () => {
    const st = new TreeStore();
    st.reset('/');
    const items = [
      dir('slow', 1, { timed_out: true, denied: false, done: true }),
      file('a.txt', 5),
      { n: '__more__', d: false, s: 99, files: 7 },
    ];
    const node = st.attach(
      page(0, '/', items, { s: 5000, files: 9, dirs: 1, denied: true, timed_out: true, done: true }),
    );
    expect(node).toMatchObject({
      size: 5000,
      files: 9,
      dirs: 1,
      denied: true,
      timedOut: true,
      done: true,
      loaded: true,
    });
    expect(node.children).toEqual([
      { n: 'slow', d: true, s: 100, idx: 1, files: 1, dirs: 0, denied: false, timedOut: true, done: true },
      { n: 'a.txt', d: false, s: 5 },
      { n: '__more__', d: false, s: 99, files: 7 },
    ]);
    // the stub takes its flags from the row
    expect(st.get(1)).toMatchObject({ pidx: 0, name: 'slow', size: 100, timedOut: true, done: true, loaded: false });
    // files and the folded entry never become nodes
    expect(st.nodes.size).toBe(2);
  });

  it('attaching the same page twice leaves one node with one set of children', () => {
    const st = new TreeStore();
    st.reset('/');
    const p = page(0, '/', [dir('Users', 1), file('f')]);
    st.attach(p);
    st.attach(p);
    expect(st.nodes.size).toBe(2);
    expect(st.get(0)!.children).toHaveLength(2);
  });

  it('replaces children whole and leaves stub figures to the stub’s own page', () => {
    const st = new TreeStore();
    st.reset('/');
    st.attach(page(0, '/', [dir('a', 1, { s: 100 }), dir('b', 2)]));
    st.attach(page(0, '/', [dir('a', 1, { s: 900 })]));
    expect(st.get(0)!.children.map((c) => c.n)).toEqual(['a']);
    expect(st.get(1)!.size).toBe(100);
    st.attach(page(1, '/a', [], { s: 950 }));
    expect(st.get(1)).toMatchObject({ size: 950, loaded: true, name: 'a', children: [] });
  });

  it('builds paths with the root’s separator', () => {
    const posix = new TreeStore();
    posix.reset('/');
    posix.attach(page(0, '/', [dir('Users', 1)]));
    posix.attach(page(1, '/Users', [dir('me', 2)]));
    expect(posix.pathOf(posix.get(1)!)).toBe('/Users');
    expect(posix.pathOf(posix.get(2)!)).toBe('/Users/me');
    expect(posix.pathOf(posix.get(0)!)).toBe('/');

    const win = new TreeStore();
    win.reset('C:\\');
    win.attach(page(0, 'C:\\', [dir('Windows', 1)]));
    expect(win.pathOf(win.get(1)!)).toBe('C:\\Windows');
  });

  it('a page for an unknown index creates a parentless node named by its last component', () => {
    const st = new TreeStore();
    st.reset('/');
    const n = st.attach(page(5, '/a/b/deep', []));
    expect(n).toMatchObject({ idx: 5, pidx: NO_IDX, name: 'deep', loaded: true });
    expect(st.attach(page(6, 'C:\\x\\y', [])).name).toBe('y');
    expect(st.attach(page(7, '/', [])).name).toBe('/');
  });

  it('fills a missing parent link once and never rewrites a known one', () => {
    const st = new TreeStore();
    st.reset('/');
    st.attach(page(5, '/a/b', []));
    expect(st.get(5)!.pidx).toBe(NO_IDX);
    st.attach(page(3, '/a', [dir('b', 5)]));
    expect(st.get(5)!.pidx).toBe(3);
    st.attach(page(4, '/elsewhere', [dir('b', 5)]));
    expect(st.get(5)!.pidx).toBe(3);
    expect(st.get(5)!.loaded).toBe(true); // the listing did not overwrite the node
  });

  it('a row naming the root or the listed folder itself creates no node and no link', () => {
    const st = new TreeStore();
    st.reset('/');
    st.attach(page(3, '/a', [dir('loop', 0), dir('self', 3)]));
    expect(st.get(0)!.pidx).toBe(NO_IDX);
    expect(st.get(3)!.pidx).toBe(NO_IDX);
    expect(st.get(0)!.name).toBe('/');
    expect(st.isAncestorOrSelf(9, 3)).toBe(false);
  });

  it('never links a folder below its own descendant', () => {
    const st = new TreeStore();
    st.reset('/');
    st.attach(page(5, '/a', [dir('b', 9)]));
    st.attach(page(9, '/a/b', [dir('a', 5)]));
    expect(st.get(5)!.pidx).toBe(NO_IDX);
    expect(st.isAncestorOrSelf(9, 5)).toBe(false);
  });

  it('isAncestorOrSelf follows parent links and stops where the chain ends', () => {
    const st = new TreeStore();
    st.reset('/');
    st.attach(page(0, '/', [dir('a', 1)]));
    st.attach(page(1, '/a', [dir('b', 2)]));
    st.attach(page(9, '/x/orphan', []));
    expect(st.isAncestorOrSelf(0, 2)).toBe(true);
    expect(st.isAncestorOrSelf(1, 2)).toBe(true);
    expect(st.isAncestorOrSelf(2, 2)).toBe(true);
    expect(st.isAncestorOrSelf(2, 1)).toBe(false);
    expect(st.isAncestorOrSelf(0, 9)).toBe(false);
    expect(st.isAncestorOrSelf(0, 404)).toBe(false);
  });

  it('get returns nothing for none and missing indices', () => {
    const st = new TreeStore();
    st.reset('/');
    expect(st.get(null)).toBeUndefined();
    expect(st.get(undefined)).toBeUndefined();
    expect(st.get(12)).toBeUndefined();
    expect(st.get(0)).toBeDefined();
  });

  describe('eviction', () => {
    // Root 0 -> 3 -> 7, plus enough siblings under 3 to cross the limit.
    function overfull(): TreeStore {
      const st = new TreeStore();
      st.reset('/');
      st.attach(page(0, '/', [dir('three', 3)]));
      st.attach(page(3, '/three', [dir('seven', 7)]));
      st.keepIdx.add(7);
      return st;
    }

    it('keeps exactly the kept folders and their ancestors once over the limit', () => {
      const st = overfull();
      const siblings: ChildrenPageItem[] = [];
      // 3 nodes exist; NODE_LIMIT - 2 more makes NODE_LIMIT + 1.
      for (let i = 0; i < NODE_LIMIT - 2; i++) siblings.push(dir('s' + i, 100 + i));
      siblings.push(dir('seven', 7));
      st.attach(page(3, '/three', siblings));
      expect([...st.nodes.keys()].sort((a, b) => a - b)).toEqual([0, 3, 7]);
      // child entries survive, so the kept folder still draws every child
      expect(st.get(3)!.children).toHaveLength(NODE_LIMIT - 1);
      expect(st.pathOf(st.get(7)!)).toBe('/three/seven');
    });

    it('does nothing at exactly the limit', () => {
      const st = overfull();
      const siblings: ChildrenPageItem[] = [dir('seven', 7)];
      for (let i = 0; i < NODE_LIMIT - 3; i++) siblings.push(dir('s' + i, 100 + i));
      st.attach(page(3, '/three', siblings));
      expect(st.nodes.size).toBe(NODE_LIMIT);
    });

    it('keeps the folder whose page is being attached, so opening it works when full', () => {
      const st = overfull();
      const many: ChildrenPageItem[] = [dir('three', 3), dir('opened', 5)];
      for (let i = 0; i < NODE_LIMIT; i++) many.push(dir('s' + i, 1000 + i));
      st.attach(page(0, '/', many));
      expect([...st.nodes.keys()].sort((a, b) => a - b)).toEqual([0, 3, 7]);
      // 5 is not kept yet; its own page brings it back and it survives that attach,
      // linked at once to the kept root whose listing names it
      const opened = st.attach(page(5, '/opened', [dir('inner', 6)]));
      expect(st.get(5)).toBe(opened);
      expect(opened.pidx).toBe(0);
      expect(st.pathOf(opened)).toBe('/opened');
      st.keepIdx.add(5);
      st.attach(page(0, '/', many));
      expect(st.pathOf(st.get(5)!)).toBe('/opened');
      st.keepIdx.delete(5);
      st.attach(page(0, '/', many));
      expect(st.get(5)).toBeUndefined();
    });

    it('a subfolder fetched again after eviction hangs below the open folder that lists it', () => {
      // Two folders of 60,000 subfolders: opening the second one evicts both
      // listings' stubs, so the child opened next comes back without a parent.
      const st = new TreeStore();
      st.reset('/');
      st.attach(page(0, '/', [dir('A', 1), dir('B', 2)]));
      const subs = (from: number) => Array.from({ length: 60000 }, (_, i) => dir('s' + i, from + i));
      st.attach(page(1, '/A', subs(10)));
      st.keepIdx.add(1);
      st.attach(page(2, '/B', [...subs(100000), dir('C', 200000)]));
      st.keepIdx.add(2);
      expect(st.get(200000)).toBeUndefined();
      const c = st.attach(page(200000, '/B/C', [file('f')]));
      expect(c.pidx).toBe(2);
      expect(st.isAncestorOrSelf(2, 200000)).toBe(true);
      expect(st.pathOf(c)).toBe('/B/C');
      // a page for a folder no kept listing names stays parentless
      expect(st.attach(page(999999, '/x/y', [])).pidx).toBe(NO_IDX);
    });

    it('a kept index whose chain breaks keeps what it reached', () => {
      const st = new TreeStore();
      st.reset('/');
      st.attach(page(50, '/lost/child', [dir('g', 51)]));
      st.keepIdx.add(51);
      st.keepIdx.add(999); // not in the store
      const many: ChildrenPageItem[] = [];
      for (let i = 0; i < NODE_LIMIT; i++) many.push(dir('s' + i, 1000 + i));
      st.attach(page(0, '/', many));
      expect([...st.nodes.keys()].sort((a, b) => a - b)).toEqual([0, 50, 51]);
    });
  });
});
