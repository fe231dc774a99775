// The sorted list beside the treemap and the keyboard on both, in the main
// window as shipped (dist assets) with the scripted shell and a paused clock.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { FRONTEND, assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const ARTIFACTS = path.resolve(FRONTEND, '..', 'build', 'artifacts');
const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
const crumbs = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent));

/** The rows in the document: place, id, name, selected, hovered. */
const rows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#list .lp-row')].map((r) => ({
      i: Number(r.getAttribute('aria-rowindex')),
      id: r.dataset.id,
      name: r.querySelector('.lp-text').textContent,
      sel: r.getAttribute('aria-selected') === 'true',
      hover: r.classList.contains('hover'),
    })),
  );
const names = async (page) => (await rows(page)).map((r) => r.name);
const selectedName = async (page) => (await rows(page)).find((r) => r.sel)?.name ?? null;
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || null);

/** /data: two folders, two files and a cache folder (a cleanup tint), and the folders' own pages. */
const DATA = {
  0: childrenPage(0, '/data', [
    { n: 'notes.txt', s: 1000 },
    { n: 'photos', d: true, idx: 1, s: 5000, files: 3, dirs: 0, done: true },
    { n: 'a.log', s: 500 },
    { n: 'music', d: true, idx: 2, s: 3000, files: 2, dirs: 0, done: true },
    { n: 'cache', d: true, idx: 3, s: 200, files: 1, dirs: 0, done: true },
  ]),
  1: childrenPage(1, '/data/photos', [
    { n: 'img2.jpg', s: 1500 },
    { n: 'img1.jpg', s: 3000 },
    { n: 'img3.jpg', s: 500 },
  ]),
  2: childrenPage(2, '/data/music', [
    { n: 'b.ogg', s: 1000 },
    { n: 'a.ogg', s: 2000 },
  ]),
  3: childrenPage(3, '/data/cache', [{ n: 'blob', s: 200 }]),
};

/**
 * The page outside the shell (preview), where the treemap is reachable as
 * window.__rd, with the /data tree put into its store by hand.
 */
async function withPreview(fx, fn) {
  await withPage(fx, { ready: () => !!window.__rd && window.__rd.items.length > 0 }, async (page) => {
    await page.evaluate((pages) => {
      window.__store.reset('/data');
      for (const p of Object.values(pages)) window.__store.attach(p);
      window.__rd.dataChanged();
    }, DATA);
    await tick(page, 600);
    await fn(page);
  });
}

async function scanned(page, pages = DATA) {
  await emit(page, { t: 'start', epoch: 1, path: pages[0].path });
  await emit(page, { t: 'done', epoch: 1, bytes: pages[0].s, dirs: 3, elapsed_ms: 1, files: 7 });
  await tick(page, 600);
}

test('list: 50,000 entries render a window of rows that follows the scroll; every row tells its place, name and size', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES }, viewport: { width: 1200, height: 800 } }, async (page) => {
    await page.evaluate(() => {
      const items = Array.from({ length: 50000 }, (_, i) => ({
        n: 'file-' + i + '.bin',
        d: false,
        s: 1000 + ((i * 7919) % 50000),
      }));
      const s = items.reduce((a, it) => a + it.s, 0);
      window.__fake.pages = {
        0: {
          epoch: 0,
          idx: 0,
          path: '/big',
          s,
          files: 50000,
          dirs: 0,
          done: true,
          denied: false,
          timed_out: false,
          items,
          files_total: 50000,
        },
      };
    });
    await scanned(page, { 0: { path: '/big', s: 1 } });
    const grid = await page.evaluate(() => {
      const g = document.getElementById('list');
      return {
        role: g.getAttribute('role'),
        count: g.getAttribute('aria-rowcount'),
        label: g.getAttribute('aria-label'),
      };
    });
    assert.deepEqual(grid, { role: 'grid', count: '50001', label: 'Entries of /big, largest first' });
    const first = await rows(page);
    assert.ok(first.length > 10 && first.length < 80, `a window of rows, not all: ${first.length}`);
    assert.equal(first[0].i, 2, 'the header row is row 1');
    const label = await page.getAttribute('#lp-row-0', 'aria-label');
    assert.ok(/^file-\d+\.bin, 49\.8 KB, 0\.0% of this folder$/.test(label), label);
    const sizes = await page.evaluate(() =>
      [...document.querySelectorAll('#list .lp-size')].slice(1).map((c) => c.textContent),
    );
    assert.equal(sizes[0], '49.8 KB', 'largest first');

    // Scroll to the middle: the rows there are rendered, the ones at the top are gone.
    await page.evaluate(() => {
      const sc = document.querySelector('.lp-scroll');
      sc.scrollTop = 25000 * 24;
      sc.dispatchEvent(new Event('scroll'));
    });
    await page.waitForFunction(() => document.querySelector('#list .lp-row[aria-rowindex="25002"]'), null, {
      timeout: 5000,
    });
    const middle = await rows(page);
    assert.ok(middle.length < 80, `still a window: ${middle.length}`);
    assert.ok(!middle.some((r) => r.i === 2), 'the first row left the document');

    // End selects and shows the last row; the grid points the screen reader at it.
    await page.focus('#list');
    await page.keyboard.press('End');
    const end = await page.evaluate(() => {
      const g = document.getElementById('list');
      const active = document.getElementById(g.getAttribute('aria-activedescendant'));
      return { active: active?.getAttribute('aria-rowindex'), selected: active?.getAttribute('aria-selected') };
    });
    assert.deepEqual(end, { active: '50001', selected: 'true' });
    await page.keyboard.press('Home');
    assert.equal((await rows(page))[0].sel, true, 'Home: back at the top, first row selected');
  });
});

test('list: keys select, Enter opens a folder, Backspace goes up, the menu key opens the menu; Back and Forward keep list and breadcrumb together', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    assert.deepEqual(await names(page), ['photos', 'music', 'notes.txt', 'a.log', 'cache']);
    assert.equal(await page.textContent('.lp-count'), '5 entries');
    assert.ok(
      await page.evaluate(() => document.querySelector('.lp-row[data-id="d3"]').classList.contains('tint-green')),
      'cache is tinted',
    );

    await page.focus('#list');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), 'photos', 'a first arrow selects the first row');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), 'notes.txt');
    assert.equal(await page.textContent('#st-stats'), '/data/notes.txt · 1000 B · 1 file');
    await page.keyboard.press('End');
    assert.equal(await selectedName(page), 'cache');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selectedName(page), 'a.log');
    await page.keyboard.press('Home');
    assert.equal(await selectedName(page), 'photos');

    // Enter on a file shows it in the file manager, once.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.deepEqual(await named(page, 'open_explorer'), [{ path: '/data/notes.txt' }]);

    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    await tick(page, 20);
    assert.deepEqual(await crumbs(page), ['/data', 'photos']);
    assert.equal(await page.textContent('.lp-title'), 'photos');
    assert.deepEqual(await names(page), ['img1.jpg', 'img2.jpg', 'img3.jpg']);
    assert.equal(await selectedName(page), 'img1.jpg', 'the opened folder largest entry is selected');

    await page.keyboard.press('Backspace');
    assert.deepEqual(await crumbs(page), ['/data']);
    assert.equal(await selectedName(page), 'photos', 'back up, on the folder just left');

    // Back undoes the Backspace, Forward redoes it; list and breadcrumb agree each time.
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/data', 'photos']);
    assert.equal(await page.textContent('.lp-title'), 'photos');
    assert.deepEqual(await names(page), ['img1.jpg', 'img2.jpg', 'img3.jpg']);
    await page.click('#btn-fwd');
    assert.deepEqual(await crumbs(page), ['/data']);
    assert.deepEqual(await names(page), ['photos', 'music', 'notes.txt', 'a.log', 'cache']);

    // Double click opens a folder too.
    await page.dblclick('#list .lp-row[data-id="d2"]');
    await tick(page, 20);
    assert.deepEqual(await crumbs(page), ['/data', 'music']);
    assert.deepEqual(await names(page), ['a.ogg', 'b.ogg']);

    // The context-menu key: the menu of the selected row, beside it, keys inside it, Escape back to the list.
    await page.focus('#list');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ContextMenu');
    const menu = await page.evaluate(() => {
      const m = document.getElementById('ctxmenu');
      return {
        inPanel: !!m?.closest('#listpanel'),
        name: m?.querySelector('.mi.disabled')?.textContent,
        focus: document.activeElement?.dataset?.act,
      };
    });
    assert.deepEqual(menu, { inPanel: true, name: 'b.ogg · 1000 B', focus: 'open' });
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset?.act), 'copy-path');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#ctxmenu').count(), 0);
    assert.equal(await focused(page), 'list', 'the focus is back in the list');
    assert.ok(
      (await page.locator('#settings').count()) === 0 && (await crumbs(page)).length === 2,
      'Escape did nothing else',
    );
    await page.keyboard.press('Shift+F10');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset?.act), 'open', 'Shift+F10 too');
    await page.keyboard.press('Enter');
    assert.deepEqual((await named(page, 'open_explorer')).at(-1), { path: '/data/music/b.ogg' });
    assert.equal(await page.locator('#ctxmenu').count(), 0);
  });
});

test('list: a live scan refreshes the list with the map, the selection staying on its entry', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/data' });
    await tick(page, 600);
    assert.deepEqual(await names(page), ['photos', 'music', 'notes.txt', 'a.log', 'cache']);
    await page.click('#list .lp-row[data-id="d0:f:a.log"]');
    // While the scan runs, refreshed pages reorder the list with the map.
    await page.evaluate(() => {
      const p = window.__fake.pages[0];
      window.__fake.pages = {
        ...window.__fake.pages,
        0: { ...p, items: p.items.map((it) => (it.n === 'cache' ? { ...it, s: 9000 } : it)) },
      };
    });
    await tick(page, 2000);
    await tick(page, 600);
    assert.deepEqual(await names(page), ['cache', 'photos', 'music', 'notes.txt', 'a.log']);
    assert.equal(await selectedName(page), 'a.log', 'the selection stays on its entry');
  });
});

test('list and map: one hover and one selection, both ways; the filter applies to both', async (fx) => {
  await withPreview(fx, async (page) => {
    const box = await page.locator('#treemap').boundingBox();
    const tileCentre = (id) =>
      page.evaluate((id) => {
        const t = window.__rd.itemById(id);
        const s = window.__rd.toScreen(t.rect);
        return { x: s.x + s.w / 2, y: s.y + s.h / 2 };
      }, id);

    // Map to list.
    const notes = await tileCentre('d0:f:notes.txt');
    await page.mouse.move(box.x + notes.x, box.y + notes.y);
    assert.deepEqual(
      (await rows(page)).filter((r) => r.hover).map((r) => r.name),
      ['notes.txt'],
    );
    await page.mouse.click(box.x + notes.x, box.y + notes.y);
    assert.equal(await selectedName(page), 'notes.txt');

    // List to map.
    await page.hover('#list .lp-row[data-id="d2"]');
    assert.equal(await page.evaluate(() => window.__rd.hoverId), 'd2');
    await page.click('#list .lp-row[data-id="d0:f:a.log"]');
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd0:f:a.log');
    assert.equal(await page.textContent('#st-sel'), 'Selected: a.log (500 B)');
    // The map draws the selected tile's ring.
    const ring = await page.evaluate(() => {
      const t = window.__rd.itemById('d0:f:a.log');
      const s = window.__rd.toScreen(t.rect);
      return [...window.__rd.ctx.getImageData(Math.floor(s.x + 0.5), Math.floor(s.y + s.h / 2), 1, 1).data.slice(0, 3)];
    });
    assert.deepEqual(ring, [255, 215, 0]);
    await page.mouse.move(box.x + box.width + 5, box.y - 20);
    assert.equal(await page.evaluate(() => window.__rd.hoverId), null, 'leaving the list leaves no hover');

    // A right click on a row opens its menu in the panel.
    await page.click('#list .lp-row[data-id="d2"]', { button: 'right' });
    assert.equal(
      await page.evaluate(() => document.querySelector('#listpanel #ctxmenu .mi.disabled')?.textContent),
      'music · 2.9 KB',
    );
    await page.click('.lp-head');
    assert.equal(await page.locator('#ctxmenu').count(), 0);

    // The filter: the list shows what the map shows, once the map has it.
    await page.fill('#filter', 'o');
    await tick(page, 250);
    await tick(page, 600);
    assert.deepEqual(await names(page), ['photos', 'notes.txt', 'a.log']);
    assert.deepEqual(
      await page.evaluate(() => window.__rd.items.map((t) => t.item.name).sort()),
      ['a.log', 'notes.txt', 'photos'],
      'the map shows the same entries',
    );
    await page.focus('#filter');
    await page.keyboard.press('Escape');
    await tick(page, 600);
    assert.equal((await names(page)).length, 5);
  });
});

test('map keys: arrows move to the neighbouring tile, Enter and Backspace open and close, the menu key opens the menu at the tile', async (fx) => {
  await withPreview(fx, async (page) => {
    // Tab into the canvas: a keyboard focus, so its ring shows.
    await page.focus('#filter');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'treemap');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('treemap')).outlineStyle), 'solid');

    const rect = (id) => page.evaluate((id) => ({ ...window.__rd.itemById(id).rect }), id);
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd1', 'the first key selects the largest tile');
    assert.equal(await selectedName(page), 'photos', 'the list follows');
    const from = await rect('d1');
    await page.keyboard.press('ArrowRight');
    const id = await page.evaluate(() => window.__rd.selectedId);
    const to = await rect(id);
    assert.ok(to.x >= from.x + from.w, `${id} lies right of photos`);
    assert.ok(to.y < from.y + from.h && to.y + to.h > from.y, `${id} shares some height with photos`);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd1', 'and back');

    await page.keyboard.press('Enter');
    await tick(page, 20);
    assert.deepEqual(await crumbs(page), ['/data', 'photos']);
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd1:f:img1.jpg');
    for (const k of ['ArrowDown', 'ArrowRight', 'ArrowUp', 'ArrowLeft', 'ArrowDown']) {
      await page.keyboard.press(k);
      const sel = await page.evaluate(() => window.__rd.selectedId);
      assert.ok(sel.startsWith('d1:f:'), `${k} stays inside the open folder (${sel})`);
    }
    await page.keyboard.press('Backspace');
    assert.deepEqual(await crumbs(page), ['/data']);
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd1');

    await page.keyboard.press('ContextMenu');
    const menu = await page.evaluate(() => {
      const m = document.getElementById('ctxmenu');
      const t = window.__rd.itemById('d1').rect;
      return {
        inMap: !!m?.closest('#canvas-wrap'),
        left: parseFloat(m.style.left),
        top: parseFloat(m.style.top),
        t,
        focus: document.activeElement?.dataset?.act,
      };
    });
    assert.ok(menu.inMap, 'in the treemap region');
    assert.ok(
      menu.left >= menu.t.x &&
        menu.left <= menu.t.x + menu.t.w &&
        menu.top >= menu.t.y &&
        menu.top <= menu.t.y + menu.t.h,
      JSON.stringify(menu),
    );
    assert.equal(menu.focus, 'open');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#ctxmenu').count(), 0);
    assert.equal(await focused(page), 'treemap');
    await page.keyboard.press('Shift+F10');
    assert.equal(await page.locator('#canvas-wrap #ctxmenu').count(), 1);
    await page.keyboard.press('Escape');

    // Ctrl chords belong to the window's shortcuts: the map leaves them alone.
    await page.keyboard.press('Control+ArrowRight');
    assert.equal(await page.evaluate(() => window.__rd.selectedId), 'd1');
  });
});

test('list: the panel is toggled from the toolbar and stays as left; screenshots in both themes', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await withPage(
      fx,
      {
        fake: { drives: DRIVES, pages: DATA },
        storage: { quarrow_theme: theme },
        viewport: { width: 1100, height: 640 },
      },
      async (page) => {
        await scanned(page);
        await page.click('#list .lp-row[data-id="d2"]');
        await page.hover('#list .lp-row[data-id="d0:f:notes.txt"]');
        await tick(page, 20);
        await page.screenshot({ path: path.join(ARTIFACTS, `list-${theme}.png`) });
      },
    );
  }

  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    assert.equal(await page.getAttribute('#btn-list', 'aria-pressed'), 'true', 'shown at first');
    const narrow = await page.evaluate(() => document.getElementById('treemap').width);
    await page.click('#btn-list');
    assert.equal(await page.locator('#listpanel').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_list')), 'hidden');
    await page.waitForFunction((w) => document.getElementById('treemap').width > w, narrow, { timeout: 5000 });
    const wide = await page.evaluate(() => [
      document.getElementById('treemap').width,
      document.getElementById('canvas-wrap').clientWidth,
    ]);
    assert.equal(wide[0], wide[1], 'the treemap takes the freed width');
  });
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA }, storage: { quarrow_list: 'hidden' } }, async (page) => {
    assert.equal(await page.locator('#listpanel').count(), 0, 'still hidden after a restart');
    assert.equal(await page.getAttribute('#btn-list', 'aria-pressed'), 'false');
    await page.click('#btn-list');
    assert.equal(await page.locator('#listpanel').count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_list')), 'shown');
  });
});
