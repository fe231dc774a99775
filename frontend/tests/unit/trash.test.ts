// Moving entries to the Trash: which entries may go, the page's tree after the
// native answer, the freed-space count, the refusal texts, and the controller
// between the answer and `tree_changed`, against a scripted native side.

import { describe, expect, it } from 'vitest';
import { NO_IDX, TreeStore } from '../../src/store';
import type { ChildrenPage, ChildrenPageItem } from '../../src/store';
import {
  MovedToTrash,
  entryParent,
  goneWith,
  keepVerdict,
  loadedChain,
  neighbourRow,
  parseMoved,
  parsePreview,
  staysOnDisk,
  trashable,
} from '../../src/app/trash';
import type { TrashCandidate, TrashContext } from '../../src/app/trash';
import { mapRestoreError, mapTrashError } from '../../src/app/nativeErrors';
import type { ControllerRenderer, TileLike } from '../../src/app/controller';
import { setLang } from '../../src/i18n';
import { flush, scriptedController } from './scripted';
import type { Handler } from './scripted';

function page(idx: number, path: string, items: ChildrenPageItem[], epoch = 1): ChildrenPage {
  return {
    epoch,
    idx,
    path,
    s: items.reduce((a, it) => a + it.s, 0),
    files: items.reduce((a, it) => a + (it.d ? (it.files ?? 0) : 1), 0),
    dirs: items.reduce((a, it) => a + (it.d ? 1 + (it.dirs ?? 0) : 0), 0),
    done: true,
    denied: false,
    timed_out: false,
    items,
    files_total: items.filter((it) => !it.d).length,
  };
}
const dir = (n: string, idx: number, s: number, files: number, dirs = 0): ChildrenPageItem => ({
  n,
  d: true,
  s,
  idx,
  files,
  dirs,
  done: true,
});
const file = (n: string, s: number): ChildrenPageItem => ({ n, d: false, s });

/**
 * /r (0): a/ (1) 7000 B, notes.txt 1000 B
 *   a (1): b/ (2) 6000 B, x.bin 1000 B
 *     b (2): c/ (3, never opened) 2000 B, big.iso 4000 B
 */
function tree(): Record<number, ChildrenPage> {
  return {
    0: page(0, '/r', [dir('a', 1, 7000, 3, 2), file('notes.txt', 1000)]),
    1: page(1, '/r/a', [dir('b', 2, 6000, 2, 1), file('x.bin', 1000)]),
    2: page(2, '/r/a/b', [dir('c', 3, 2000, 1), file('big.iso', 4000)]),
  };
}

function filled(pages = tree()): TreeStore {
  const s = new TreeStore();
  s.reset('/r');
  for (const p of Object.values(pages)) s.attach(p);
  return s;
}

const entry = (it: Partial<TrashCandidate> & { path: string }): TrashCandidate => ({
  id: 'd0:f:x',
  name: 'x',
  isDir: false,
  size: 1,
  files: 1,
  ...it,
});

describe('which entries may go to the Trash', () => {
  const ready: TrashContext = { inShell: true, scanning: false, epoch: 3, rootPath: '/data' };
  it.each<[string, TrashCandidate, Partial<TrashContext>, boolean]>([
    ['a file inside the root', entry({ path: '/data/a.txt' }), {}, true],
    ['a folder deep inside', entry({ id: 'd4', isDir: true, path: '/data/x/y' }), {}, true],
    ['the root itself', entry({ id: 'd0', isDir: true, path: '/data' }), {}, false],
    ['the root with a trailing slash', entry({ path: '/data/' }), {}, false],
    ['a sibling whose name starts like the root', entry({ path: '/database/a' }), {}, false],
    ['outside the root', entry({ path: '/etc/passwd' }), {}, false],
    ['the free-space tile', entry({ id: '__free__', path: '', special: 'free' }), {}, false],
    ['the unscanned tile', entry({ id: '__unscanned__', path: '', special: 'unscanned' }), {}, false],
    ['the folded files', entry({ id: 'd0:f:__more__', path: '/data/__more__', agg: true }), {}, false],
    ['while a scan runs', entry({ path: '/data/a.txt' }), { scanning: true }, false],
    ['outside the shell (preview)', entry({ path: '/data/a.txt' }), { inShell: false }, false],
    ['before any scan', entry({ path: '/data/a.txt' }), { epoch: 0, rootPath: null }, false],
    ['below the root /', entry({ path: '/home' }), { rootPath: '/' }, true],
    ['below a drive root', entry({ path: 'C:\\Windows' }), { rootPath: 'C:\\' }, true],
    [
      'a folder gone since the scan compared with',
      { ...entry({ id: 'd0:gone:old', isDir: true, path: '/data/old' }), gone: true },
      {},
      false,
    ],
  ])('%s', (_what, item, ctx, want) => {
    expect(trashable(item, { ...ready, ...ctx })).toBe(want);
  });

  it('asks the extra confirmation for every verdict but "green", never for the folded files', () => {
    const red = { state: 'red', reason: 'r', action: 'a' };
    const amber = { state: 'amber', reason: 'r', action: 'a' };
    expect(keepVerdict(entry({ path: '/p', rule: red }))).toBe(red);
    expect(keepVerdict(entry({ path: '/p', rule: amber }))).toBe(amber);
    expect(keepVerdict(entry({ path: '/p', rule: { state: 'green', reason: 'r', action: 'a' } }))).toBeNull();
    expect(keepVerdict(entry({ path: '/p', rule: red, agg: true }))).toBeNull();
    expect(keepVerdict(entry({ path: '/p' }))).toBeNull();
  });
});

describe('where an entry sits and what its removal touches', () => {
  it('finds the listing that holds an entry: from a file id, a folder node, or a listing that names a parentless node', () => {
    const s = filled();
    expect(entryParent(s, { id: 'd2:f:big.iso', isDir: false })).toBe(2);
    expect(entryParent(s, { id: 'd3', isDir: true })).toBe(2);
    expect(entryParent(s, { id: '__free__', isDir: false })).toBe(NO_IDX);
    s.get(3)!.pidx = NO_IDX;
    expect(entryParent(s, { id: 'd3', isDir: true })).toBe(2);
    expect(entryParent(s, { id: 'd99', isDir: true })).toBe(NO_IDX);
  });

  it('walks the loaded folders from the root towards an entry, stopping at one never opened', () => {
    const s = filled();
    expect(loadedChain(s, '/r/a/b/big.iso').map((n) => n.idx)).toEqual([0, 1, 2]);
    expect(loadedChain(s, '/r/a/b/c/deep/f').map((n) => n.idx)).toEqual([0, 1, 2]);
    expect(loadedChain(s, '/r/notes.txt').map((n) => n.idx)).toEqual([0]);
    expect(loadedChain(s, '/elsewhere/x').map((n) => n.idx)).toEqual([0]);
  });

  it('moves the selection to the next row, else the previous one', () => {
    const rows = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(neighbourRow(rows, 'b')?.id).toBe('c');
    expect(neighbourRow(rows, 'c')?.id).toBe('b');
    expect(neighbourRow([{ id: 'a' }], 'a')).toBeNull();
    expect(neighbourRow(rows, 'z')).toBeNull();
  });

  it('tells the entry and anything inside a dropped folder from the rest', () => {
    const gone = new Set(['d3', 'd7']);
    expect(goneWith('d2:f:big.iso', 'd2:f:big.iso', gone)).toBe(true);
    expect(goneWith('d7', 'd3', gone)).toBe(true);
    expect(goneWith('d7:f:inner.txt', 'd3', gone)).toBe(true);
    expect(goneWith('d2:f:other', 'd3', gone)).toBe(false);
    expect(goneWith('d70:f:x', 'd3', gone)).toBe(false);
    expect(goneWith(null, 'd3', gone)).toBe(false);
  });

  it.each([
    [
      { bytes: 10, disk: 4096, files: 1, dirs: 0, frees: 4096 },
      { bytes: 10, disk: 4096, files: 1, dirs: 0, frees: 4096 },
    ],
    [
      // A restore gives nothing back when the Trash is emptied.
      { bytes: 0, disk: 0, files: 0, dirs: 0, extra: 1 },
      { bytes: 0, disk: 0, files: 0, dirs: 0, frees: 0 },
    ],
    [{ bytes: -1, disk: 0, files: 1, dirs: 0 }, null],
    [{ bytes: '10', disk: 0, files: 1, dirs: 0 }, null],
    [{ bytes: 10, disk: 0, files: 1 }, null],
    [{ bytes: 10, files: 1, dirs: 0 }, null],
    [{ bytes: 10, disk: 0, files: 1, dirs: 0, frees: -5 }, null],
    [{ bytes: Infinity, disk: 0, files: 1, dirs: 0 }, null],
    [null, null],
    ['ok', null],
  ])('reads the native answer %j as %j', (answer, want) => {
    expect(parseMoved(answer)).toEqual(want);
  });

  it.each([
    [
      { bytes: 5, disk: 8192, files: 12, dirs: 1, frees: 4096, outside_names: 12, cow: false },
      { bytes: 5, disk: 8192, files: 12, dirs: 1, frees: 4096, outsideNames: 12, cow: false },
      4096,
    ],
    [
      { bytes: 5, disk: 8192, files: 1, dirs: 0, frees: 8192, outside_names: 0, cow: true },
      { bytes: 5, disk: 8192, files: 1, dirs: 0, frees: 8192, outsideNames: 0, cow: true },
      0,
    ],
    // What it frees is the whole point of asking: an answer without it is no preview.
    [{ bytes: 5, disk: 8192, files: 1, dirs: 0, outside_names: 0 }, null, 0],
    [{ bytes: 5, disk: 8192, files: 1, dirs: 0, frees: 0, outside_names: -1 }, null, 0],
  ])('reads the preview %j as %j, leaving %d bytes on disk', (answer, want, stays) => {
    const p = parsePreview(answer);
    expect(p).toEqual(want);
    if (p) expect(staysOnDisk(p)).toBe(stays);
  });
});

describe('TreeStore.removeEntry', () => {
  it('takes a file out of its listing and its bytes out of every ancestor and the entries that stand for them', () => {
    const s = filled();
    const rootKids = s.get(0)!.children;
    const notes = rootKids[1];
    const dropped = s.removeEntry(2, { name: 'big.iso', isDir: false });
    expect(dropped).toEqual([]);
    expect(s.get(2)!.children.map((c) => c.n)).toEqual(['c']);
    expect([0, 1, 2].map((i) => [s.get(i)!.size, s.get(i)!.files])).toEqual([
      [4000, 3],
      [3000, 2],
      [2000, 1],
    ]);
    expect(s.get(1)!.children[0]).toMatchObject({ n: 'b', s: 2000, files: 1, dirs: 1 });
    expect(s.get(0)!.children[0]).toMatchObject({ n: 'a', s: 3000, files: 2, dirs: 2 });
    // Changed listings are new arrays with new entries, so the views notice; the rest stays as it was.
    expect(s.get(0)!.children).not.toBe(rootKids);
    expect(s.get(0)!.children[1]).toBe(notes);
  });

  it('drops a folder with every known node below it, from the store and from what eviction keeps', () => {
    const s = filled();
    s.keepIdx.add(2);
    const dropped = s.removeEntry(0, { name: 'a', idx: 1, isDir: true });
    expect(dropped?.sort()).toEqual([1, 2, 3]);
    expect([...s.nodes.keys()]).toEqual([0]);
    expect([...s.keepIdx]).toEqual([0]);
    expect(s.get(0)).toMatchObject({ size: 1000, files: 1, dirs: 0 });
    expect(s.get(0)!.children.map((c) => c.n)).toEqual(['notes.txt']);
  });

  it('changes nothing when the listing no longer holds the entry: a fresh page already shows it gone', () => {
    const s = filled();
    expect(s.removeEntry(2, { name: 'big.iso', isDir: false })).not.toBeNull();
    expect(s.removeEntry(2, { name: 'big.iso', isDir: false })).toBeNull();
    expect(s.get(0)!.size).toBe(4000);
    expect(s.removeEntry(9, { name: 'x', isDir: false })).toBeNull();
  });

  it('tells a file from a folder of the same name, and never counts below zero', () => {
    const s = new TreeStore();
    s.reset('/r');
    // Figures of a page that disagree with its rows (a folder still changing) never go negative.
    s.attach({ ...page(0, '/r', [dir('same', 1, 10, 1), { n: 'same', d: false, s: 500, disk: 8192 }]), s: 3, disk: 0 });
    s.removeEntry(0, { name: 'same', isDir: false });
    expect(s.get(0)!.children.map((c) => [c.n, !!c.d])).toEqual([['same', true]]);
    expect(s.get(0)).toMatchObject({ size: 0, disk: 0, files: 1 });
  });
});

describe('MovedToTrash', () => {
  it('counts what was moved less what was put back, in both sizes, for the scan on screen only, from nothing at a new scan', () => {
    const f = new MovedToTrash();
    const m = (bytes: number, disk = bytes * 10) => ({ bytes, disk });
    expect(f.shown(1, 'disk')).toBeNull();
    f.trashed(1, m(100));
    f.trashed(1, m(50));
    f.restored(1, m(100));
    expect([f.shown(1, 'bytes'), f.shown(1, 'disk')]).toEqual([50, 500]);
    expect(f.shown(2, 'bytes')).toBeNull();
    f.restored(0, m(50));
    expect(f.shown(1, 'bytes')).toBe(50);
    f.restored(1, m(50));
    expect([f.shown(1, 'bytes'), f.shown(1, 'disk')]).toEqual([0, 0]);
    f.trashed(2, m(7));
    expect(f.shown(2, 'disk')).toBe(70);
    expect(f.shown(1, 'disk')).toBeNull();
    f.restored(2, m(10));
    expect(f.shown(2, 'bytes')).toBe(0);
  });
});

describe('refusals of the native side', () => {
  it.each([
    ['不能移到回收站: 扫描根目录', 'trash.err.root'],
    ['不能移到回收站: 不在扫描范围内: /etc', 'trash.err.outside'],
    ['不能移到回收站: 不在扫描树中: /r/x', 'trash.err.notInTree'],
    ['不能移到回收站: 已不存在: /r/x', 'trash.err.gone'],
    ['代次不匹配: 请求 3 当前 4', 'trash.err.stale'],
    ['扫描尚未完成', 'trash.err.scanning'],
    ['不能移到回收站: 该文件系统没有回收站: /mnt/usb/x', 'trash.err.noTrash'],
    ['不能移到回收站: 名称不唯一: /r/\uFFFD', 'trash.err.ambiguous'],
    ['移到回收站失败: Permission denied', 'trash.err.system'],
    ['已在回收站中: /home/me/.local/share/Trash/files/x', 'trash.err.inTrash'],
    [new Error('不能移到回收站: 已不存在: /r/x'), 'trash.err.gone'],
    // The path is the user's: another head inside it changes nothing.
    ['不能移到回收站: 已不存在: /r/代次不匹配/扫描尚未完成', 'trash.err.gone'],
    ['something else', 'trash.err.unknown'],
    [undefined, 'trash.err.unknown'],
  ])('trash_entry: %s → %s', (err, key) => {
    expect(mapTrashError(err)).toBe(key);
  });

  it.each([
    ['无法恢复: 原位置已被占用: /r/x', 'restore.err.taken'],
    ['无法恢复: 回收站中没有此项: /r/x', 'restore.err.notInTrash'],
    ['代次不匹配: 请求 3 当前 4', 'trash.err.stale'],
    ['扫描尚未完成', 'trash.err.scanning'],
    ['恢复失败: No such file', 'trash.err.system'],
    ['恢复失败: 名称不唯一: /r/\uFFFD', 'restore.err.ambiguous'],
    ['不能移到回收站: 扫描根目录', 'trash.err.unknown'],
  ])('restore_entry: %s → %s', (err, key) => {
    expect(mapRestoreError(err)).toBe(key);
  });
});

// ---- the controller ------------------------------------------------------------

class FakeRenderer implements ControllerRenderer {
  dataChanges = 0;
  immediate = 0;
  dataChanged() {
    this.dataChanges++;
  }
  expansionChanged() {}
  setDriveInfo() {}
  setUserRules() {}
  schedule(now?: boolean) {
    if (now) this.immediate++;
  }
}

/** A finished scan of tree() at epoch 1, whose pages the scripted native side serves and changes. */
async function finished(script: Record<string, Handler> = {}) {
  const pages = tree();
  const r = new FakeRenderer();
  const { ctl, calls, toasts, handlers, named } = scriptedController(pages, script, r);
  setLang('en');
  ctl.onScanEvent({ t: 'start', epoch: 1, path: '/r' });
  ctl.onScanEvent({ t: 'done', epoch: 1 });
  await flush();
  await ctl.expandFolder('d1');
  await ctl.expandFolder('d2');
  calls.length = 0;
  return { ctl, r, pages, calls, named, toasts, handlers, store: ctl.store };
}

const bigIso: TileLike['item'] & TrashCandidate = {
  id: 'd2:f:big.iso',
  name: 'big.iso',
  path: '/r/a/b/big.iso',
  isDir: false,
  size: 4000,
  files: 1,
};
const cTile: TileLike['item'] & TrashCandidate = {
  id: 'd3',
  name: 'c',
  path: '/r/a/b/c',
  isDir: true,
  size: 2000,
  files: 1,
};

/** The native side's change of the pages after big.iso went to the Trash. */
function withoutBigIso(pages: Record<number, ChildrenPage>) {
  pages[2] = page(2, '/r/a/b', [dir('c', 3, 2000, 1)]);
  pages[1] = page(1, '/r/a', [dir('b', 2, 2000, 1, 1), file('x.bin', 1000)]);
  pages[0] = page(0, '/r', [dir('a', 1, 3000, 2, 2), file('notes.txt', 1000)]);
}

describe('the controller moving an entry to the Trash and back', () => {
  it('applies the answer at once, offers Undo, and on tree_changed fetches the root and every loaded folder on the way', async () => {
    const { ctl, r, pages, named, toasts, store } = await finished({
      trash_entry: () => {
        withoutBigIso(pages);
        return { bytes: 4000, disk: 4096, files: 1, dirs: 0, frees: 4096 };
      },
    });
    ctl.selectTile({ item: bigIso });
    const next: TileLike = { item: { id: 'd3', name: 'c', path: '/r/a/b/c', isDir: true, size: 2000, files: 1 } };
    expect(ctl.canTrash(bigIso)).toBe(true);
    const ok = await ctl.trashEntry(ctl.trashTargetOf(bigIso), next);
    expect(ok).toBe(true);
    expect(named('trash_entry')).toEqual([{ epoch: 1, path: '/r/a/b/big.iso' }]);
    expect(store.get(0)!.size).toBe(4000);
    expect(store.get(2)!.children.map((c) => c.n)).toEqual(['c']);
    expect(r.immediate).toBeGreaterThan(0);
    expect(ctl.selection.selectedId).toBe('d3');
    expect(ctl.moved.shown(1, 'bytes')).toBe(4000);
    expect(toasts.map(([k, text, a]) => [k, text, a?.label])).toEqual([
      ['ok', 'Moved to Trash: big.iso (4.0 KB)', 'Undo'],
    ]);
    expect(named('list_children')).toEqual([]);

    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/big.iso' });
    await flush();
    expect(
      named('list_children')
        .map((a) => a.idx)
        .sort(),
    ).toEqual([0, 1, 2]);
    expect(store.get(0)!.size).toBe(4000);
    expect(store.get(1)!.children[0]).toMatchObject({ n: 'b', s: 2000 });
  });

  it('waits for its own answer when tree_changed comes first, so the removal is counted once', async () => {
    // The event overtakes the answer, and the parent's page is slower than the
    // root's: applying the answer over a fresh root and a stale parent would
    // take the file's bytes off the root twice.
    let answer!: (v: unknown) => void;
    const slowParent: { release?: () => void } = {};
    const { ctl, pages, named, store, handlers } = await finished({
      trash_entry: () => {
        withoutBigIso(pages);
        return new Promise((res) => (answer = res));
      },
    });
    const serve = handlers.list_children;
    handlers.list_children = (a) =>
      a.idx === 2 && !slowParent.release ? new Promise((res) => (slowParent.release = () => res(serve(a)))) : serve(a);
    const done = ctl.trashEntry(ctl.trashTargetOf(bigIso));
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/big.iso' });
    await flush();
    answer({ bytes: 4000, disk: 4096, files: 1, dirs: 0, frees: 4096 });
    await done;
    await flush();
    slowParent.release?.();
    await flush();
    expect(
      named('list_children')
        .map((a) => a.idx)
        .sort(),
    ).toEqual([0, 1, 2]);
    expect(store.get(0)!.size).toBe(4000);
    expect(store.get(0)!.children[0].s).toBe(3000);
    expect(store.get(2)!.children.map((c) => c.n)).toEqual(['c']);
  });

  it('a folder leaves with its open subtree and the steps into it; Undo brings it back under a new index on tree_changed', async () => {
    const { ctl, pages, named, toasts, store } = await finished({
      trash_entry: () => {
        pages[2] = page(2, '/r/a/b', [file('big.iso', 4000)]);
        return { bytes: 2000, disk: 8192, files: 1, dirs: 1, frees: 8192 };
      },
      restore_entry: () => {
        pages[2] = page(2, '/r/a/b', [dir('c', 9, 2000, 1), file('big.iso', 4000)]);
        return { bytes: 2000, disk: 8192, files: 1, dirs: 1, frees: 8192 };
      },
    });
    pages[3] = page(3, '/r/a/b/c', [file('inner', 2000)]);
    await ctl.expandFolder('d3');
    ctl.selectTile({
      item: { id: 'd3:f:inner', name: 'inner', path: '/r/a/b/c/inner', isDir: false, size: 2000, files: 1 },
    });
    expect(ctl.expansion.last).toBe('d3');

    await ctl.trashEntry(ctl.trashTargetOf(cTile));
    expect(store.get(3)).toBeUndefined();
    expect(ctl.expansion.has('d3')).toBe(false);
    expect(ctl.expansion.last).toBe('d2');
    expect(ctl.history.backSteps.map((s) => s.id)).toEqual(['d1', 'd2']);
    expect(ctl.selection.selectedId).toBeNull();
    expect(ctl.state.status).toEqual({ key: 'trash.moved', params: { n: 'c', s: '8.0 KB' } });
    expect(ctl.moved.shown(1, 'bytes')).toBe(2000);

    toasts[0][2]!.run();
    await flush();
    expect(named('restore_entry')).toEqual([{ epoch: 1, path: '/r/a/b/c' }]);
    expect(toasts[1].slice(0, 2)).toEqual(['ok', 'Restored: c (8.0 KB)']);
    expect(ctl.moved.shown(1, 'bytes')).toBe(0);
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/c' });
    await flush();
    expect(store.get(2)!.children.map((c) => [c.n, c.idx])).toEqual([
      ['c', 9],
      ['big.iso', undefined],
    ]);
    expect(store.get(9)?.pidx).toBe(2);
  });

  it.each([
    { asked: 'entry' as const, fetched: [0, 1, 2, 3] },
    { asked: 'parent' as const, fetched: [0, 1, 2] },
    { asked: 'nothing' as const, fetched: [0, 1, 2, 3] },
  ])(
    'a change of its own that asks for $asked fetches it once tree_changed is in, not before',
    async ({ asked, fetched }) => {
      const { ctl, pages, named } = await finished();
      // Loaded, as after a visit, but not open: only a refresh of the entry fetches it.
      pages[3] = page(3, '/r/a/b/c', [file('inner', 2000)]);
      await ctl.sync.load(3);
      const path = '/r/a/b/c';
      const before = named('list_children').length;
      const refresh = asked === 'nothing' ? { what: asked } : { what: asked, path };
      expect(await ctl.sync.own(path, 1, async () => ({ result: 7, refresh }))).toBe(7);
      await flush();
      expect(named('list_children').length).toBe(before);
      // Without a refresh of its own asked, the native side's report is answered as any other.
      ctl.onTreeChanged({ epoch: 1, path });
      await flush();
      expect(
        named('list_children')
          .slice(before)
          .map((a) => a.idx)
          .sort(),
      ).toEqual(fetched);
    },
  );

  it('a Trash below the root changed too: after the answer its folder and every loaded folder in it are fetched again', async () => {
    let answer!: (v: unknown) => void;
    const { ctl, pages, calls, named, store } = await finished({
      trash_entry: () => {
        pages[4] = page(4, '/r/a/T', [dir('files', 5, 4000, 1), dir('info', 6, 60, 1)]);
        pages[5] = page(5, '/r/a/T/files', [file('big.iso', 4000)]);
        return new Promise((res) => (answer = res));
      },
    });
    // The Trash was looked into once (loaded) and is no longer open.
    pages[1] = page(1, '/r/a', [dir('b', 2, 6000, 2, 1), dir('T', 4, 0, 0, 2), file('x.bin', 1000)]);
    pages[4] = page(4, '/r/a/T', [dir('files', 5, 0, 0), dir('info', 6, 0, 0)]);
    pages[5] = page(5, '/r/a/T/files', []);
    for (const idx of [1, 4, 5]) await ctl.loadChildren(idx);
    calls.length = 0;

    const done = ctl.trashEntry(ctl.trashTargetOf(bigIso));
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/big.iso' });
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/T' });
    await flush();
    // Pages fetched before the answer would be counted over by it.
    expect(named('list_children')).toEqual([]);
    answer({ bytes: 4000, disk: 4096, files: 1, dirs: 0, frees: 4096 });
    await done;
    await flush();
    expect(new Set(named('list_children').map((a) => a.idx))).toEqual(new Set([0, 1, 2, 4, 5]));
    expect(store.get(4)!.size).toBe(4060);
    expect(store.get(5)!.children.map((c) => c.n)).toEqual(['big.iso']);
  });

  it('a refusal moves nothing on the page, says why in the page language and logs the native text', async () => {
    const { ctl, named, toasts, store } = await finished({
      trash_entry: () => Promise.reject('不能移到回收站: 该文件系统没有回收站: /r/a/b/big.iso'),
      restore_entry: () => Promise.reject('无法恢复: 原位置已被占用: /r/a/b/big.iso'),
    });
    const before = JSON.stringify([...store.nodes.values()]);
    expect(await ctl.trashEntry(ctl.trashTargetOf(bigIso))).toBe(false);
    expect(JSON.stringify([...store.nodes.values()])).toBe(before);
    expect(ctl.moved.shown(1, 'disk')).toBeNull();
    expect(await ctl.restoreEntry(ctl.trashTargetOf(bigIso))).toBe(false);
    expect(toasts.map(([k, text]) => [k, text])).toEqual([
      ['err', 'Could not move big.iso to the Trash: its file system has no Trash; nothing was deleted'],
      ['err', 'Could not restore big.iso: something else now exists at its original place'],
    ]);
    expect(named('debug_log').map((a) => a.msg)).toEqual([
      'trash_entry failed for /r/a/b/big.iso: 不能移到回收站: 该文件系统没有回收站: /r/a/b/big.iso',
      'restore_entry failed for /r/a/b/big.iso: 无法恢复: 原位置已被占用: /r/a/b/big.iso',
    ]);
  });

  it('an answer about a scan that has since been replaced leaves the new tree alone; events of other scans are ignored', async () => {
    let answer!: (v: unknown) => void;
    const { ctl, named, store } = await finished({ trash_entry: () => new Promise((res) => (answer = res)) });
    const done = ctl.trashEntry(ctl.trashTargetOf(bigIso));
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/r' });
    ctl.onScanEvent({ t: 'done', epoch: 2 });
    await flush();
    const sizeBefore = store.get(0)!.size;
    answer({ bytes: 4000, disk: 4096, files: 1, dirs: 0, frees: 4096 });
    await done;
    expect(store.get(0)!.size).toBe(sizeBefore);
    expect(ctl.moved.shown(2, 'disk')).toBeNull();
    expect(ctl.state.status.key).toBe('status.done');
    const fetched = named('list_children').length;
    ctl.onTreeChanged({ epoch: 1, path: '/r/a/b/big.iso' });
    ctl.onTreeChanged({ epoch: 2 });
    await flush();
    expect(named('list_children').length).toBe(fetched);
    expect(ctl.canTrash(bigIso)).toBe(true);
    ctl.onScanEvent({ t: 'start', epoch: 3, path: '/r' });
    expect(ctl.canTrash(bigIso)).toBe(false);
  });
});
