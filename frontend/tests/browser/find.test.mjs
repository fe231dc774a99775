// The find panel in the main window as shipped (dist assets), with the
// scripted shell answering find_entries and sending find_result batches and
// find_done as the native side does, on a paused clock.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

/** /data with photos (three pictures) and music (two songs); the native tree's nodes 0, 1, 2. */
const DATA = {
  0: childrenPage(0, '/data', [
    { n: 'notes.txt', s: 1000 },
    { n: 'photos', d: true, idx: 1, s: 5000, files: 3, dirs: 0, done: true },
    { n: 'music', d: true, idx: 2, s: 3000, files: 2, dirs: 0, done: true },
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
};

/** The native items of the pictures, as find_result carries them. */
const JPGS = [
  { n: 'img2.jpg', path: '/data/photos/img2.jpg', d: false, s: 1500, disk: 1500, parent: 1 },
  { n: 'img1.jpg', path: '/data/photos/img1.jpg', d: false, s: 3000, disk: 3000, parent: 1 },
  { n: 'img3.jpg', path: '/data/photos/img3.jpg', d: false, s: 500, disk: 500, parent: 1 },
];

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
const progress = (page) => page.textContent('#find-progress');
/** The results in the document: name, size, path, active. */
const results = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#find-results .fr-row')].map((r) => [
      r.querySelector('.fr-name').textContent,
      r.querySelector('.fr-size').textContent,
      r.querySelector('.fr-path').textContent,
      r.getAttribute('aria-selected') === 'true',
    ]),
  );
const focused = (page) => page.evaluate(() => document.activeElement?.id || null);

async function scanned(page, epoch = 1) {
  await emit(page, { t: 'start', epoch, path: '/data' });
  await emit(page, { t: 'done', epoch, bytes: 9000, dirs: 2, elapsed_ms: 1, files: 6 });
  await tick(page, 600);
}

/** Types a pattern into the open panel and presses Enter. */
async function find(page, pattern) {
  await page.fill('#find-pattern', pattern);
  await page.press('#find-pattern', 'Enter');
}

test('find: Ctrl+Shift+F opens the panel; results stream in largest first with name, size and path; Escape closes it', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.evaluate((items) => {
      window.__fake.findBatch = 2;
      window.__fake.findItems = (a) => (a.pattern === '*.jpg' ? items : []);
    }, JPGS);
    await page.focus('#treemap');
    await page.keyboard.press('Control+Shift+F');
    assert.equal(await page.locator('#findpanel').count(), 1, 'the panel opened');
    assert.equal(await focused(page), 'find-pattern', 'the pattern field has the focus');
    assert.equal(await page.getAttribute('#btn-find', 'aria-pressed'), 'true');

    await find(page, '*.jpg');
    assert.deepEqual(await named(page, 'find_entries'), [{ epoch: 1, pattern: '*.jpg', by: 'disk' }]);
    assert.equal(await progress(page), 'Searching… 0 found');
    assert.equal(await page.locator('#find-stop').count(), 1, 'Stop while it runs');
    await tick(page, 100);
    assert.equal(await progress(page), 'Searching… 2 found');
    assert.deepEqual(await results(page), [
      ['img1.jpg', '2.9 KB', '/data/photos/img1.jpg', false],
      ['img2.jpg', '1.5 KB', '/data/photos/img2.jpg', false],
    ]);
    await tick(page, 200);
    assert.equal(await progress(page), '3 found');
    assert.deepEqual(
      (await results(page)).map((r) => r[0]),
      ['img1.jpg', 'img2.jpg', 'img3.jpg'],
    );
    assert.equal(await page.locator('#find-run').count(), 1, 'Find again once done');
    assert.equal(
      await page.getAttribute('#fr-0', 'aria-label'),
      'img1.jpg, 2.9 KB, /data/photos/img1.jpg',
      'a screen reader hears name, size and place',
    );

    await find(page, 'nothing');
    await tick(page, 200);
    assert.equal(await progress(page), 'Nothing found');
    assert.deepEqual(await results(page), []);

    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#findpanel').count(), 0, 'Escape closes the panel');
    assert.equal(await focused(page), 'treemap', 'the focus goes back where it was');
    // The button opens it again, with the last pattern, and closes it.
    await page.click('#btn-find');
    assert.equal(await page.inputValue('#find-pattern'), 'nothing');
    await page.click('#btn-find');
    assert.equal(await page.locator('#findpanel').count(), 0, 'the button toggles the panel');
    assert.equal(await page.getAttribute('#btn-find', 'aria-pressed'), 'false');
  });
});

test('find: Stop cancels the find and keeps what came; a newer find never shows an older one’s results', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.evaluate(() => {
      window.__fake.findBatch = 10;
      window.__fake.findItems = (a) =>
        Array.from({ length: 100 }, (_, i) => ({
          n: a.pattern + '-' + i,
          path: '/data/' + a.pattern + '-' + i,
          d: false,
          s: 1000 + i,
          disk: 1000 + i,
          parent: 0,
        }));
    });
    await page.click('#btn-find');
    await find(page, 'a');
    await tick(page, 200);
    assert.equal(await progress(page), 'Searching… 20 found');
    await page.click('#find-stop');
    assert.deepEqual(await named(page, 'cancel_find'), [{ find_id: 1 }]);
    assert.equal(await progress(page), 'Stopped: 20 found so far');
    await tick(page, 500);
    assert.equal(await progress(page), 'Stopped: 20 found so far', 'nothing after Stop');
    assert.equal((await results(page))[0][0], 'a-19');

    // A find started while another runs: the older one's late batches stay out.
    await find(page, 'b');
    await tick(page, 100);
    await find(page, 'c');
    await page.evaluate(() =>
      window.__fake.emit('find_result', {
        find_id: 2,
        items: [{ n: 'b-late', path: '/data/b-late', d: false, s: 9e9, disk: 9e9, parent: 0 }],
      }),
    );
    await tick(page, 1100);
    assert.equal(await progress(page), '100 found');
    const names = (await results(page)).map((r) => r[0]);
    assert.ok(names.length > 0 && names.every((n) => n.startsWith('c-')), `only the newest find: ${names.slice(0, 5)}`);
  });
});

test('find: of more matches than it keeps, the 10,000 largest are shown and the panel says there were more', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.click('#btn-find');
    await find(page, 'f');
    // The native side streams each match as found; larger ones later push smaller ones out.
    await page.evaluate(() => {
      const items = (from, n) =>
        Array.from({ length: n }, (_, i) => ({
          n: 'f' + (from + i),
          path: '/data/f' + (from + i),
          d: false,
          s: from + i,
          disk: from + i,
          parent: 0,
        }));
      window.__fake.emit('find_result', { find_id: 1, items: items(0, 6000) });
      window.__fake.emit('find_result', { find_id: 1, items: items(6000, 6000) });
      window.__fake.emit('find_done', { find_id: 1, found: 15000, capped: true, stopped: false });
    });
    assert.equal(await progress(page), 'The 10,000 largest of 15,000 found');
    assert.equal(await page.getAttribute('#fr-0', 'aria-setsize'), '10000');
    assert.equal((await results(page))[0][0], 'f11999', 'largest first');
    assert.ok((await results(page)).length < 60, 'only the rows in view are in the document');
    await page.focus('#find-results');
    await page.keyboard.press('End');
    const last = await page.evaluate(() => {
      const list = document.getElementById('find-results');
      return document.getElementById(list.getAttribute('aria-activedescendant'))?.querySelector('.fr-name').textContent;
    });
    assert.equal(last, 'f2000', 'the smallest kept');
  });
});

test('find: a click shows the result in its folder, selected; keys reach and open results; the menu is the entry menu', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.evaluate((items) => {
      window.__fake.findItems = () => [
        ...items,
        { n: 'music', path: '/data/music', d: true, s: 3000, disk: 3000, parent: 0, idx: 2 },
      ];
    }, JPGS);
    await page.keyboard.press('Control+Shift+F');
    await find(page, 'i');
    await tick(page, 300);
    assert.deepEqual(
      (await results(page)).map((r) => r[0]),
      ['img1.jpg', 'music', 'img2.jpg', 'img3.jpg'],
    );

    await page.click('#fr-2');
    await tick(page, 50);
    const crumbs = () =>
      page.evaluate(() => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent));
    const selected = () => page.evaluate(() => document.querySelector('#list .lp-row.sel .lp-text')?.textContent);
    assert.deepEqual(await crumbs(page), ['/data', 'photos'], 'its folder is open');
    assert.equal(await selected(), 'img2.jpg', 'the result is selected');
    assert.equal(await page.textContent('#st-stats'), '/data/photos/img2.jpg · 1.5 KB · 1 file');

    // Keyboard: Tab from the field past Find to the results, arrows move, Enter opens.
    await page.focus('#find-pattern');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'find-run');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'find-results');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(
      (await results(page)).map((r) => r[3]),
      [false, true, false, false],
    );
    await page.keyboard.press('Enter');
    await tick(page, 50);
    assert.deepEqual(await crumbs(page), ['/data'], 'a folder found opens where it lies');
    assert.equal(await selected(), 'music');
    assert.equal(await focused(page), 'find-results', 'the focus stays in the results');

    // The menu key opens the entry menu of the active result, inside the panel.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ContextMenu');
    assert.equal(await page.locator('#findpanel #ctxmenu').count(), 1);
    const items = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.deepEqual(items, ['open', 'copy-path', 'copy-name', 'trash']);
    assert.equal(await focused(page), null, 'the menu has the focus');
    await page.keyboard.press('Enter');
    assert.deepEqual(await named(page, 'open_explorer'), [{ path: '/data/photos/img1.jpg' }]);
    assert.equal(await focused(page), 'find-results', 'the focus comes back from the menu');

    // A right click opens it too (once past the time a key's own context-menu event may follow it).
    await tick(page, 1000);
    await page.click('#fr-3', { button: 'right' });
    assert.equal(
      await page.evaluate(() => document.querySelector('#ctxmenu .mi.disabled')?.textContent),
      'img3.jpg · 500 B',
    );
  });
});

test('find: a new scan stops the find and clears its results; before a finished scan nothing is asked', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await page.click('#btn-find');
    assert.equal(await progress(page), 'Find works on a finished scan');
    assert.equal(await page.isDisabled('#find-run'), true);
    await find(page, 'x');
    assert.deepEqual(await named(page, 'find_entries'), []);

    await scanned(page);
    await page.evaluate((items) => {
      window.__fake.findBatch = 1;
      window.__fake.findItems = () => items;
    }, JPGS);
    await find(page, '*.jpg');
    await tick(page, 100);
    assert.equal((await results(page)).length, 1);
    await emit(page, { t: 'start', epoch: 2, path: '/data' });
    assert.deepEqual(await named(page, 'cancel_find'), [{ find_id: 1 }]);
    assert.deepEqual(await results(page), []);
    assert.equal(await progress(page), 'Find works on a finished scan');
    await tick(page, 500);
    assert.deepEqual(await results(page), [], 'nothing of the old scan comes in');
  });
});

test('find: the panel speaks the page language', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA }, storage: { quarrow_lang: 'de' } }, async (page) => {
    await scanned(page);
    await page.evaluate((items) => {
      window.__fake.findItems = () => items;
    }, JPGS);
    await page.keyboard.press('Control+Shift+F');
    assert.equal(await page.textContent('#find-title'), 'Im Scan suchen');
    await find(page, '*.jpg');
    await tick(page, 300);
    assert.equal(await progress(page), '3 gefunden');
    assert.equal(await page.textContent('#btn-find'), 'Suchen');
  });
});

test('find: a result moved to the Trash from its menu leaves the results', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA } }, async (page) => {
    await scanned(page);
    await page.evaluate(() => {
      const f = window.__fake;
      const moved = { bytes: 1000, disk: 1000, files: 1, dirs: 0, frees: 1000 };
      f.handlers.trash_preview = () => ({ ...moved, outside_names: 0, cow: false });
      f.handlers.trash_entry = () => moved;
      f.findItems = () => [
        { n: 'notes.txt', path: '/data/notes.txt', d: false, s: 1000, disk: 1000, parent: 0 },
        { n: 'photos', path: '/data/photos', d: true, s: 5000, disk: 5000, parent: 0, idx: 1 },
      ];
    });
    await page.keyboard.press('Control+Shift+F');
    await find(page, 'o');
    await tick(page, 300);
    assert.deepEqual(
      (await results(page)).map((r) => r[0]),
      ['photos', 'notes.txt'],
    );
    await page.click('#fr-1', { button: 'right' });
    await page.click('#ctxmenu .mi[data-act="trash"]');
    await tick(page, 20);
    await page.click('#trash-confirm');
    await tick(page, 20);
    assert.deepEqual(await named(page, 'trash_entry'), [{ epoch: 1, path: '/data/notes.txt' }]);
    assert.deepEqual(
      (await results(page)).map((r) => r[0]),
      ['photos'],
    );
  });
});
