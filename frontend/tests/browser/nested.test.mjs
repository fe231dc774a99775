// The nested overview in the main window, with the scripted shell standing in
// for the native side: one list_subtree answer draws folders inside folders;
// a nested tile is hovered, opened in place, offered in its context menu and
// moved to the Trash like any other; "One level" turns it off and is
// remembered.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { mapTiles } from './map.mjs';
import { tick, withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

const row = (idx, parent, n, s, own, extra = {}) => ({
  idx,
  parent,
  n,
  s,
  disk: s,
  files: 1,
  dirs: 0,
  own_s: own,
  own_disk: own,
  flags: 0,
  ...extra,
});

/** /data: photos holds 2024, which holds trip; music is files only. */
const PAGES = {
  0: childrenPage(0, '/data', [
    { n: 'notes.txt', s: 1000 },
    { n: 'photos', d: true, idx: 1, s: 50000, files: 3, dirs: 2, done: true },
    { n: 'a.log', s: 500 },
    { n: 'music', d: true, idx: 2, s: 20000, files: 2, dirs: 0, done: true },
  ]),
  1: childrenPage(1, '/data/photos', [
    { n: '2024', d: true, idx: 4, s: 48000, files: 2, dirs: 1, done: true },
    { n: 'cover.jpg', s: 2000 },
  ]),
  4: childrenPage(4, '/data/photos/2024', [
    { n: 'trip', d: true, idx: 5, s: 40000, files: 1, dirs: 0, done: true },
    { n: 'a.jpg', s: 8000 },
  ]),
};
const SUBTREE = {
  0: {
    epoch: 0,
    idx: 0,
    items: [
      row(0, null, '/data', 71500, 1500),
      row(1, 0, 'photos', 50000, 2000),
      row(4, 1, '2024', 48000, 8000),
      row(5, 4, 'trip', 40000, 40000),
      row(2, 0, 'music', 20000, 20000),
    ],
    left_out: 0,
  },
};

const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);

async function scanned(page) {
  await emit(page, 'scan_event', { t: 'start', epoch: 1, path: '/data' });
  await emit(page, 'scan_event', { t: 'done', epoch: 1, bytes: 71500, dirs: 4, elapsed_ms: 1, files: 6 });
  await tick(page, 600);
  await tick(page, 600);
}

test('nested: one list_subtree answer draws folders inside folders; a nested tile hovers, opens its menu, goes to the Trash', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES, subtrees: SUBTREE } }, async (page) => {
    await scanned(page);
    const region = await page.evaluate(() => {
      const w = document.getElementById('canvas-wrap');
      return { w: w.clientWidth, h: w.clientHeight };
    });
    const asked = await named(page, 'list_subtree');
    assert.ok(asked.length >= 1, 'asked for the subtree');
    assert.deepEqual(asked.at(-1), {
      epoch: 1,
      idx: 0,
      // A folder under 4 × 4 px of the region could never show: not asked for.
      min_bytes: Math.floor((71500 * 16) / (region.w * region.h)),
      max_nodes: 20000,
      by: 'disk',
    });

    const tiles = await mapTiles(page, 6);
    for (const name of ['photos', '2024', 'trip', 'music', 'files', 'notes.txt'])
      assert.ok(tiles[name], `${name} on the map: ${Object.keys(tiles)}`);
    assert.ok(tiles.trip.tip.includes('/data/photos/2024/trip'), tiles.trip.tip);
    assert.ok(tiles.trip.tip.includes('55.9% of scanned total'), tiles.trip.tip);
    // Each level is drawn in its own shade over the folder it is in.
    const rgb = (name) => String(tiles[name].rgb);
    assert.ok(rgb('trip') !== rgb('2024'), `trip is drawn apart from 2024: ${rgb('trip')}`);
    assert.ok(rgb('2024') !== rgb('photos'), `2024 is drawn apart from photos: ${rgb('2024')}`);
    // Only the folders were asked for: the files come with a folder's page when it opens.
    assert.deepEqual(
      (await named(page, 'list_children')).map((a) => a.idx),
      [0, 0],
    );

    // The nested folder's menu is the usual one, and it goes to the Trash like any other.
    await page.evaluate(() => {
      const f = window.__fake;
      const figures = { bytes: 40000, disk: 40000, files: 1, dirs: 1, frees: 40000 };
      f.handlers.trash_preview = () => ({ ...figures, outside_names: 0, cow: false });
      f.handlers.trash_entry = () => figures;
    });
    await page.mouse.click(tiles.trip.x, tiles.trip.y, { button: 'right' });
    const acts = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.deepEqual(acts, ['open', 'copy-path', 'copy-name', 'rescan', 'trash']);
    await page.click('#ctxmenu .mi[data-act="trash"]');
    await tick(page, 20);
    const rows = await page.evaluate(() => [...document.querySelectorAll('#trash-entry dd')].map((d) => d.textContent));
    assert.deepEqual(rows.slice(0, 2), ['trip', '/data/photos/2024/trip']);
    await page.click('#trash-confirm');
    await tick(page, 600);
    assert.deepEqual(await named(page, 'trash_entry'), [{ epoch: 1, path: '/data/photos/2024/trip' }]);
    const after = await mapTiles(page, 6);
    assert.ok(!after.trip, 'the nested tile is gone at once');
    assert.ok(after['2024'], '2024 stays');

    // The files slice is no entry on disk: nothing to move.
    await page.mouse.click(after.files.x, after.files.y, { button: 'right' });
    const sliceActs = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.ok(!sliceActs.includes('trash'), String(sliceActs));
  });
});

test('nested: a click on a nested folder opens it and the folders above it in place, each with its own page', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES, subtrees: SUBTREE } }, async (page) => {
    await scanned(page);
    const tiles = await mapTiles(page, 6);
    await page.mouse.click(tiles['2024'].x, tiles['2024'].y);
    await tick(page, 600);
    assert.deepEqual(
      (await named(page, 'list_children')).slice(2).map((a) => a.idx),
      [1, 4],
    );
    const crumbs = await page.evaluate(() => [...document.querySelectorAll('.crumb')].map((c) => c.dataset.id));
    assert.deepEqual(crumbs, ['d0', 'd1', 'd4']);
    // Inside the open folder its files are its own, one by one, from its page.
    const open = await mapTiles(page, 6);
    assert.ok(open['a.jpg'] && open['cover.jpg'], Object.keys(open).join(','));
  });
});

test('nested: "One level" turns the nesting off at once and is remembered', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES, subtrees: SUBTREE } }, async (page) => {
    await scanned(page);
    assert.equal(await page.getAttribute('#btn-onelevel', 'aria-pressed'), 'false');
    assert.ok((await mapTiles(page, 6)).trip);
    await page.click('#btn-onelevel');
    assert.equal(await page.getAttribute('#btn-onelevel', 'aria-pressed'), 'true');
    const flat = await mapTiles(page, 6);
    assert.ok(flat.photos && !flat.trip && !flat['2024'], Object.keys(flat).join(','));
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_nested')), 'one-level');
  });
  await withPage(
    fx,
    { fake: { drives: DRIVES, pages: PAGES, subtrees: SUBTREE }, storage: { quarrow_nested: 'one-level' } },
    async (page) => {
      await scanned(page);
      assert.equal(await page.getAttribute('#btn-onelevel', 'aria-pressed'), 'true');
      assert.equal((await named(page, 'list_subtree')).length, 0, 'one level asks for no subtree');
      await page.click('#btn-onelevel');
      await tick(page, 20);
      assert.equal((await named(page, 'list_subtree')).length, 1, 'turned on, it asks at once');
      await tick(page, 600);
      assert.ok((await mapTiles(page, 6)).trip);
    },
  );
});
