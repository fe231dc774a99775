// The scan controller against a scripted native side, a fake treemap and a
// hand-driven clock. The controller's own store, open folders and history are
// the real ones.

import { describe, expect, it } from 'vitest';
import { ScanController } from '../../src/app/controller';
import type { ControllerRenderer } from '../../src/app/controller';
import type { ChildrenPage, ChildrenPageItem } from '../../src/store';
import { setLang, t, tIn } from '../../src/i18n';
import { RuleEngine } from '../../src/rules';

type Handler = (args: Record<string, unknown> | undefined) => unknown;

function page(epoch: number, idx: number, path: string, items: Partial<ChildrenPageItem>[] = []): ChildrenPage {
  return {
    epoch,
    idx,
    path,
    s: 0,
    files: 0,
    dirs: 0,
    done: true,
    denied: false,
    timed_out: false,
    items: items.map((it) => ({ n: '?', d: false, s: 0, ...it })),
    files_total: 0,
  };
}

class FakeRenderer implements ControllerRenderer {
  dataChanges = 0;
  expansionChanges = 0;
  driveInfo: [number, number] | null = null;
  dataChanged() {
    this.dataChanges++;
  }
  expansionChanged() {
    this.expansionChanges++;
  }
  setDriveInfo(used: number, free: number) {
    this.driveInfo = [used, free];
  }
  setUserRules() {}
  schedule() {}
}

function setup(script: Record<string, Handler> = {}, showScan?: (path: string) => void) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const toasts: [string, string][] = [];
  const clock = { now: 100000 };
  const handlers: Record<string, Handler> = {
    list_children: () => Promise.reject('尚无扫描树（未开始扫描）'),
    list_drives: () => [],
    ...script,
  };
  const ctl = new ScanController({
    call: (name, args) => {
      calls.push([name, args]);
      const h = handlers[name];
      try {
        return Promise.resolve(h ? h(args) : null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    inShell: true,
    now: () => clock.now,
    toast: (kind, text) => toasts.push([kind, text]),
    t,
    showScan,
  });
  const r = new FakeRenderer();
  ctl.attachRenderer(r);
  // As the treemap does: it hears of the open folders from the store.
  ctl.expansion.subscribe(() => r.expansionChanged());
  const named = (n: string) => calls.filter((c) => c[0] === n).map((c) => c[1]);
  return {
    ctl,
    r,
    store: ctl.store,
    expansion: ctl.expansion,
    history: ctl.history,
    calls,
    named,
    toasts,
    clock,
    handlers,
  };
}

const flush = () => new Promise((res) => setTimeout(res, 0));

describe('scan events', () => {
  it('throttles progress: 449 ms after the last accepted event is ignored, 450 ms is used', async () => {
    const { ctl, clock } = setup({ list_drives: () => [{ root: '/', total: 200, free: 100 }] });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await flush();
    const prog = (pct: number) =>
      ctl.onScanEvent({ t: 'progress', epoch: 1, disk: pct, done_dirs: pct, total_dirs: 100 });
    prog(40);
    expect(ctl.state.progressText).toBe('40%');
    clock.now += 449;
    prog(60);
    expect(ctl.state.progressText).toBe('40%');
    clock.now += 1;
    prog(70);
    // Measured from the last accepted event, not from the dropped one.
    expect(ctl.state.progressText).toBe('70%');
  });

  it('follows a start event the page never asked for and resets the view', async () => {
    const { ctl, r, store, expansion, history, named } = setup();
    store.reset('/old');
    expansion.expand('d4');
    history.record('expand', 'd4');
    r.expansionChanges = 0;
    ctl.onScanEvent({ t: 'start', epoch: 7, path: '/new' });
    expect(ctl.state.curEpoch).toBe(7);
    expect(ctl.state.scanning).toBe(true);
    expect(store.get(0)?.name).toBe('/new');
    expect(expansion.size).toBe(0);
    expect(r.expansionChanges).toBe(1);
    expect(history.backSteps).toEqual([]);
    expect(ctl.state.status).toEqual({ key: 'status.scanning', params: { p: '/new' } });
    expect(named('list_children')).toEqual([{ epoch: 7, idx: 0, cap: 5000, by: 'disk' }]);
  });

  it('drops a done event of another epoch while scanning', () => {
    const { ctl } = setup();
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/' });
    ctl.onScanEvent({ t: 'done', epoch: 1 });
    expect(ctl.state.scanning).toBe(true);
    expect(ctl.state.status.key).toBe('status.scanning');
  });

  it('adopts a newer scan while idle, rebuilding the store from its own root page', async () => {
    const pages: Record<number, ChildrenPage> = {
      3: page(3, 0, '/old', [{ n: 'a', d: true, idx: 5, s: 10 }]),
      4: page(4, 0, '/other', [{ n: 'b', d: true, idx: 5, s: 20 }]),
    };
    const { ctl, store, clock, named } = setup({
      list_children: (a) => pages[a!.epoch as number] ?? Promise.reject('代次不匹配'),
      list_drives: () => [{ root: '/other', total: 100, free: 0 }],
    });
    ctl.onScanEvent({ t: 'start', epoch: 3, path: '/old' });
    await flush();
    ctl.onScanEvent({ t: 'progress', epoch: 3, disk: 0, done_dirs: 50, total_dirs: 100 });
    ctl.onScanEvent({ t: 'done', epoch: 3 });
    await flush();
    expect(store.get(5)?.name).toBe('a');

    clock.now += 1000;
    ctl.onScanEvent({ t: 'progress', epoch: 4, disk: 0, done_dirs: 90, total_dirs: 100 });
    expect(ctl.state.curEpoch).toBe(4);
    expect(ctl.state.scanning).toBe(true);
    expect(ctl.state.status).toEqual({ key: 'status.scanning', params: { p: '…' } });
    // The adopting event's counters are not shown, and the old scan's full bar is gone.
    expect(ctl.state.progressText).toBe('0%');
    expect(ctl.state.progressDone).toBe(false);
    expect(named('list_children').at(-1)).toEqual({ epoch: 4, idx: 0, cap: 5000, by: 'disk' });
    await flush();
    expect(store.get(0)?.name).toBe('/other');
    expect(store.get(5)?.name).toBe('b');

    clock.now += 450;
    ctl.onScanEvent({ t: 'progress', epoch: 4, disk: 50, done_dirs: 90, total_dirs: 100 });
    // The adopted root's volume was looked up, so bytes count.
    expect(ctl.state.progressText).toBe('50%');
  });

  it('a scan adopted before any start takes its root, path and volume from the root page', async () => {
    const shown: string[] = [];
    const { ctl, store, clock } = setup(
      {
        list_children: (a) => page(a!.epoch as number, 0, '/data', [{ n: 'x', d: true, idx: 1, s: 5 }]),
        list_drives: () => [{ root: '/data', total: 100, free: 0 }],
      },
      (p) => shown.push(p),
    );
    ctl.onScanEvent({ t: 'progress', epoch: 1, disk: 0, done_dirs: 0, total_dirs: 0 });
    await flush();
    await flush();
    expect(store.get(0)?.name).toBe('/data');
    expect(store.get(1)?.pidx).toBe(0);
    expect(shown).toEqual(['/data']);
    clock.now += 450;
    ctl.onScanEvent({ t: 'progress', epoch: 1, disk: 25, done_dirs: 50, total_dirs: 100 });
    expect(ctl.state.progressText).toBe('25%');
  });

  it('an adopted done event shows the scan complete', () => {
    const { ctl, named } = setup();
    ctl.onScanEvent({ t: 'done', epoch: 1 });
    expect(ctl.state.curEpoch).toBe(1);
    expect(ctl.state.scanning).toBe(false);
    expect([ctl.state.pct, ctl.state.progressText, ctl.state.progressDone, ctl.state.status.key]).toEqual([
      100,
      '100%',
      true,
      'status.done',
    ]);
    expect(named('list_children')[0]).toEqual({ epoch: 1, idx: 0, cap: 5000, by: 'disk' });
  });

  it('done fills the bar; cancel empties it without text', () => {
    const { ctl } = setup();
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    ctl.onScanEvent({ t: 'done', epoch: 1 });
    expect([ctl.state.pct, ctl.state.progressText, ctl.state.progressDone, ctl.state.status.key]).toEqual([
      100,
      '100%',
      true,
      'status.done',
    ]);
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/' });
    ctl.onScanEvent({ t: 'cancel', epoch: 2 });
    expect([ctl.state.pct, ctl.state.progressText, ctl.state.progressDone, ctl.state.status.key]).toEqual([
      0,
      '',
      false,
      'status.canceled',
    ]);
  });

  it('a new scan clears the selection and ignores a late volume answer of the scan it replaced', async () => {
    let answerFirst!: (d: unknown) => void;
    const answers = [new Promise((res) => (answerFirst = res)), Promise.resolve([{ root: '/b', total: 50, free: 10 }])];
    const { ctl, r } = setup({ list_drives: () => answers.shift() });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/a' });
    ctl.selectTile({ item: { id: 'd3', name: 'x', path: '/a/x', isDir: true, size: 1, files: 0 } });
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/b' });
    expect(ctl.selection.selectedId).toBeNull();
    await flush();
    answerFirst([{ root: '/a', total: 900, free: 100 }]);
    await flush();
    expect(ctl.state.driveUsedBytes).toBe(40);
    expect(r.driveInfo).toEqual([40, 10]);
  });

  it('a late children page of a replaced scan is dropped', async () => {
    let answer!: (p: ChildrenPage) => void;
    const { ctl, store } = setup({ list_children: () => new Promise((res) => (answer = res)) });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/a' });
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/b' });
    answer(page(1, 0, '/a', [{ n: 'stale', d: true, idx: 3 }]));
    await flush();
    expect(store.get(3)).toBeUndefined();
  });
});

describe('catching up with a scan started before the page listened', () => {
  const done1 = { t: 'done', epoch: 1, bytes: 6, dirs: 1, files: 1, elapsed_ms: 2 };
  const rootPage = (a: Record<string, unknown> | undefined) => page(a!.epoch as number, 0, '/tiny', [{ n: 'f', s: 6 }]);

  function withSnapshot(snapshot: unknown) {
    let answer!: (v: unknown) => void;
    const shown: string[] = [];
    const env = setup(
      {
        scan_snapshot: () => new Promise((res) => (answer = res)),
        list_children: rootPage,
        list_drives: () => [{ root: '/', total: 200, free: 100 }],
      },
      (p) => shown.push(p),
    );
    const caught = env.ctl.catchUp();
    return { ...env, shown, answer: async () => (answer(snapshot), await caught, await flush()) };
  }

  it('a scan that ended unseen is shown complete, at 100 %, with its root', async () => {
    const { ctl, store, shown, named, answer } = withSnapshot({ epoch: 1, root: '/tiny', final: done1 });
    await answer();
    expect(shown).toEqual(['/tiny']);
    expect(store.get(0)?.name).toBe('/tiny');
    expect(store.get(0)?.loaded).toBe(true);
    expect([ctl.state.curEpoch, ctl.state.scanning]).toEqual([1, false]);
    expect([ctl.state.pct, ctl.state.progressText, ctl.state.progressDone, ctl.state.status.key]).toEqual([
      100,
      '100%',
      true,
      'status.done',
    ]);
    expect(named('list_children').every((a) => a!.epoch === 1)).toBe(true);
  });

  it('a running scan is followed from the snapshot on, then by its events', async () => {
    const { ctl, answer } = withSnapshot({ epoch: 2, root: '/big', final: null });
    await answer();
    expect(ctl.state.status).toEqual({ key: 'status.scanning', params: { p: '/big' } });
    expect(ctl.state.scanning).toBe(true);
    ctl.onScanEvent({ t: 'progress', epoch: 2, disk: 50, done_dirs: 50, total_dirs: 100 });
    expect(ctl.state.progressText).toBe('50%');
    ctl.onScanEvent({ t: 'done', epoch: 2 });
    expect(ctl.state.status.key).toBe('status.done');
  });

  it('events that arrive before the answer are applied once, and the answer adds nothing', async () => {
    const { ctl, shown, named, answer } = withSnapshot({ epoch: 1, root: '/tiny', final: done1 });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/tiny' });
    ctl.onScanEvent(done1);
    await flush();
    const fetched = named('list_children').length;
    await answer();
    expect(shown).toEqual(['/tiny']);
    expect(named('list_children').length).toBe(fetched);
    expect(ctl.state.status.key).toBe('status.done');
  });

  it('events that arrive after the answer are not applied a second time', async () => {
    const { ctl, shown, answer } = withSnapshot({ epoch: 1, root: '/tiny', final: done1 });
    await answer();
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/tiny' });
    ctl.onScanEvent({ t: 'progress', epoch: 1, disk: 0, done_dirs: 1, total_dirs: 4 });
    ctl.onScanEvent(done1);
    expect(shown).toEqual(['/tiny']);
    expect([ctl.state.scanning, ctl.state.progressText, ctl.state.status.key]).toEqual([false, '100%', 'status.done']);
  });

  it('a progress event adopted before the answer is completed by the final event in the answer', async () => {
    const { ctl, answer } = withSnapshot({ epoch: 1, root: '/tiny', final: done1 });
    ctl.onScanEvent({ t: 'progress', epoch: 1, disk: 0, done_dirs: 0, total_dirs: 1 });
    await answer();
    expect([ctl.state.scanning, ctl.state.status.key, ctl.state.progressText]).toEqual([false, 'status.done', '100%']);
  });

  it.each([
    ['no scan at all', null],
    ['a refused command', 'refused'],
    ['an older scan than the one on screen', { epoch: 1, root: '/old', final: null }],
  ])('changes nothing for %s', async (_n, snap) => {
    const { ctl, answer, handlers } = withSnapshot(snap);
    if (snap === 'refused') handlers.scan_snapshot = () => Promise.reject('command `scan_snapshot` not found');
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/new' });
    await answer();
    expect([ctl.state.curEpoch, ctl.state.status]).toEqual([2, { key: 'status.scanning', params: { p: '/new' } }]);
  });

  it('is dropped once the page has started a scan of its own', async () => {
    const { ctl, calls, answer } = withSnapshot({ epoch: 1, root: '/tiny', final: done1 });
    ctl.startScan('/mine');
    await answer();
    expect(ctl.state.status.key).not.toBe('status.done');
    expect(calls.filter((c) => c[0] === 'list_children')).toEqual([]);
  });
});

describe('startScan', () => {
  it('ignores an address of blanks', () => {
    const { ctl, calls } = setup();
    ctl.startScan('   ');
    expect(calls).toEqual([]);
    expect(ctl.state.curEpoch).toBe(0);
  });

  it("cancels a running scan first, and that scan's cancel event is dropped once the new epoch is answered", async () => {
    let epoch = 0;
    const { ctl, calls } = setup({ start_scan: () => ({ epoch: ++epoch }) });
    ctl.startScan('/a');
    await flush();
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/a' });
    ctl.startScan(' /b ');
    await flush();
    expect(calls.filter((c) => c[0] === 'cancel_scan' || c[0] === 'start_scan').map((c) => c[0])).toEqual([
      'start_scan',
      'cancel_scan',
      'start_scan',
    ]);
    expect(calls.at(-1)).toEqual(['start_scan', { path: '/b', one_file_system: true }]);
    ctl.onScanEvent({ t: 'cancel', epoch: 1 });
    expect(ctl.state.status.key).toBe('status.scanning');
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/b' });
    expect([ctl.state.curEpoch, ctl.state.scanning]).toEqual([2, true]);
  });

  it('a late event of an adopted scan is dropped, not adopted again, once a start has answered a newer epoch', async () => {
    const { ctl } = setup({ start_scan: () => ({ epoch: 5 }) });
    ctl.onScanEvent({ t: 'progress', epoch: 4, disk: 0, done_dirs: 0, total_dirs: 0 });
    ctl.onScanEvent({ t: 'done', epoch: 4 });
    ctl.startScan('/x');
    await flush();
    ctl.onScanEvent({ t: 'progress', epoch: 4, disk: 0, done_dirs: 0, total_dirs: 0 });
    expect([ctl.state.curEpoch, ctl.state.pct, ctl.state.progressDone]).toEqual([4, 100, true]);
  });

  it('a dropped saved scan that cannot be opened says why in scan-file words and leaves the scan on screen', async () => {
    const { ctl } = setup({
      list_children: (a) => page(a!.epoch as number, a!.idx as number, '/a'),
    });
    ctl.onScanEvent({ t: 'start', epoch: 3, path: '/a' });
    ctl.onScanEvent({ t: 'done', epoch: 3 });
    // The code decides: the text alone would read as a bad path.
    ctl.onFileDrop({ error: '路径无效: /x', code: 'scan_file_malformed', open_scan: true });
    expect([ctl.state.curEpoch, ctl.state.status]).toEqual([3, { key: 'scanFile.err.malformed' }]);
  });

  it('a refused start keeps the scan on screen usable: pages and export are asked for by its epoch', async () => {
    const { ctl, named, toasts, handlers } = setup({
      list_children: (a) => page(a!.epoch as number, a!.idx as number, '/a'),
      start_scan: () => Promise.reject('路径不存在: /nope'),
      export_scan_report: (a) =>
        a!.epoch === 3 ? '/docs/Quarrow-Report-1.html' : Promise.reject('代次不匹配: 请求 4 当前 3'),
    });
    ctl.onScanEvent({ t: 'start', epoch: 3, path: '/a' });
    ctl.onScanEvent({ t: 'done', epoch: 3 });
    ctl.startScan('/nope');
    await flush();
    expect(ctl.state.curEpoch).toBe(3);
    expect(ctl.state.status).toEqual({ key: 'err.scanStart' });
    ctl.refreshLoaded();
    expect(named('list_children').at(-1)).toEqual({ epoch: 3, idx: 0, cap: 5000, by: 'disk' });
    await ctl.exportReport();
    expect(toasts).toEqual([['ok', 'Report saved: Quarrow-Report-1.html']]);

    // The next start that is answered brings its scan on screen.
    handlers.start_scan = () => ({ epoch: 4 });
    ctl.startScan('/b');
    await flush();
    ctl.onScanEvent({ t: 'start', epoch: 4, path: '/b' });
    expect(ctl.state.curEpoch).toBe(4);
  });

  it("a refused start during a scan shows its error, also after the old scan's cancel arrives", async () => {
    const { ctl } = setup({ start_scan: (a) => (a!.path === '/nope' ? Promise.reject('路径不存在: /nope') : null) });
    ctl.startScan('/a');
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/a' });
    ctl.startScan('/nope');
    await flush();
    ctl.onScanEvent({ t: 'cancel', epoch: 1 });
    expect([ctl.state.curEpoch, ctl.state.scanning, ctl.state.progressText]).toEqual([1, false, '']);
    expect(ctl.state.status).toEqual({ key: 'err.scanStart' });
  });

  it.each([
    ['路径不存在: /nope', 'err.scanStart'],
    ['扫描器忙', 'err.generic'],
  ])('a refused start (%s) is logged and shown as %s', async (err, key) => {
    const { ctl, named } = setup({ start_scan: () => Promise.reject(err) });
    ctl.startScan('/nope');
    await flush();
    expect(named('debug_log')).toEqual([{ msg: `start_scan failed for /nope: ${err}` }]);
    expect(ctl.state.status).toEqual({ key });
  });
});

describe('self-check sampling', () => {
  it('counts every sampled call and writes the 500th, 1000th and every start and done line', () => {
    const { ctl, named } = setup();
    ctl.state.smoke = true;
    for (let i = 1; i <= 1200; i++)
      ctl.smokeLog(i === 3 ? 'start: /' : i === 1100 ? 'done: children=0 dirs=0 rootSize=0' : 'ev:progress');
    expect(named('debug_log').map((a) => a!.msg)).toEqual([
      '3|start: /',
      '500|ev:progress',
      '1000|ev:progress',
      '1100|done: children=0 dirs=0 rootSize=0',
    ]);
  });

  it('writes nothing outside the self-check mode', () => {
    const { ctl, named } = setup();
    ctl.smokeLog('start: /');
    expect(named('debug_log')).toEqual([]);
  });

  it('hands the done payload to smoke_done in self-check mode', async () => {
    const { ctl, named } = setup({ is_smoke_mode: () => true });
    await ctl.startup();
    const done = { t: 'done', epoch: 1, bytes: 9, dirs: 1, files: 2, elapsed_ms: 3 };
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    ctl.onScanEvent(done);
    expect(named('smoke_done')).toEqual([{ stats: done }]);
  });
});

describe('navigation history', () => {
  async function scanned() {
    const pages: Record<number, ChildrenPage> = {
      0: page(1, 0, '/', [{ n: 'A', d: true, idx: 1, s: 5 }]),
      1: { ...page(1, 1, '/A', [{ n: 'B', d: true, idx: 2, s: 5 }]), dirs: 1, files: 1 },
      2: { ...page(1, 2, '/A/B', [{ n: 'f', s: 5 }]), files: 1 },
    };
    const env = setup({ list_children: (a) => pages[a!.idx as number] });
    env.ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await flush();
    return env;
  }

  it('expand A, expand B, Back, Back collapses both and leaves two steps forward', async () => {
    const { ctl } = await scanned();
    await ctl.expandFolder('d1');
    await ctl.expandFolder('d2');
    expect([...ctl.expansion.ids]).toEqual(['d1', 'd2']);
    ctl.back();
    ctl.back();
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.history.forwardSteps.length).toBe(2);
    ctl.forward();
    await flush();
    expect([...ctl.expansion.ids]).toEqual(['d1']);
    await ctl.expandFolder('d1');
    expect(ctl.history.forwardSteps).toEqual([]);
  });

  it('the treemap hears of a change of the open folders at once, and only of a change', async () => {
    const { ctl, r } = await scanned();
    const heard = () => r.expansionChanges;
    const before = heard();
    await ctl.expandFolder('d1');
    expect(heard()).toBe(before + 1);
    await ctl.expandFolder('d1');
    ctl.collapseFolder('d2');
    expect(heard()).toBe(before + 1);
    ctl.up();
    expect([heard(), ctl.expansion.size]).toEqual([before + 2, 0]);
    ctl.root();
    expect(heard()).toBe(before + 2);
    await ctl.expandFolder('d1');
    ctl.root();
    expect([heard(), ctl.expansion.size]).toEqual([before + 4, 0]);
  });

  it.each([
    ['an empty folder', { files: 0, dirs: 0, done: true }],
    ['a denied folder', { files: 0, dirs: 0, done: true, denied: true }],
  ])('%s does not open and leaves no step behind', async (_n, flags) => {
    const pages: Record<number, ChildrenPage> = {
      0: page(1, 0, '/', [{ n: 'E', d: true, idx: 1, s: 5, ...flags }]),
      1: { ...page(1, 1, '/E'), ...flags },
    };
    const { ctl, named } = setup({ list_children: (a) => pages[a!.idx as number] });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await flush();
    await ctl.expandFolder('d1');
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.history.backSteps).toEqual([]);
    expect(named('list_children').filter((a) => a!.idx === 1)).toEqual([]);
  });

  it('a folder still being scanned opens (its band follows once it is done)', async () => {
    const pages: Record<number, ChildrenPage> = {
      0: page(1, 0, '/', [{ n: 'S', d: true, idx: 1, s: 5, files: 0, dirs: 0, done: false }]),
      1: { ...page(1, 1, '/S'), done: false },
    };
    const { ctl } = setup({ list_children: (a) => pages[a!.idx as number] });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await flush();
    await ctl.expandFolder('d1');
    expect([...ctl.expansion.ids]).toEqual(['d1']);
  });

  it('a folder whose fetched page turns out empty does not open', async () => {
    const pages: Record<number, ChildrenPage> = {
      0: page(1, 0, '/', [{ n: 'G', d: true, idx: 1, s: 5, files: 3, dirs: 0, done: false }]),
      1: { ...page(1, 1, '/G'), files: 0, dirs: 0, done: true },
    };
    const { ctl } = setup({ list_children: (a) => pages[a!.idx as number] });
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await flush();
    await ctl.expandFolder('d1');
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.history.backSteps).toEqual([]);
  });

  it('a folder whose page is refused does not open', async () => {
    const { ctl, handlers } = await scanned();
    handlers.list_children = () => Promise.reject('idx 越界');
    await ctl.expandFolder('d1');
    expect(ctl.expansion.size).toBe(0);
    expect(ctl.history.backSteps).toEqual([]);
  });
});

describe('export', () => {
  it('is not possible before a scan or while one runs', async () => {
    const { ctl, named } = setup();
    await ctl.exportReport();
    ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
    await ctl.exportReport();
    expect(named('export_scan_report')).toEqual([]);
  });

  it.each([
    ['en', 'en', 'Report saved: Quarrow-Report-20260101.html'],
    ['zh', 'zh', '报告已保存：Quarrow-Report-20260101.html'],
    ['de', 'en', 'Bericht gespeichert: Quarrow-Report-20260101.html'],
  ])('in %s sends lang %s, toasts the file name and reveals the report', async (lang, sent, text) => {
    setLang(lang);
    const path = '/home/u/Documents/Quarrow-Report-20260101.html';
    const { ctl, named, toasts } = setup({ export_scan_report: () => path });
    ctl.onScanEvent({ t: 'start', epoch: 3, path: '/' });
    ctl.onScanEvent({ t: 'cancel', epoch: 3 });
    await ctl.exportReport();
    setLang('en');
    expect(named('export_scan_report')).toEqual([{ epoch: 3, lang: sent, by: 'disk', verdicts: {} }]);
    expect(toasts).toEqual([['ok', text]]);
    expect(named('open_explorer')).toEqual([{ path }]);
  });

  it.each([
    ['尚无扫描树（未开始扫描）', 'en', 'Report export failed: there is no scan to export yet'],
    ['代次不匹配: 请求 1 当前 2', 'en', 'Report export failed: the scan on screen has been replaced; scan again'],
    [
      '创建 CSV 失败: /home/u/Documents/Quarrow-Report-1.csv: Permission denied',
      'de',
      'Berichtsexport fehlgeschlagen: /home/u/Documents/Quarrow-Report-1.csv konnte nicht geschrieben werden: Permission denied',
    ],
    [
      '写入 CSV 失败: /home/u/a: b/Quarrow-Report-1.csv: No space left on device',
      'ja',
      'レポートのエクスポートに失敗しました: /home/u/a: b/Quarrow-Report-1.csv を書き込めませんでした: No space left on device',
    ],
    [
      '写入 HTML 失败: /home/u/Documents/Quarrow-Report-1.html: Input/output error',
      'zh',
      '报告导出失败：无法写入 /home/u/Documents/Quarrow-Report-1.html：Input/output error',
    ],
    [
      '写入 HTML 失败: Input/output error',
      'es',
      'No se pudo exportar el informe: no se pudo escribir el archivo del informe',
    ],
    ['无法定位文档目录: no home', 'zh', '报告导出失败：找不到「文档」文件夹'],
    ['磁盘已满', 'en', 'Report export failed: unexpected error (details are in the log)'],
    ['磁盘已满', 'zh', '报告导出失败：意外错误（详情见日志）'],
  ])(
    "a failed export (%s) is told in the page's language (%s), the native text goes to the log",
    async (err, lang, text) => {
      setLang(lang);
      const { ctl, toasts, named } = setup({ export_scan_report: () => Promise.reject(err) });
      ctl.onScanEvent({ t: 'start', epoch: 1, path: '/' });
      ctl.onScanEvent({ t: 'done', epoch: 1 });
      await ctl.exportReport();
      setLang('en');
      expect(toasts).toEqual([['err', text]]);
      expect(named('debug_log')).toEqual([{ msg: `export_scan_report failed: ${err}` }]);
      expect(named('open_explorer')).toEqual([]);
    },
  );

  it.each([
    ['en', '/usr', 'red'],
    ['de', '/usr', 'red'],
    ['zh', '/usr', 'red'],
  ])('in %s the report repeats the advice the map shows for %s, in the report language', async (lang, path, state) => {
    setLang(lang);
    const { ctl, named } = setup({
      report_rows: () => ({ epoch: 2, paths: ['/', path, '/home/u/notes'] }),
      export_scan_report: () => '/docs/r.html',
    });
    ctl.onScanEvent({ t: 'start', epoch: 2, path: '/' });
    ctl.onScanEvent({ t: 'done', epoch: 2 });
    await ctl.exportReport();
    setLang('en');
    const want = new RuleEngine().evaluate(path)!;
    const reportLang = lang === 'zh' ? 'zh' : 'en';
    expect(named('report_rows')).toEqual([{ epoch: 2, by: 'disk' }]);
    expect(named('export_scan_report')[0]!.verdicts).toEqual({
      [path]: { state, text: tIn(reportLang, want.reason) + ' · ' + tIn(reportLang, want.action) },
    });
  });

  it("a failed reveal is told in the page's language, the native text goes to the log", async () => {
    const { ctl, toasts, named } = setup({ open_explorer: () => Promise.reject('refused: not allowed') });
    ctl.openInFileManager({ path: '/a/b' });
    await flush();
    setLang('de');
    ctl.openInFileManager({ path: '/a/c' });
    await flush();
    setLang('en');
    expect(toasts).toEqual([
      ['err', 'Could not show the item in the file manager'],
      ['err', 'Das Element konnte im Dateimanager nicht angezeigt werden'],
    ]);
    expect(named('debug_log')).toEqual([
      { msg: 'open_explorer failed for /a/b: refused: not allowed' },
      { msg: 'open_explorer failed for /a/c: refused: not allowed' },
    ]);
  });
});
