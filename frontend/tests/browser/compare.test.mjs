// "What grew?" in the main window, with the scripted shell standing in for
// the native side: one click compares the scan with the previous one; the
// map colours folders by their change (files keep their colour) with a
// legend, the list gains Change and Was and sorts by growth, a folder gone
// since shows as a gone row; in both themes, photographed. The history's
// settings and the welcome screen's recent scans.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { FRONTEND, assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { mapTiles } from './map.mjs';
import { tick, withPage } from './app.test.mjs';

const ARTIFACTS = path.resolve(FRONTEND, '..', 'build', 'artifacts');
const GB = 1e9;
const MB = 1 << 20;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];
/** 1 Dec 2026 at noon, and a week later: the two kept scans of /data. */
const DEC1 = Date.UTC(2026, 11, 1, 12) / 1000;
const DEC8 = DEC1 + 7 * 86400;

const was = (n) => ({ bytes: n, disk: n, files: 1 });
/** /data now: photos grew by 200 MB, music shrank by 30 MB, fresh is new, old is gone. */
const ITEMS = [
  { n: 'notes.txt', s: 30 * MB },
  { n: 'photos', d: true, idx: 1, s: 300 * MB, files: 3, dirs: 0, done: true },
  { n: 'music', d: true, idx: 2, s: 20 * MB, files: 2, dirs: 0, done: true },
  { n: 'fresh', d: true, idx: 3, s: 80 * MB, files: 1, dirs: 0, done: true },
];
const TOTAL = ITEMS.reduce((a, it) => a + it.s, 0);
const PLAIN = { 0: childrenPage(0, '/data', ITEMS) };
const COMPARED = {
  0: childrenPage(0, '/data', [
    ITEMS[0],
    { ...ITEMS[1], was: was(100 * MB) },
    { ...ITEMS[2], was: was(50 * MB) },
    { ...ITEMS[3], new: true },
    { n: 'old', d: true, s: 0, disk: 0, gone: true, was: was(40 * MB) },
  ]),
};
const entry = (id, time, disk) => ({
  id,
  root: '/data',
  time,
  one_file_system: true,
  size_mode: 'disk',
  bytes: disk,
  disk,
  files: 7,
  dirs: 4,
});
const HISTORY = [entry(2, DEC8, TOTAL), entry(1, DEC1, TOTAL - 110 * MB)];
/** The newest entry of every folder kept: /data's, and one of a folder kept by the command-line tool. */
const LATEST = {
  entries: [
    { ...HISTORY[0], change: { bytes: 110 * MB, disk: 110 * MB, files: 0, dirs: 0 } },
    { ...entry(5, DEC1 + 3600, 4 * GB), root: '/srv/backup', change: null },
  ],
  stored: 3,
};

const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);

/** The fake native side of the history: set_compare swaps in the pages that carry the base's figures. */
function installHistory(page) {
  return page.evaluate(
    ([history, compared, plain, latest]) => {
      const f = window.__fake;
      f.handlers.set_history = (a) => ({ keep: a.keep ?? true, max: a.max ?? 10, available: true });
      f.handlers.scan_history = (a) => (a.path === undefined ? latest : a.path === '/data' ? history : []);
      f.handlers.forget_history = () => ({ forgotten: 2 });
      f.handlers.set_compare = (a) => {
        f.pages = a.base ? compared : plain;
        return a.base
          ? {
              epoch: a.epoch,
              base: { time: history[1].time, bytes: history[1].bytes, disk: history[1].disk, files: 7, dirs: 4 },
            }
          : { epoch: a.epoch, base: null };
      };
    },
    [HISTORY, COMPARED, PLAIN, LATEST],
  );
}

async function scannedAndKept(page) {
  await installHistory(page);
  await emit(page, 'scan_event', { t: 'start', epoch: 1, path: '/data' });
  await emit(page, 'scan_event', { t: 'done', epoch: 1, bytes: TOTAL, disk: TOTAL, dirs: 3, elapsed_ms: 1, files: 7 });
  await tick(page, 600);
  await emit(page, 'history_written', { id: 2, root: '/data' });
  await tick(page, 600);
}

/** The list's header and rows as text, cell by cell. */
const listText = (page) =>
  page.evaluate(() => ({
    head: [...document.querySelectorAll('#list .lp-colrow [role=columnheader]')].map((c) => c.textContent),
    rows: [...document.querySelectorAll('#list .lp-row')].map((r) => ({
      name: r.querySelector('.lp-text').textContent,
      change: r.querySelector('.lp-change')?.textContent ?? null,
      was: r.querySelector('.lp-was')?.textContent ?? null,
      size: r.querySelector('.lp-size')?.textContent ?? null,
      gone: r.classList.contains('gone'),
    })),
  }));

const kindOf = ([r, g, b]) =>
  r > g + 40 && r > b + 40 ? 'grew' : g > r + 30 && g > b ? 'shrank' : b > g + 30 && r > g + 20 ? 'new' : 'other';

test('compare: one click compares with the previous scan; change colours and legend, Change and Was by growth, a gone row; both themes photographed', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  const legends = {};
  for (const theme of ['dark', 'light']) {
    await withPage(
      fx,
      {
        fake: { drives: DRIVES, pages: PLAIN },
        storage: { quarrow_theme: theme },
        viewport: { width: 1200, height: 700 },
      },
      async (page) => {
        await scannedAndKept(page);
        assert.deepEqual((await named(page, 'set_history'))[0], { keep: true, max: 10 }, 'sent at start');
        const before = await mapTiles(page);
        assert.ok(before.photos && before['notes.txt'], Object.keys(before).join());
        assert.equal(await page.locator('#list .lp-change').count(), 0, 'no Change column before comparing');

        assert.ok((await page.getAttribute('#btn-compare', 'title')).includes('2026-12-01'), 'names the previous scan');
        await page.click('#btn-compare');
        await tick(page, 600);
        await tick(page, 600);
        assert.deepEqual((await named(page, 'set_compare')).at(-1), { epoch: 1, base: { history: 1 } });
        assert.ok((await page.textContent('#compare-what')).includes('2026-12-01'));

        const list = await listText(page);
        assert.deepEqual(list.head, ['Name', 'Change', 'Was', 'Size', 'Share', 'Files']);
        assert.deepEqual(
          list.rows.map((r) => [r.name, r.change, r.was]),
          [
            ['photos', '+200 MB', '100 MB'],
            ['fresh', '+80.0 MB', 'new'],
            ['notes.txt', '', ''],
            ['music', '\u221230.0 MB', '50.0 MB'],
            ['old', '\u221240.0 MB', '40.0 MB'],
          ],
          'sorted by growth; the file has no change; the gone folder last',
        );
        assert.deepEqual(
          list.rows.filter((r) => r.gone).map((r) => [r.name, r.size]),
          [['old', 'gone']],
        );

        const tiles = await mapTiles(page);
        assert.equal(kindOf(tiles.photos.rgb), 'grew', `photos ${tiles.photos.rgb}`);
        assert.equal(kindOf(tiles.music.rgb), 'shrank', `music ${tiles.music.rgb}`);
        assert.equal(kindOf(tiles.fresh.rgb), 'new', `fresh ${tiles.fresh.rgb}`);
        assert.deepEqual(tiles['notes.txt'].rgb, before['notes.txt'].rgb, 'a file keeps its colour');
        assert.ok(!tiles.old, 'a gone folder has no tile');
        assert.ok(tiles.photos.tip.includes('was 100 MB on 1 Dec, now 300 MB (+200 MB)'), tiles.photos.tip);
        assert.ok(tiles.fresh.tip.includes('new since 1 Dec: 80.0 MB'), tiles.fresh.tip);
        assert.ok(!/was|new since/.test(tiles['notes.txt'].tip), tiles['notes.txt'].tip);

        const legend = await page.evaluate(() =>
          [...document.querySelectorAll('#st-legend.compare .lg-item')].map((i) => [
            i.dataset.kind,
            i.textContent.replace(/^ · /, ''),
            getComputedStyle(i.querySelector('.lg')).backgroundColor,
          ]),
        );
        assert.deepEqual(
          legend.map((l) => l.slice(0, 2)),
          [
            ['grew', 'grew'],
            ['shrank', 'shrank'],
            ['new', 'new'],
            ['same', 'unchanged'],
          ],
        );
        legends[theme] = legend.map((l) => l[2]);
        await page.mouse.move(5, 5);
        await tick(page, 50);
        await page.screenshot({ path: path.join(ARTIFACTS, `compare-${theme}.png`) });

        // Back to the scan alone: the native side is told, the columns and colours go.
        await page.click('#compare-leave');
        await tick(page, 600);
        await tick(page, 600);
        assert.deepEqual((await named(page, 'set_compare')).at(-1), { epoch: 1, base: null });
        assert.equal(await page.locator('#list .lp-change').count(), 0);
        assert.equal(await page.locator('#compare-bar').count(), 0);
        assert.deepEqual((await mapTiles(page)).photos.rgb, before.photos.rgb, 'photos in its own colour again');
      },
    );
  }
  assert.ok(String(legends.dark) !== String(legends.light), `each theme has its own swatches: ${legends.dark}`);
});

test('compare: a new scan on screen ends the comparison; the chooser takes any earlier scan or a saved scan file', async (fx) => {
  await withPage(
    fx,
    { fake: { drives: DRIVES, pages: PLAIN }, viewport: { width: 1200, height: 700 } },
    async (page) => {
      await scannedAndKept(page);
      await page.click('#btn-compare-with');
      await tick(page, 100);
      const entries = await page.evaluate(() =>
        [...document.querySelectorAll('#dlg-compare .cmp-entry')].map((b) => [b.dataset.id, b.textContent]),
      );
      // The scan on screen (entry 2) is not offered as its own base.
      assert.deepEqual(
        entries.map((e) => e[0]),
        ['1'],
      );
      assert.ok(entries[0][1].includes('+110 MB since then'), entries[0][1]);
      await page.click('#cmp-file-dialog');
      await tick(page, 100);
      const asked = (await named(page, 'open_scan_dialog')).at(-1);
      assert.equal(asked.compare, 1, 'the dialog sets the base instead of opening the file');
      // The user cancelled the dialog (null): nothing changes.
      assert.equal(await page.locator('#compare-bar').count(), 0);
      await page.fill('#cmp-path', '/tmp/old scan.json');
      await page.click('.cmp-path button[type=submit]');
      await tick(page, 600);
      assert.deepEqual((await named(page, 'set_compare')).at(-1), { epoch: 1, base: { file: '/tmp/old scan.json' } });
      assert.equal(await page.locator('#dlg-compare').count(), 0, 'the chooser closes');
      assert.equal(await page.locator('#compare-bar').count(), 1);

      await emit(page, 'scan_event', { t: 'start', epoch: 2, path: '/data' });
      await tick(page, 600);
      assert.equal(await page.locator('#compare-bar').count(), 0, 'another scan: no base');
      assert.equal(await page.locator('#st-legend.compare').count(), 0);
    },
  );
});

test('compare: the history settings reach the native side and are kept; the welcome screen lists recent scans', async (fx) => {
  await withPage(
    fx,
    {
      fake: { drives: DRIVES, pages: PLAIN },
      storage: { quarrow_history_max: '4' },
    },
    async (page) => {
      await installHistory(page);
      // The page asked before the handlers were in; a scan kept since makes it ask again.
      await emit(page, 'history_written', { id: 2, root: '/data' });
      await tick(page, 100);
      assert.deepEqual((await named(page, 'set_history'))[0], { keep: true, max: 4 }, 'the kept number is sent');
      const recent = await page.evaluate(() =>
        [...document.querySelectorAll('#recent-scans .recent')].map((li) => [
          li.dataset.root,
          li.querySelector('.recent-change').textContent,
        ]),
      );
      assert.deepEqual(
        recent,
        [
          ['/data', '+110 MB since the scan before'],
          ['/srv/backup', 'first scan'],
        ],
        'every folder kept, none of them remembered by the page',
      );
      assert.deepEqual((await named(page, 'scan_history')).at(-1), { limit: 8 });
      await mkdir(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, 'compare-welcome.png') });

      await page.click('#recent-scans .recent-compare');
      await tick(page, 100);
      assert.deepEqual((await named(page, 'start_scan')).at(-1)?.path, '/data', 'Compare scans the folder again');

      await page.click('#btn-settings');
      await tick(page, 100);
      assert.equal(await page.textContent('#set-history-count'), '3 scans kept in all');
      await page.click('#set-history');
      await tick(page, 100);
      assert.deepEqual((await named(page, 'set_history')).at(-1), { keep: false, max: 4 });
      assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_history_keep')), 'off');
      await page.click('#set-history');
      await page.fill('#set-history-max', '25');
      await page.press('#set-history-max', 'Enter');
      await page.evaluate(() => document.getElementById('set-history-max').blur());
      await tick(page, 100);
      assert.deepEqual((await named(page, 'set_history')).at(-1), { keep: true, max: 25 });
      await page.click('#set-history-forget');
      await tick(page, 100);
      assert.equal((await named(page, 'forget_history')).length, 1);
      assert.ok((await page.textContent('#toasts')).includes('Forgot 2 kept scans'));
    },
  );
});
