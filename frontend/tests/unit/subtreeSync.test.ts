// The subtree sync: what it asks for, when it asks again, and which answers
// it drops, with a scripted native side whose answers the test releases.

import { describe, expect, it } from 'vitest';
import { PageStore } from '../../src/app/pageStore';
import { SubtreeSync, readNested, writeNested } from '../../src/app/subtreeSync';
import type { SubtreeRow } from '../../src/subtree';

const row = (idx: number, parent: number | null, s: number): SubtreeRow => ({
  idx,
  parent,
  n: 'd' + idx,
  s,
  disk: s,
  files: 0,
  dirs: 0,
  own_s: 0,
  own_disk: 0,
  flags: 0,
});

function setup(nested = true) {
  const page = new PageStore({ nested });
  page.session.curEpoch = 3;
  page.tree.reset('/r');
  page.tree.get(0)!.disk = 1_000_000;
  const map = { root: 0 as number | null, width: 100, height: 100 };
  const asked: { args: Record<string, unknown>; answer: (v: unknown) => void }[] = [];
  const sync = new SubtreeSync({
    page,
    inShell: true,
    call: (_name, args) =>
      new Promise((resolve) => {
        asked.push({ args: args!, answer: resolve });
      }),
    map: () => map,
  });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { page, map, asked, sync, flush };
}

describe('subtree sync', () => {
  it('asks for the map root down to what 4 × 4 px of the region can show, at most 20,000 folders', () => {
    const { asked, sync } = setup();
    sync.refresh();
    expect(asked.map((a) => a.args)).toEqual([{ epoch: 3, idx: 0, min_bytes: 1600, max_nodes: 20000, by: 'disk' }]);
  });

  it('asks one question at a time; one asked meanwhile goes out when the answer is in', async () => {
    const { asked, sync, page, flush } = setup();
    sync.refresh();
    sync.refresh();
    sync.refresh();
    expect(asked).toHaveLength(1);
    asked[0].answer({ epoch: 3, idx: 0, items: [row(0, null, 1_000_000)] });
    await flush();
    expect(page.subtree.current?.count).toBe(1);
    expect(asked).toHaveLength(2);
  });

  it.each<[string, (e: ReturnType<typeof setup>) => void]>([
    ['another scan came on screen', (e) => (e.page.session.curEpoch = 4)],
    ['the map moved to another root', (e) => (e.map.root = 7)],
    ['the size shown changed', (e) => (e.page.view.sizeBy = 'bytes')],
    ['the user chose one level', (e) => (e.page.view.nested = false)],
  ])('drops an answer when meanwhile %s', async (_what, change) => {
    const e = setup();
    e.page.tree.attach({
      epoch: 3,
      idx: 7,
      path: '/r/x',
      s: 5,
      disk: 5,
      files: 0,
      dirs: 0,
      done: true,
      denied: false,
      timed_out: false,
      items: [],
      files_total: 0,
    });
    e.sync.refresh();
    change(e);
    e.asked[0].answer({ epoch: 3, idx: 0, items: [row(0, null, 1_000_000)] });
    await e.flush();
    expect(e.page.subtree.current).toBeNull();
  });

  it('fits: asks again only for another root, or for a region that shows folders under half the floor held', async () => {
    const { asked, sync, map, flush } = setup();
    sync.fit();
    expect(asked).toHaveLength(1);
    asked[0].answer({ epoch: 3, idx: 0, items: [row(0, null, 1_000_000)] });
    await flush();
    sync.fit();
    map.width = 150; // the floor falls to two thirds: still enough detail
    sync.fit();
    expect(asked).toHaveLength(1);
    map.width = 250; // to two fifths: smaller folders would show now
    sync.fit();
    expect(asked).toHaveLength(2);
    expect(asked[1].args.min_bytes).toBe(640);
  });

  it('asks nothing for one level, nor before a scan', () => {
    const off = setup(false);
    off.sync.refresh();
    off.sync.fit();
    expect(off.asked).toHaveLength(0);
    const none = setup();
    none.page.session.curEpoch = 0;
    none.sync.refresh();
    expect(none.asked).toHaveLength(0);
  });

  it('remembers the one-level choice; nested unless chosen, and when the store cannot be read', () => {
    const data = new Map<string, string>();
    const storage = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
    };
    expect(readNested(storage)).toBe(true);
    writeNested(false, storage);
    expect(readNested(storage)).toBe(false);
    writeNested(true, storage);
    expect(readNested(storage)).toBe(true);
    const broken = {
      getItem: (): string | null => {
        throw new Error('denied');
      },
    };
    expect(readNested(broken)).toBe(true);
  });
});
