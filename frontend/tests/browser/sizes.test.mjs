// The two sizes and what a scan could not count, in the main window as
// shipped with the scripted shell: the size shown chosen in the settings and
// followed by the map, the list, the tooltips and the status bar; mount
// points not entered, unreadable folders (their mark, their hatched sliver
// and their list), files with several names, and the Trash confirmation with
// what the move really gives back.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { FRONTEND, assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const ARTIFACTS = path.resolve(FRONTEND, '..', 'build', 'artifacts');
const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

/**
 * /data, 1,000,000 bytes on disk and 1,600,000 apparent: many small photos
 * (more on disk), a sparse image (less on disk), a folder that could not be
 * read, one that timed out, a USB disk mounted and not entered, two names of
 * one file, and a deep folder with an unreadable one three levels down.
 */
const DATA = {
  0: childrenPage(
    0,
    '/data',
    [
      { n: 'photos', d: true, idx: 1, s: 300000, disk: 600000, files: 20, dirs: 0, done: true },
      { n: 'vm.img', s: 1000000, disk: 100000 },
      { n: 'notes.txt', s: 200000, disk: 204800 },
      { n: 'locked', d: true, idx: 2, s: 4096, disk: 4096, files: 0, dirs: 0, denied: true, done: true },
      { n: 'slow', d: true, idx: 3, s: 0, disk: 0, files: 0, dirs: 0, timed_out: true, done: true },
      { n: 'usb', d: true, idx: 4, s: 0, disk: 0, files: 0, dirs: 0, done: true, mount: 'ext4' },
      { n: 'links', d: true, idx: 5, s: 104096, disk: 106496, files: 2, dirs: 0, done: true },
      { n: 'deep', d: true, idx: 6, s: 8192, disk: 8192, files: 0, dirs: 2, done: true },
    ],
    { s: 1600000, disk: 1000000, files: 25, dirs: 6 },
  ),
  5: childrenPage(
    5,
    '/data/links',
    [
      { n: 'a.bin', s: 100000, disk: 102400, nlink: 3, counted_at: '/data/links/a.bin' },
      { n: 'b.bin', s: 100000, disk: 102400, nlink: 3, counted_at: '/data/links/a.bin' },
    ],
    { s: 104096, disk: 106496 },
  ),
  6: childrenPage(6, '/data/deep', [{ n: 'x', d: true, idx: 8, s: 4096, disk: 4096, files: 0, dirs: 1, done: true }]),
  8: childrenPage(8, '/data/deep/x', [
    { n: 'secret', d: true, idx: 7, s: 0, disk: 0, files: 0, dirs: 0, timed_out: true, done: true },
  ]),
};

const UNREADABLE = {
  epoch: 1,
  items: [
    { idx: 2, path: '/data/locked', reason: 'denied' },
    { idx: 3, path: '/data/slow', reason: 'timed_out' },
    { idx: 7, path: '/data/deep/x/secret', reason: 'timed_out' },
  ],
  total: 4,
};

const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
const crumbs = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent));

/** Each row: name, size, share and the note in place of the share (null where a row has none of them). */
const rows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#list .lp-row')].map((r) => ({
      n: r.querySelector('.lp-text').textContent,
      s: r.querySelector('.lp-size')?.textContent ?? null,
      p: r.querySelector('.lp-pct')?.textContent ?? null,
      note: r.querySelector('.lp-note')?.textContent ?? null,
    })),
  );
const row = async (page, name) => (await rows(page)).find((r) => r.n === name);

async function scanned(page, epoch = 1, done = {}) {
  await emit(page, 'scan_event', { t: 'start', epoch, path: '/data' });
  await emit(page, 'scan_event', {
    t: 'done',
    epoch,
    bytes: 1600000,
    disk: 1000000,
    dirs: 6,
    files: 25,
    elapsed_ms: 1,
    unreadable: 4,
    mounts: 1,
    ...done,
  });
  await tick(page, 600);
}

/**
 * Every tile under a 4-pixel sweep of the canvas: the box of the sweep's
 * points inside it and its tooltip, by the name the tooltip gives.
 */
function mapTiles(page) {
  return page.evaluate(() => {
    const c = document.getElementById('treemap');
    const tip = document.getElementById('tooltip');
    const r = c.getBoundingClientRect();
    const found = {};
    for (let y = 2; y < r.height; y += 4) {
      for (let x = 2; x < r.width; x += 4) {
        c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        const name = tip.style.display === 'block' ? tip.querySelector('b')?.textContent : null;
        if (!name) continue;
        const f = (found[name] ??= { x0: x, y0: y, x1: x, y1: y, cx: r.left + x, cy: r.top + y, tip: tip.innerText });
        f.x1 = Math.max(f.x1, x);
        f.y1 = Math.max(f.y1, y);
      }
    }
    c.dispatchEvent(new MouseEvent('mouseleave'));
    for (const f of Object.values(found)) f.area = (f.x1 - f.x0 + 4) * (f.y1 - f.y0 + 4);
    return found;
  });
}

/** How many colours the canvas shows along the lowest swept row of a tile, below any label. */
function bottomColours(page, box) {
  return page.evaluate((b) => {
    const c = document.getElementById('treemap');
    const ctx = c.getContext('2d');
    const seen = new Set();
    // Two pixels in from the sweep's edges: clear of the tile's one-pixel ring.
    const y = b.y1 - 2 >= b.y0 ? b.y1 - 2 : b.y0;
    for (let x = b.x0 + 2; x <= b.x1 - 2; x++) seen.add(ctx.getImageData(x, y, 1, 1).data.slice(0, 3).join());
    return seen.size;
  }, box);
}

async function openSettings(page) {
  await page.click('#btn-settings');
  await page.waitForSelector('#settings');
}

async function closeSettings(page) {
  await page.click('#settings .ozk-winheader-close');
  await tick(page, 600);
}

test('sizes: the size shown is chosen in the settings; map, list, tooltip and status bar follow it, pages are asked for by it, and the choice is kept', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  const fake = { drives: DRIVES, pages: DATA, unreadable: UNREADABLE };
  await withPage(fx, { fake }, async (page) => {
    await scanned(page);
    const asked = (await named(page, 'list_children')).map((a) => a.by);
    assert.ok(asked.length > 0 && asked.every((by) => by === 'disk'), 'on disk by default: ' + asked);
    assert.equal(await text(page, '#st-sizes'), 'Sizes on disk');
    // Largest on disk first; the sparse image is small there.
    assert.deepEqual(
      (await rows(page)).map((r) => [r.n, r.s, r.p]),
      [
        ['photos', '586 KB', '60%'],
        ['notes.txt', '200 KB', '20%'],
        ['links', '104 KB', '11%'],
        ['vm.img', '97.7 KB', '10%'],
        ['deep', '8.0 KB', '0.8%'],
        ['locked', '4.0 KB', null],
        ['slow', '0 B', null],
        ['usb', null, null],
      ],
    );
    let tiles = await mapTiles(page);
    assert.ok(tiles['vm.img'].tip.includes('97.7 KB') && tiles['vm.img'].tip.includes('10.0% of scanned total'));
    const diskArea = tiles['vm.img'].area / tiles.photos.area;
    assert.ok(diskArea < 0.25, 'the sparse image is a small tile on disk: ' + diskArea);

    await openSettings(page);
    const seg = await page.evaluate(() =>
      [...document.querySelectorAll('#settings [data-sizes]')].map((b) => [
        b.textContent,
        b.getAttribute('aria-pressed'),
      ]),
    );
    assert.deepEqual(seg, [
      ['On disk', 'true'],
      ['Apparent', 'false'],
    ]);
    const fetched = (await named(page, 'list_children')).length;
    await page.click('#settings [data-sizes="bytes"]');
    assert.equal(await page.getAttribute('#settings [data-sizes="bytes"]', 'aria-pressed'), 'true');
    await closeSettings(page);

    assert.equal(await text(page, '#st-sizes'), 'Apparent sizes');
    assert.deepEqual(
      (await named(page, 'list_children')).slice(fetched).map((a) => [a.idx, a.by]),
      [[0, 'bytes']],
      'the page on screen is asked for again, folded by the apparent size',
    );
    assert.deepEqual(
      (await rows(page)).slice(0, 4).map((r) => [r.n, r.s, r.p]),
      [
        ['vm.img', '977 KB', '63%'],
        ['photos', '293 KB', '19%'],
        ['notes.txt', '195 KB', '13%'],
        ['links', '102 KB', '6.5%'],
      ],
    );
    tiles = await mapTiles(page);
    assert.ok(tiles['vm.img'].tip.includes('977 KB') && tiles['vm.img'].tip.includes('62.5% of scanned total'));
    assert.ok(
      tiles['vm.img'].area / tiles.photos.area > 2,
      'the sparse image is the largest tile by its apparent size',
    );

    // Selected entries and their status line are in the size shown too.
    await page.click('#list .lp-row[data-id="d1"]');
    assert.equal(await text(page, '#st-sel'), 'Selected: photos (293 KB)');
    assert.equal(await text(page, '#st-stats'), '/data/photos · 293 KB · 20 files');
    await openSettings(page);
    await page.click('#settings [data-sizes="disk"]');
    await closeSettings(page);
    assert.equal(await text(page, '#st-sel'), 'Selected: photos (586 KB)');
    assert.equal(await text(page, '#st-stats'), '/data/photos · 586 KB · 20 files');
    await openSettings(page);
    await page.click('#settings [data-sizes="bytes"]');
    await closeSettings(page);
    await page.screenshot({ path: path.join(ARTIFACTS, 'sizes-apparent.png') });
  });
  // The choice is the user's: a new window starts with it.
  await withPage(fx, { fake, storage: { quarrow_sizes: 'bytes' } }, async (page) => {
    await scanned(page);
    const asked = (await named(page, 'list_children')).map((a) => a.by);
    assert.ok(asked.length > 0 && asked.every((by) => by === 'bytes'), 'as chosen: ' + asked);
    assert.equal((await rows(page))[0].n, 'vm.img');
    assert.equal(await text(page, '#st-sizes'), 'Apparent sizes');
  });
});

test('sizes: "stay on one file system" is on by default and goes with every scan the page starts; a mount point is marked, says so and can be scanned', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await page.fill('#addr', '/data');
    await page.press('#addr', 'Enter');
    await scanned(page);
    assert.equal(await text(page, '#st-mounts'), '1 mount point not entered');

    const usb = await page.evaluate(() => {
      const r = document.querySelector('#list .lp-row[data-id="d4"]');
      return {
        tint: r.classList.contains('tint-mount'),
        icon: !!r.querySelector('svg.mount'),
        note: r.querySelector('.lp-note')?.textContent,
        label: r.getAttribute('aria-label'),
        figures: r.querySelectorAll('.lp-size, .lp-share, .lp-files').length,
      };
    });
    assert.deepEqual(usb, {
      tint: true,
      icon: true,
      note: 'Another file system is mounted here (ext4) — not counted',
      label: 'Folder usb. Another file system is mounted here (ext4) — not counted',
      figures: 0,
    });
    const tiles = await mapTiles(page);
    assert.ok(tiles.usb, 'the mount point has a sliver on the map: ' + Object.keys(tiles));
    assert.equal(
      tiles.usb.tip,
      'usb\n/data/usb\nAnother file system is mounted here (ext4) — not counted\nRight-click to scan it on its own',
    );

    // The menu offers to scan it, not to rescan it or move it to the Trash.
    await page.click('#list .lp-row[data-id="d4"]', { button: 'right' });
    const acts = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => [m.dataset.act, m.textContent]),
    );
    assert.deepEqual(acts, [
      ['open', 'Open location'],
      ['copy-path', 'Copy path'],
      ['copy-name', 'Copy name'],
      ['scan-mount', 'Scan this file system'],
    ]);
    await page.click('#ctxmenu .mi[data-act="scan-mount"]');
    await emit(page, 'scan_event', { t: 'start', epoch: 2, path: '/data/usb' });
    await emit(page, 'scan_event', { t: 'done', epoch: 2, bytes: 0, disk: 0, dirs: 0, files: 0, elapsed_ms: 1 });
    await tick(page, 600);
    assert.equal(await page.locator('#st-mounts').count(), 0, 'a scan without mount points below says nothing of them');

    // The row's own button, on a scan shown again; turned off, the next scan crosses into other file systems.
    await scanned(page, 3);
    await page.click('#btn-settings');
    assert.equal(await page.locator('#set-onefs').isChecked(), true);
    await page.click('#set-onefs');
    assert.equal(await page.locator('#set-onefs').isChecked(), false);
    await closeSettings(page);
    await page.click('#list .lp-row[data-id="d4"] .lp-act');
    assert.deepEqual(await named(page, 'start_scan'), [
      { path: '/data', one_file_system: true },
      { path: '/data/usb', one_file_system: true },
      { path: '/data/usb', one_file_system: false },
    ]);
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_one_fs')), 'off');
  });
});

test('sizes: unreadable folders carry a lock and the reason in the list and a hatched sliver on the map; the status line lists them and leads to each', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await withPage(fx, { fake: { drives: DRIVES, pages: DATA }, storage: { quarrow_theme: theme } }, async (page) => {
      await page.evaluate((list) => (window.__fake.handlers.list_unreadable = () => list), UNREADABLE);
      await scanned(page);
      await page.screenshot({ path: path.join(ARTIFACTS, `sizes-unreadable-${theme}.png`) });
      if (theme === 'light') return;

      assert.equal(await text(page, '#st-stats'), 'Scan complete');
      assert.equal(await text(page, '#st-unreadable'), '4 folders could not be read');
      const marks = await page.evaluate(() =>
        ['d2', 'd3'].map((id) => {
          const r = document.querySelector(`#list .lp-row[data-id="${id}"]`);
          return [
            r.classList.contains('tint-denied'),
            !!r.querySelector('svg.lock'),
            r.querySelector('.lp-note').textContent,
          ];
        }),
      );
      assert.deepEqual(marks, [
        [true, true, 'No permission to read'],
        [true, true, 'Read timed out'],
      ]);

      // Slivers of a bounded share: visible, hatched, and the measured entries keep their shares.
      const tiles = await mapTiles(page);
      for (const name of ['locked', 'slow', 'usb']) {
        assert.ok(tiles[name], name + ' has a tile: ' + Object.keys(tiles));
        assert.ok(tiles[name].area >= 100, `${name} is visible (${tiles[name].area} px²)`);
        assert.ok((await bottomColours(page, tiles[name])) >= 2, name + ' is hatched');
      }
      assert.equal(await bottomColours(page, tiles['notes.txt']), 1, 'a measured tile is plain');
      assert.ok(tiles.locked.tip.includes('No permission to read, not counted'), tiles.locked.tip);
      assert.ok(tiles.photos.tip.includes('60.0% of scanned total'));

      await page.click('#st-unreadable');
      await page.waitForSelector('dialog#dlg-unreadable[open] #ur-list');
      const listed = await page.evaluate(() => ({
        title: document.querySelector('#ur-title').textContent,
        items: [...document.querySelectorAll('#ur-list .ur-item')].map((b) => [
          b.querySelector('.ur-path').textContent,
          b.querySelector('.ur-why').textContent,
        ]),
        more: document.querySelector('#dlg-unreadable .ur-note')?.textContent,
        focus: document.activeElement?.className,
      }));
      assert.deepEqual(listed, {
        title: 'Folders that could not be read',
        items: [
          ['/data/locked', 'No permission to read'],
          ['/data/slow', 'Read timed out'],
          ['/data/deep/x/secret', 'Read timed out'],
        ],
        more: 'and 1 more',
        focus: 'ur-item',
      });
      assert.deepEqual(await named(page, 'list_unreadable'), [{ epoch: 1 }]);
      await page.screenshot({ path: path.join(ARTIFACTS, 'sizes-unreadable-list.png') });

      // Three levels down: the folders above it open, and it is selected where it lies.
      await page.click('#ur-list .ur-item[data-idx="7"]');
      await tick(page, 600);
      assert.equal(await page.locator('#dlg-unreadable').count(), 0);
      assert.deepEqual(await crumbs(page), ['/data', 'deep', 'x']);
      assert.equal(await text(page, '#list .lp-row[aria-selected="true"] .lp-text'), 'secret');
      assert.equal(await text(page, '#st-sel'), 'Selected: secret (0 B)');
      // Back to one in the root: the open folders close.
      await page.click('#st-unreadable');
      await page.waitForSelector('#ur-list');
      await page.click('#ur-list .ur-item[data-idx="2"]');
      await tick(page, 600);
      assert.deepEqual(await crumbs(page), ['/data']);
      assert.equal(await text(page, '#list .lp-row[aria-selected="true"] .lp-text'), 'locked');
      // The list is about the scan on screen: another scan takes it away, and its own count.
      await page.click('#st-unreadable');
      await page.waitForSelector('#ur-list');
      await emit(page, 'scan_event', { t: 'start', epoch: 2, path: '/data' });
      assert.equal(await page.locator('#dlg-unreadable').count(), 0);
      assert.equal(await page.locator('#st-unreadable').count(), 0);
    });
  }
});

test('sizes: a file with several names says where its space is counted, and one counted elsewhere takes no area', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.dblclick('#list .lp-row[data-id="d5"]');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'links']);
    assert.deepEqual(await rows(page), [
      { n: 'a.bin', s: '100 KB', p: null, note: '3 names — its space is counted once, here' },
      { n: 'b.bin', s: '100 KB', p: null, note: '3 names — its space is counted once, under /data/links/a.bin' },
    ]);
    const tiles = await mapTiles(page);
    assert.ok(!tiles['b.bin'], 'no second area for the same data: ' + Object.keys(tiles));
    assert.equal(
      tiles['a.bin'].tip,
      'a.bin\n/data/links/a.bin\n100 KB · 1 file\n3 names — its space is counted once, here\n10.2% of scanned total\nSelect it, then press Enter to open in the file manager',
    );
    // The folder's band holds its figure: the one tile and nothing for the other name.
    const band = await page.evaluate(() => document.querySelector('#breadcrumb .crumb.current')?.title);
    assert.equal(band, 'links · 104 KB');
  });
});

test('sizes: the Trash confirmation shows what emptying the Trash gives back, warns of data other names keep, says "up to" on copy-on-write; a refused preview moves nothing', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.evaluate(() => {
      const f = window.__fake;
      f.handlers.trash_preview = (a) =>
        ({
          '/data/links': { bytes: 104096, disk: 106496, files: 2, dirs: 1, frees: 4096, outside_names: 12, cow: false },
          '/data/photos': {
            bytes: 300000,
            disk: 600000,
            files: 20,
            dirs: 1,
            frees: 600000,
            outside_names: 0,
            cow: true,
          },
          '/data/vm.img': { bytes: 1000000, disk: 100000, files: 1, dirs: 0, frees: 0, outside_names: 1, cow: false },
        })[a.path] ?? Promise.reject('不能移到回收站: 已不存在: ' + a.path);
      f.handlers.trash_entry = () => ({ bytes: 104096, disk: 106496, files: 2, dirs: 1, frees: 4096 });
    });
    const dialog = () =>
      page.evaluate(() => ({
        rows: [...document.querySelectorAll('#trash-entry dd')].map((d) => d.textContent),
        warning: document.querySelector('.trash-shared')?.textContent ?? null,
        confirm: document.getElementById('trash-confirm').disabled,
      }));
    const ask = async (id) => {
      await page.click(`#list .lp-row[data-id="${id}"]`);
      await page.keyboard.press('Delete');
      await tick(page, 20);
    };

    await ask('d5');
    assert.deepEqual(await dialog(), {
      rows: ['links', '/data/links', '104 KB · 2 files', '4.0 KB'],
      warning: '12 files have other names outside this folder; 100 KB stays on disk',
      confirm: false,
    });
    await page.screenshot({ path: path.join(ARTIFACTS, 'sizes-trash-shared.png') });
    await page.keyboard.press('Escape');
    await tick(page, 20);

    await ask('d1');
    assert.deepEqual(await dialog(), {
      rows: ['photos', '/data/photos', '586 KB · 20 files', 'up to 586 KB'],
      warning: null,
      confirm: false,
    });
    await page.keyboard.press('Escape');
    await tick(page, 20);

    await ask('d0:f:vm.img');
    assert.deepEqual((await dialog()).warning, 'This file has other names elsewhere; 97.7 KB stays on disk');
    await page.keyboard.press('Escape');
    await tick(page, 20);

    // Refused before anything moves: told as a refused move is, and no dialog stays.
    await ask('d0:f:notes.txt');
    assert.equal(await page.locator('#dlg-trash').count(), 0);
    assert.equal(
      await text(page, '#toasts .toast.err:last-child'),
      'Could not move notes.txt to the Trash: it no longer exists on disk',
    );
    assert.deepEqual(
      (await named(page, 'trash_preview')).map((a) => a.path),
      ['/data/links', '/data/photos', '/data/vm.img', '/data/notes.txt'],
    );
    assert.equal((await named(page, 'trash_entry')).length, 0, 'nothing moved');

    // Confirmed: the status bar says it was moved, not freed, in the size shown.
    await ask('d5');
    await page.click('#trash-confirm');
    await tick(page, 20);
    assert.equal(
      await text(page, '#st-freed'),
      'Moved to Trash since the scan: 104 KB (freed when the Trash is emptied)',
    );
    await openSettings(page);
    await page.click('#settings [data-sizes="bytes"]');
    await closeSettings(page);
    assert.equal(
      await text(page, '#st-freed'),
      'Moved to Trash since the scan: 102 KB (freed when the Trash is emptied)',
    );
    assert.ok(!(await page.evaluate(() => document.getElementById('status').textContent.includes('Freed'))));
  });
});

test('sizes: after a move to the Trash the root, the open folders and the selected entry show the figures of the pages fetched after it', async (fx) => {
  // a.bin is counted in links; moving it away moves the count to b.bin's
  // folder, which the native side's fresh pages show and the answer does not.
  const pages = {
    0: childrenPage(
      0,
      '/data',
      [
        { n: 'links', d: true, idx: 5, s: 104096, disk: 106496, files: 2, dirs: 0, done: true },
        { n: 'other', d: true, idx: 9, s: 4096, disk: 4096, files: 1, dirs: 0, done: true },
      ],
      { s: 112288, disk: 114688 },
    ),
    5: DATA[5],
    9: childrenPage(
      9,
      '/data/other',
      [{ n: 'c.bin', s: 100000, disk: 102400, nlink: 2, counted_at: '/data/links/a.bin' }],
      {
        s: 4096,
        disk: 4096,
      },
    ),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages } }, async (page) => {
    await emit(page, 'scan_event', { t: 'start', epoch: 1, path: '/data' });
    await emit(page, 'scan_event', {
      t: 'done',
      epoch: 1,
      bytes: 112288,
      disk: 114688,
      dirs: 2,
      files: 3,
      elapsed_ms: 1,
    });
    await tick(page, 600);
    // other/ was looked into once: its listing is kept, closed.
    await page.dblclick('#list .lp-row[data-id="d9"]');
    await tick(page, 600);
    await page.keyboard.press('Backspace');
    await tick(page, 600);
    assert.equal(await text(page, '#st-sel'), 'Selected: other (4.0 KB)');
    await page.evaluate(() => {
      const f = window.__fake;
      f.handlers.trash_preview = () => ({
        bytes: 100000,
        disk: 102400,
        files: 1,
        dirs: 0,
        frees: 0,
        outside_names: 1,
        cow: false,
      });
      // The native side: a.bin and b.bin leave with links/, the count moves to other/c.bin.
      f.handlers.trash_entry = () => {
        f.pages = {
          ...f.pages,
          0: { ...f.pages[0], s: 104096, disk: 106496, items: [{ ...f.pages[0].items[1], s: 104096, disk: 106496 }] },
          9: {
            ...f.pages[9],
            s: 104096,
            disk: 106496,
            items: [{ ...f.pages[9].items[0], counted_at: '/data/other/c.bin' }],
          },
        };
        return { bytes: 104096, disk: 106496, files: 2, dirs: 1, frees: 4096 };
      };
    });
    // From the map's menu, so that the selection stays on other/.
    const tiles = await mapTiles(page);
    await page.mouse.click(tiles.links.cx, tiles.links.cy, { button: 'right' });
    await page.click('#ctxmenu .mi[data-act="trash"]');
    await tick(page, 20);
    await page.click('#trash-confirm');
    await tick(page, 20);
    await emit(page, 'tree_changed', { epoch: 1, path: '/data/links' });
    await tick(page, 600);
    assert.deepEqual(
      (await rows(page)).map((r) => [r.n, r.s, r.p]),
      [['other', '104 KB', '100%']],
    );
    assert.equal(await text(page, '#st-sel'), 'Selected: other (104 KB)');
    const after = await mapTiles(page);
    assert.ok(
      after.other.tip.includes('104 KB') && after.other.tip.includes('100.0% of scanned total'),
      after.other.tip,
    );
    // A listing kept from before the move is asked for again when it is opened next.
    const fetched = (await named(page, 'list_children')).length;
    await page.dblclick('#list .lp-row[data-id="d9"]');
    await tick(page, 600);
    assert.deepEqual(
      (await named(page, 'list_children')).slice(fetched).map((a) => a.idx),
      [9],
    );
    assert.deepEqual(await rows(page), [
      { n: 'c.bin', s: '100 KB', p: null, note: '2 names — its space is counted once, here' },
    ]);
  });
});

test('sizes: the status bar names the selected entry as the latest page shows it, or not at all once no page lists it', async (fx) => {
  // small.txt stands alone on disk (a block each) and is folded into the
  // other files by its apparent size; the folded row is selected afterwards.
  const lone = childrenPage(
    0,
    '/data',
    [
      { n: 'big.bin', s: 900000, disk: 900000 },
      { n: 'small.txt', s: 10, disk: 4096 },
    ],
    { s: 900010, disk: 904096 },
  );
  const folded = (n) =>
    childrenPage(
      0,
      '/data',
      [
        { n: 'big.bin', s: 900000, disk: 900000 },
        { n: '__more__', s: 10 * n, disk: 4096 * n, files: n },
      ],
      { s: 900000 + 10 * n, disk: 900000 + 4096 * n },
    );
  await withPage(fx, { fake: { drives: DRIVES, pages: { 0: lone } } }, async (page) => {
    await scanned(page, 1, { unreadable: 0, mounts: 0 });
    await page.click('#list .lp-row[data-id="d0:f:small.txt"]');
    assert.equal(await text(page, '#st-sel'), 'Selected: small.txt (4.0 KB)');

    await page.evaluate((p) => (window.__fake.pages = { 0: p }), folded(1));
    await openSettings(page);
    await page.click('#settings [data-sizes="bytes"]');
    await closeSettings(page);
    assert.deepEqual(
      (await rows(page)).map((r) => r.n),
      ['big.bin', '1 more files'],
    );
    assert.equal(await text(page, '#st-sel'), null, 'no tile names small.txt any more');

    await page.click('#list .lp-row[data-id="d0:f:__more__"]');
    assert.equal(await text(page, '#st-sel'), 'Selected: 1 more files (10 B)');
    await page.evaluate((p) => (window.__fake.pages = { 0: p }), folded(3));
    await openSettings(page);
    await page.click('#settings [data-sizes="disk"]');
    await closeSettings(page);
    assert.equal(await text(page, '#st-sel'), 'Selected: 3 more files (12.0 KB)');
  });
});
