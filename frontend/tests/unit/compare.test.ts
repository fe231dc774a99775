import { afterEach, describe, expect, it } from 'vitest';
import {
  byGrowth,
  changeOf,
  changeRgb,
  changeShade,
  changeText,
  changeTip,
  comparedTile,
  ownFilesChange,
  parseHistory,
  parseLatestHistory,
  totalsChangeIn,
} from '../../src/compare';
import type { ChangeKind, ChangeSubject } from '../../src/compare';
import { contrastRatio, labelInk } from '../../src/renderer/colors';
import type { Rgb } from '../../src/renderer/colors';
import { Subtree } from '../../src/subtree';
import { NestMemo } from '../../src/renderer/layout';
import type { SubtreeRow } from '../../src/subtree';
import { TreeStore } from '../../src/store';
import { levelRows } from '../../src/app/list';
import { Comparer, previousEntry, rootKey, clampMax } from '../../src/app/compare';
import { PageStore } from '../../src/app/pageStore';
import { RuleEngine } from '../../src/rules';
import { setLang } from '../../src/i18n';
import { page } from './renderer-fakes';

const MB = 1 << 20;
const GB = 1 << 30;
const folder = (size: number, extra: Partial<ChangeSubject> = {}): ChangeSubject => ({ isDir: true, size, ...extra });

describe('the change of an entry', () => {
  it.each<[string, ChangeSubject, number | null]>([
    ['grew', folder(300, { was: 100 }), 200],
    ['shrank', folder(100, { was: 300 }), -200],
    ['unchanged', folder(100, { was: 100 }), 0],
    ['new: all it holds', folder(70, { isNew: true }), 70],
    ['gone: all it held, as a loss', folder(0, { gone: true, was: 90 }), -90],
    ['a file: none (the history keeps no files)', { isDir: false, size: 5 }, null],
    ['a folder the base figures have not reached yet', folder(5), null],
  ])('%s', (_, it, want) => {
    expect(changeOf(it)).toBe(want);
  });

  it('reads a folder’s own files as its change less its subfolders’, gone and new ones included', () => {
    // The folder grew by 1000: a subfolder grew 300, a new one holds 200, a gone one held 100.
    const kids = [
      { n: 'grew', d: true, s: 500, disk: 500, was: { bytes: 200, disk: 200, files: 1 } },
      { n: 'fresh', d: true, s: 200, disk: 200, isNew: true },
      { n: 'old', d: true, s: 0, disk: 0, gone: true, was: { bytes: 100, disk: 100, files: 1 } },
      { n: 'a.txt', s: 9999 },
    ];
    expect(ownFilesChange(1000, kids, 'disk')).toBe(1000 - 300 - 200 + 100);
    // A subfolder with no base figure leaves the own files unknown, not wrong.
    expect(ownFilesChange(1000, [...kids, { n: 'unknown', d: true, s: 5 }], 'disk')).toBeNull();
    expect(ownFilesChange(null, kids, 'disk')).toBeNull();
  });

  it('takes the deeper shade at 1 MiB, 64 MiB and 1 GiB of change, either way', () => {
    const level = (d: number) => changeShade(folder(10 * GB + d, { was: 10 * GB })).level;
    expect([1, MB - 1, MB, 64 * MB - 1, 64 * MB, GB - 1, GB, 5 * GB].map(level)).toEqual([1, 1, 2, 2, 3, 3, 4, 4]);
    expect(changeShade(folder(0, { gone: true, was: 2 * GB }))).toEqual({ kind: 'shrank', level: 4 });
    expect(changeShade(folder(MB, { isNew: true }))).toEqual({ kind: 'new', level: 2 });
    expect(changeShade(folder(5, { was: 5 }))).toEqual({ kind: 'same', level: 0 });
    expect(changeShade({ isDir: false, size: 5 })).toEqual({ kind: 'same', level: 0 });
  });

  it('writes the change signed, with a real minus', () => {
    expect(changeText(2.2 * GB)).toBe('+2.2 GB');
    expect(changeText(-300 * MB)).toBe('\u2212300 MB');
    expect(changeText(0)).toBe('0 B');
  });
});

describe('change colours', () => {
  const kinds: ChangeKind[] = ['grew', 'shrank', 'new'];
  const distance = (a: Rgb, b: Rgb) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

  it.each(['dark', 'light'])(
    'in the %s theme, every label reads at least 4.5:1 and depth follows the amount',
    (theme) => {
      const same = changeRgb('same', 0, theme);
      for (const kind of kinds) {
        let before = 0;
        for (let level = 1; level <= 4; level++) {
          const c = changeRgb(kind, level, theme);
          const ink: Rgb = labelInk(c) === '#ffffff' ? [255, 255, 255] : [0, 0, 0];
          expect(contrastRatio(ink, c)).toBeGreaterThanOrEqual(4.5);
          const away = distance(c, same);
          expect(away).toBeGreaterThan(before);
          before = away;
        }
      }
      // The three kinds stay apart at every depth, so grew never reads as new.
      for (let level = 1; level <= 4; level++) {
        const [g, s, n] = kinds.map((k) => changeRgb(k, level, theme));
        expect(Math.min(distance(g, s), distance(g, n), distance(s, n))).toBeGreaterThan(20);
      }
    },
  );

  it('gives no change colour to files, the free space or what the scan could not measure; a files slice only when known', () => {
    expect(comparedTile({ isDir: true })).toBe(true);
    expect(comparedTile({ isDir: false })).toBe(false);
    expect(comparedTile({ isDir: false, special: 'free' })).toBe(false);
    expect(comparedTile({ isDir: true, denied: true })).toBe(false);
    expect(comparedTile({ isDir: true, mount: 'nfs' })).toBe(false);
    expect(comparedTile({ isDir: false, agg: true })).toBe(false);
    expect(comparedTile({ isDir: false, agg: true, was: 10 })).toBe(true);
    expect(comparedTile({ isDir: false, agg: true, isNew: true })).toBe(true);
  });
});

describe('the list sorted by growth', () => {
  it('puts what grew most first and what shrank or went last; files count as unchanged', () => {
    const rows = [
      { name: 'file', isDir: false, size: 50 },
      { name: 'shrank', ...folder(10, { was: 40 }) },
      { name: 'gone', ...folder(0, { gone: true, was: 500 }) },
      { name: 'grew', ...folder(100, { was: 10 }) },
      { name: 'new', ...folder(60, { isNew: true }) },
      { name: 'same', ...folder(80, { was: 80 }) },
    ];
    expect(rows.sort(byGrowth).map((r) => r.name)).toEqual(['grew', 'new', 'same', 'file', 'shrank', 'gone']);
  });

  it('lists gone folders from a compared page only while compared, and never as folders of the tree', () => {
    const store = new TreeStore();
    store.reset('/r');
    store.attach(
      page(0, '/r', [
        { n: 'kept', d: true, idx: 1, s: 100, was: { bytes: 60, disk: 60, files: 2 } },
        { n: 'old', d: true, s: 0, disk: 0, gone: true, was: { bytes: 70, disk: 70, files: 1 } },
        // A file row carries no change, whatever it says.
        { n: 'f', s: 5, was: { bytes: 1, disk: 1, files: 1 } },
      ]),
    );
    expect([...store.nodes.keys()].sort()).toEqual([0, 1]);
    const engine = new RuleEngine();
    const v = (p: string, n: string) => engine.evaluate(p + n);
    const plain = levelRows(store.get(0)!, '/r', '', v, undefined, 'disk', false);
    expect(plain.map((r) => r.name)).toEqual(['kept', 'f']);
    const compared = levelRows(store.get(0)!, '/r', '', v, undefined, 'disk', true);
    expect(compared.map((r) => [r.name, changeOf(r)])).toEqual([
      ['kept', 40],
      ['f', null],
      ['old', -70],
    ]);
    // A gone row's id names no folder: opening or moving it can reach nothing.
    expect(compared[2].id).toBe('d0:gone:old');
  });
});

describe('the nested overview’s files slice', () => {
  const row = (idx: number, parent: number | null, s: number, own: number, extra: Partial<SubtreeRow> = {}) =>
    ({
      idx,
      parent,
      n: 'n' + idx,
      s,
      disk: s,
      files: 0,
      dirs: 0,
      own_s: own,
      own_disk: own,
      flags: 0,
      ...extra,
    }) as SubtreeRow;
  const was = (n: number) => ({ bytes: n, disk: n, files: 0 });

  it('knows what the own files held when every subfolder is listed, gone ones counted', () => {
    const t = new Subtree(1, 0, [
      row(0, null, 1000, 300, { was: was(700) }),
      row(1, 0, 500, 500, { was: was(350) }),
      row(2, 0, 200, 200, { new: true }),
      { idx: null, parent: 0, n: 'gone', s: 0, disk: 0, gone: true, was: was(150) } as unknown as SubtreeRow,
    ]);
    // Then: 700 in all, 350 + 150 in subfolders, so 200 of own files; now 300.
    expect(t.ownWas(0, 'disk')).toBe(200);
    expect(t.was(2, 'disk')).toBeUndefined();
    expect(t.isNew[t.row(2)]).toBe(1);
  });

  it('shows the files of a new folder as new, and of a folder the base had by their change', () => {
    const t = new Subtree(1, 0, [
      row(0, null, 1000, 300, { was: was(700) }),
      row(1, 0, 500, 500, { was: was(350) }),
      row(2, 0, 200, 200, { new: true }),
    ]);
    const memo = new NestMemo(() => null);
    memo.use(t, '/r', 'disk');
    expect(changeOf(memo.files(t.row(2)))).toBe(200);
    expect(memo.files(t.row(2)).isNew).toBe(true);
    expect(changeOf(memo.files(t.row(1)))).toBe(150);
    expect(memo.folder(t.row(1)).was).toBe(350);
    expect(memo.folder(t.row(2)).isNew).toBe(true);
  });

  it('does not guess when a subfolder was left out of the answer (under the floor)', () => {
    const t = new Subtree(1, 0, [row(0, null, 1000, 300, { was: was(700) }), row(1, 0, 500, 500, { was: was(350) })]);
    // 200 of subfolders now are not listed: their base figures are unknown.
    expect(t.ownWas(0, 'disk')).toBeUndefined();
  });
});

describe('tooltips', () => {
  afterEach(() => setLang('en'));
  const dec1 = Date.UTC(2026, 11, 1, 12) / 1000;

  it('say what a folder was on the base’s day, what it is now and the change', () => {
    expect(changeTip(folder(3.4 * GB, { was: 1.2 * GB }), dec1)).toBe('was 1.2 GB on 1 Dec, now 3.4 GB (+2.2 GB)');
    expect(changeTip({ isDir: false, agg: true, size: 400 * MB, was: 100 * MB }, dec1)).toBe(
      'files directly in this folder: +300 MB',
    );
    expect(changeTip(folder(0, { gone: true, was: GB }), dec1)).toBe('gone since 1 Dec, was 1.0 GB');
    expect(changeTip({ isDir: false, size: 5 }, dec1)).toBeNull();
  });
});

describe('the history on the page', () => {
  const e = (id: number, time: number, disk = 100) => ({
    id,
    root: '/r',
    time,
    oneFileSystem: true,
    sizeMode: 'disk',
    bytes: disk,
    disk,
    files: 1,
    dirs: 1,
  });

  it('lists a scan_history answer newest first and drops rows that are no entries', () => {
    const list = parseHistory([{ id: 1, time: 10 }, { id: 'x' }, null, { id: 3, time: 30, disk: 7, bytes: 9 }]);
    expect(list.map((x) => x.id)).toEqual([3, 1]);
    expect(list[0].disk).toBe(7);
    expect(parseHistory({})).toEqual([]);
  });

  it('takes as previous the newest entry that is not the scan on screen', () => {
    const list = [e(3, 300), e(2, 200), e(1, 100)];
    expect(previousEntry(list, 3, null)?.id).toBe(2);
    // Not yet told which entry the scan became: one made since it began with its very totals is it.
    expect(previousEntry(list, null, { startedAt: 300, bytes: 100, disk: 100 })?.id).toBe(2);
    // An opened scan, or history off: the newest entry is earlier.
    expect(previousEntry(list, null, { startedAt: 300, bytes: 5, disk: 5 })?.id).toBe(3);
    expect(previousEntry([e(3, 300)], 3, null)).toBeNull();
  });

  it('keeps folder keys and the number kept sound', () => {
    expect(rootKey('/srv/data//')).toBe('/srv/data');
    expect(rootKey('/')).toBe('/');
    expect([0, -3, NaN, 2.7, 5000].map(clampMax)).toEqual([10, 10, 10, 2, 1000]);
  });

  it('reads the latest entry of every folder with its change, which may be a shrink', () => {
    const latest = parseLatestHistory({
      entries: [
        { id: 2, root: '/a', time: 10, bytes: 50, disk: 40, change: null },
        { id: 'x', root: '/junk', change: { bytes: 1 } },
        { id: 9, root: '/b', time: 30, bytes: 5, disk: 8, change: { bytes: -70, disk: -64, files: -3, dirs: 0 } },
      ],
      stored: 12,
    });
    expect(latest?.stored).toBe(12);
    expect(latest?.entries.map((l) => [l.entry.root, l.change])).toEqual([
      ['/b', { bytes: -70, disk: -64, files: -3 }],
      ['/a', null],
    ]);
    expect(totalsChangeIn(latest!.entries[0].change!, 'disk')).toBe(-64);
    expect(totalsChangeIn(latest!.entries[0].change!, 'bytes')).toBe(-70);
    // The per-folder form, or nothing that reads as an answer.
    expect(parseLatestHistory([{ id: 1, time: 1 }])).toBeNull();
    expect(parseLatestHistory(null)).toBeNull();
    expect(parseLatestHistory({})).toEqual({ entries: [], stored: 0 });
  });
});

describe('the Comparer', () => {
  const entries = [
    { id: 7, root: '/data', time: 2000, bytes: 500, disk: 500, files: 3, dirs: 2 },
    { id: 4, root: '/data', time: 1000, bytes: 300, disk: 300, files: 2, dirs: 2 },
  ];
  function setup(answers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
    const page = new PageStore();
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const toasts: [string, string][] = [];
    let refreshed = 0;
    const scanned: string[] = [];
    const storage = new Map<string, string>();
    const cmp = new Comparer({
      page,
      call: async (name, args) => {
        calls.push([name, args]);
        const a = answers[name];
        if (a) return a(args ?? {});
        if (name === 'scan_history' && args?.path === undefined)
          return { entries: [{ ...entries[0], change: { bytes: 200, disk: 200, files: 1, dirs: 0 } }], stored: 17 };
        if (name === 'scan_history') return args?.path === '/data' ? entries : [];
        if (name === 'set_compare')
          return {
            epoch: args?.epoch,
            base: args?.base ? { time: 1000, bytes: 300, disk: 300, files: 2, dirs: 2 } : null,
          };
        return null;
      },
      toast: (kind, text) => toasts.push([kind, text]),
      storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
      refresh: () => refreshed++,
      scan: (p) => scanned.push(p),
      now: () => 1500,
    });
    /** A finished scan of /data on screen as epoch `epoch`. */
    const show = async (epoch: number) => {
      page.session.scanning = true;
      page.session.curEpoch = epoch;
      page.tree.reset('/data');
      page.session.scanning = false;
      await flush();
    };
    return { page, cmp, calls, toasts, scanned, storage, refreshed: () => refreshed, show };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('compares with the entry before the one the scan was kept as, and refreshes what is shown', async () => {
    const f = setup();
    await f.show(3);
    f.cmp.onWritten({ id: 7, root: '/data' });
    await flush();
    expect(f.cmp.previous()?.id).toBe(4);
    expect(await f.cmp.compareWithPrevious()).toBe(true);
    expect(f.calls.filter((c) => c[0] === 'set_compare').at(-1)?.[1]).toEqual({ epoch: 3, base: { history: 4 } });
    expect(f.page.model.compare?.time).toBe(1000);
    expect(f.refreshed()).toBe(1);
    // Another scan on screen: the base was for the old one.
    await f.show(4);
    expect(f.page.compare.base).toBeNull();
    expect(f.page.model.compare).toBeNull();
  });

  it('a refused base is told once and leaves no comparison', async () => {
    const f = setup({
      set_compare: () => {
        throw { code: 'no_tree', text: 'gone' };
      },
    });
    await f.show(3);
    f.cmp.onWritten({ id: 7, root: '/data' });
    await flush();
    expect(await f.cmp.compareWithPrevious()).toBe(false);
    expect(f.toasts).toEqual([['err', 'The comparison could not be made']]);
    expect(f.page.compare.base).toBeNull();
    expect(f.page.compare.busy).toBe(false);
    expect(f.refreshed()).toBe(0);
  });

  it('the welcome screen’s Compare scans again and compares once the new scan is kept', async () => {
    const f = setup();
    f.cmp.scanAndCompare('/data/');
    expect(f.scanned).toEqual(['/data/']);
    await f.show(5);
    expect(f.calls.some((c) => c[0] === 'set_compare')).toBe(false);
    f.cmp.onWritten({ id: 7, root: '/data' });
    await flush();
    await flush();
    expect(f.calls.filter((c) => c[0] === 'set_compare')).toEqual([
      ['set_compare', { epoch: 5, base: { history: 4 } }],
    ]);
  });

  it('lists the welcome screen’s recent scans and the count of all from the native side alone', async () => {
    const f = setup();
    f.storage.set('quarrow_recent_roots', JSON.stringify(['/elsewhere']));
    await f.cmp.start();
    expect(f.calls.filter((c) => c[0] === 'scan_history')).toEqual([['scan_history', { limit: 8 }]]);
    expect(f.page.compare.recent).toEqual([
      {
        root: '/data',
        entry: expect.objectContaining({ id: 7, disk: 500 }),
        change: { bytes: 200, disk: 200, files: 1 },
      },
    ]);
    expect(f.page.compare.stored).toBe(17);
    // A scan kept asks again; nothing of it goes to local storage.
    f.cmp.onWritten({ id: 8, root: '/other' });
    await flush();
    expect(f.calls.filter((c) => c[0] === 'scan_history')).toHaveLength(2);
    expect([...f.storage.keys()]).toEqual(['quarrow_recent_roots']);
  });

  it('keeps the recent scans it had when the native side cannot list them', async () => {
    let fail = false;
    const f = setup({
      scan_history: () => {
        if (fail) throw { code: 'history', text: 'scan history is off' };
        return { entries: [{ ...entries[0], change: null }], stored: 2 };
      },
    });
    await f.cmp.loadRecent();
    fail = true;
    await f.cmp.loadRecent();
    expect(f.page.compare.recent.map((r) => r.root)).toEqual(['/data']);
    expect(f.page.compare.stored).toBe(2);
  });

  it('sends the settings as chosen and keeps them sound', async () => {
    const f = setup();
    await f.cmp.start();
    f.cmp.setKeep(false);
    f.cmp.setMax(0);
    await flush();
    const sent = f.calls.filter((c) => c[0] === 'set_history').map((c) => c[1]);
    expect(sent).toEqual([
      { keep: true, max: 10 },
      { keep: false, max: 10 },
      { keep: false, max: 10 },
    ]);
    expect(f.storage.get('quarrow_history_keep')).toBe('off');
  });
});
