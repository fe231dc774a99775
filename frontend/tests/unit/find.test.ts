// Find in the whole scan: which results the page keeps, and which find's
// events it takes whatever order the native side's answer and events come in.

import { describe, expect, it } from 'vitest';
import { Finder, mergeResults, parseFindItem, resultId } from '../../src/app/find';
import type { FindItem } from '../../src/app/find';
import { PageStore } from '../../src/app/pageStore';

const file = (n: string, disk: number, s = disk, parent = 1): FindItem => ({
  n,
  path: '/r/d' + parent + '/' + n,
  d: false,
  s,
  disk,
  parent,
});

describe('the results kept', () => {
  it.each([
    ['largest first, by the size asked', [file('a', 1), file('b', 3), file('c', 2)], 'disk', 10, ['b', 'c', 'a']],
    ['apparent size when asked', [file('a', 1, 9), file('b', 3, 1)], 'bytes', 10, ['a', 'b']],
    ['only the largest `limit`', [file('a', 1), file('b', 3), file('c', 2), file('d', 5)], 'disk', 2, ['d', 'b']],
    [
      'equal sizes keep the order they came in',
      [file('x', 2), file('y', 2), file('z', 2)],
      'disk',
      10,
      ['x', 'y', 'z'],
    ],
    ['a path sent twice is kept once', [file('a', 1), file('a', 1)], 'disk', 10, ['a']],
  ] as const)('%s', (_, batch, by, limit, want) => {
    const kept = mergeResults([], batch, by, limit);
    expect(kept.map((r) => r.item.n)).toEqual(want);
  });

  it('a later batch of larger matches pushes the smallest out', () => {
    const first = mergeResults([], [file('a', 5), file('b', 1), file('c', 3)], 'disk', 3);
    const next = mergeResults(first, [file('d', 4), file('e', 6)], 'disk', 3);
    expect(next.map((r) => r.item.n)).toEqual(['e', 'a', 'd']);
    expect(first.map((r) => r.item.n)).toEqual(['a', 'c', 'b']);
  });

  it('ids are those the map and the list give the same entries', () => {
    expect(resultId(file('x.bin', 1, 1, 7))).toBe('d7:f:x.bin');
    expect(resultId({ n: 'sub', path: '/r/sub', d: true, s: 1, disk: 1, parent: 0, idx: 12 })).toBe('d12');
  });

  it.each([
    ['no name', { path: '/a', d: false, s: 1, disk: 1, parent: 0 }],
    ['a negative size', { n: 'a', path: '/a', d: false, s: -1, disk: 1, parent: 0 }],
    ['a folder without its node', { n: 'a', path: '/a', d: true, s: 1, disk: 1, parent: 0 }],
    ['a parent that is no node', { n: 'a', path: '/a', d: false, s: 1, disk: 1, parent: 'x' }],
    ['not an object', 'a'],
  ])('an item with %s is left out', (_, raw) => {
    expect(parseFindItem(raw)).toBeNull();
  });
});

/** A finder over a page with a finished scan of `epoch`; find_entries answers when the test says. */
function setup(epoch = 3) {
  const page = new PageStore();
  page.session.curEpoch = epoch;
  const calls: [string, Record<string, unknown>][] = [];
  const answers: ((v: unknown) => void)[] = [];
  const refusals: ((e: unknown) => void)[] = [];
  const failed: string[] = [];
  const finder = new Finder({
    page,
    call: (name, args = {}) => {
      calls.push([name, args]);
      if (name !== 'find_entries') return Promise.resolve(null);
      return new Promise((res, rej) => {
        answers.push(res);
        refusals.push(rej);
      });
    },
    failed: (cmd) => failed.push(cmd),
  });
  const state = () => page.find.state;
  const names = () => state().results.map((r) => r.item.n);
  const cancels = () => calls.filter((c) => c[0] === 'cancel_find').map((c) => c[1].find_id);
  return { page, finder, calls, answers, refusals, failed, state, names, cancels };
}

const flush = () => new Promise((res) => setTimeout(res, 0));

describe('the finder', () => {
  it('asks for the scan on screen by the size shown, and takes its batches and its end', async () => {
    const f = setup();
    f.finder.start('  *.bin ');
    expect(f.calls).toEqual([['find_entries', { epoch: 3, pattern: '*.bin', by: 'disk' }]]);
    f.answers[0]({ find_id: 5 });
    await flush();
    f.finder.onResult({ find_id: 5, items: [file('a', 1), { bad: true }] });
    f.finder.onResult({ find_id: 5, items: [file('b', 2)] });
    expect(f.state()).toMatchObject({ status: 'running', found: 2 });
    f.finder.onDone({ find_id: 5, found: 12000, capped: true, stopped: false });
    expect(f.state()).toMatchObject({ status: 'done', found: 12000, capped: true });
    expect(f.names()).toEqual(['b', 'a']);
  });

  it("takes the events that came before its answer, only its own, and none of an older find's", async () => {
    const f = setup();
    f.finder.start('a');
    f.finder.start('b');
    // The older find's events and the newer one's, all before either answer.
    f.finder.onResult({ find_id: 7, items: [file('old', 9)] });
    f.finder.onResult({ find_id: 8, items: [file('new', 1)] });
    f.finder.onDone({ find_id: 8, found: 1, capped: false, stopped: false });
    f.answers[0]({ find_id: 7 });
    await flush();
    expect(f.names()).toEqual([]);
    f.answers[1]({ find_id: 8 });
    await flush();
    expect(f.names()).toEqual(['new']);
    expect(f.state()).toMatchObject({ status: 'done', pattern: 'b', found: 1 });
    f.finder.onResult({ find_id: 7, items: [file('late', 9)] });
    expect(f.names()).toEqual(['new']);
  });

  it('Stop cancels the find, keeps what came and takes nothing after', async () => {
    const f = setup();
    f.finder.start('a');
    f.answers[0]({ find_id: 4 });
    await flush();
    f.finder.onResult({ find_id: 4, items: [file('a', 1)] });
    f.finder.stop();
    expect(f.cancels()).toEqual([4]);
    f.finder.onResult({ find_id: 4, items: [file('b', 2)] });
    f.finder.onDone({ find_id: 4, found: 2, capped: false, stopped: true });
    expect(f.state()).toMatchObject({ status: 'stopped', found: 1 });
    expect(f.names()).toEqual(['a']);
  });

  it('Stop before the answer cancels the find the answer names', async () => {
    const f = setup();
    f.finder.start('a');
    f.finder.stop();
    f.finder.onResult({ find_id: 6, items: [file('a', 1)] });
    f.answers[0]({ find_id: 6 });
    await flush();
    expect(f.cancels()).toEqual([6]);
    expect(f.state().status).toBe('stopped');
    expect(f.names()).toEqual([]);
  });

  it('another scan on screen, or a scan started, stops the find and drops its results', async () => {
    for (const change of [(p: PageStore) => (p.session.curEpoch = 4), (p: PageStore) => (p.session.scanning = true)]) {
      const f = setup();
      f.finder.open();
      f.finder.start('a');
      f.answers[0]({ find_id: 2 });
      await flush();
      f.finder.onResult({ find_id: 2, items: [file('a', 1)] });
      change(f.page);
      expect(f.cancels()).toEqual([2]);
      expect(f.state()).toMatchObject({ open: true, status: 'idle', results: [], epoch: 0 });
      f.finder.onResult({ find_id: 2, items: [file('b', 1)] });
      expect(f.names()).toEqual([]);
    }
  });

  it('an entry moved to the Trash leaves the results, with what was inside it, and nothing of the same prefix more', async () => {
    const f = setup();
    f.finder.start('a');
    f.answers[0]({ find_id: 1 });
    await flush();
    const at = (path: string, disk: number): FindItem => ({ ...file(path, disk), path });
    f.finder.onResult({
      find_id: 1,
      items: [at('/r/a', 5), at('/r/a/x', 4), at('/r/ab', 3), at('/r/b', 2)],
    });
    f.finder.forget('/r/a');
    expect(f.state().results.map((r) => r.item.path)).toEqual(['/r/ab', '/r/b']);
  });

  it('a refused find is told and shown as failed; none runs without a finished scan', async () => {
    const f = setup();
    f.finder.start('a');
    f.refusals[0]('模式为空');
    await flush();
    expect(f.failed).toEqual(['find_entries']);
    expect(f.state().status).toBe('failed');

    const idle = setup(0);
    idle.finder.start('a');
    expect(idle.calls).toEqual([]);
  });
});
