// Moving an entry to the Trash from the main window, with the scripted shell
// standing in for the native side: the menu, the confirmation, the tile and
// the figures after the answer and after tree_changed, Undo, the extra
// confirmation for entries a rule advises keeping, and the refusals.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { FRONTEND, assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const ARTIFACTS = path.resolve(FRONTEND, '..', 'build', 'artifacts');
const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

/** /data: 9700 bytes in two folders, two files, a cache folder and a folder a rule says to keep. */
const DATA = {
  0: childrenPage(0, '/data', [
    { n: 'notes.txt', s: 1000 },
    { n: 'photos', d: true, idx: 1, s: 5000, files: 3, dirs: 0, done: true },
    { n: 'a.log', s: 500 },
    { n: 'music', d: true, idx: 2, s: 2000, files: 2, dirs: 0, done: true },
    { n: 'keepme', d: true, idx: 3, s: 1200, files: 4, dirs: 1, done: true },
  ]),
};
const KEEP_RULE = [
  { pattern: 'keepme', state: 'red', reason: 'rule.reason.sysConfig', action: 'rule.action.dontDelete' },
];

const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
const rowNames = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#list .lp-row .lp-text')].map((e) => e.textContent));
const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
const dialogOpen = (page) => page.evaluate(() => !!document.querySelector('dialog#dlg-trash[open]'));

async function scanned(page) {
  await emit(page, 'scan_event', { t: 'start', epoch: 1, path: '/data' });
  await emit(page, 'scan_event', { t: 'done', epoch: 1, bytes: 9700, dirs: 4, elapsed_ms: 1, files: 11 });
  await tick(page, 600);
}

/**
 * A native side for the root's entries: trash_preview answers what a move
 * would change, trash_entry takes the entry out of the root's page,
 * restore_entry puts it back; both answer what moved. The page learns of the
 * change only when the test sends tree_changed.
 */
function installNativeTrash(page) {
  return page.evaluate(() => {
    const f = window.__fake;
    const held = new Map();
    const figures = (it) => ({
      bytes: it.s,
      disk: it.disk ?? it.s,
      files: it.d ? it.files : 1,
      dirs: it.d ? 1 + (it.dirs ?? 0) : 0,
      frees: it.disk ?? it.s,
    });
    f.handlers.trash_preview = (a) => {
      const it = f.pages[0].items.find((i) => '/data/' + i.n === a.path);
      if (!it) throw '不能移到回收站: 不在扫描树中: ' + a.path;
      return { ...figures(it), outside_names: 0, cow: false };
    };
    const change = (it, sign) => {
      const root = f.pages[0];
      const m = figures(it);
      const items = sign < 0 ? root.items.filter((i) => i.n !== it.n) : [...root.items, it];
      f.pages = {
        ...f.pages,
        0: {
          ...root,
          items,
          s: root.s + sign * m.bytes,
          files: root.files + sign * m.files,
          dirs: root.dirs + sign * m.dirs,
        },
      };
      return m;
    };
    f.handlers.trash_entry = (a) => {
      const it = f.pages[0].items.find((i) => '/data/' + i.n === a.path);
      if (!it) throw '不能移到回收站: 不在扫描树中: ' + a.path;
      held.set(a.path, it);
      return change(it, -1);
    };
    f.handlers.restore_entry = (a) => {
      const it = held.get(a.path);
      if (!it) throw '无法恢复: 回收站中没有此项: ' + a.path;
      held.delete(a.path);
      return change(it, +1);
    };
  });
}

/**
 * Every tile on the map with a point inside it and its tooltip, found by
 * moving a pointer over the canvas in 6-pixel steps (the page's own tooltip
 * names what lies under it).
 */
function mapTiles(page) {
  return page.evaluate(() => {
    const c = document.getElementById('treemap');
    const tip = document.getElementById('tooltip');
    const r = c.getBoundingClientRect();
    const found = {};
    for (let y = 3; y < r.height; y += 6) {
      for (let x = 3; x < r.width; x += 6) {
        c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        const name = tip.style.display === 'block' ? tip.querySelector('b')?.textContent : null;
        if (name && !(name in found)) found[name] = { x: r.left + x, y: r.top + y, tip: tip.innerText };
      }
    }
    c.dispatchEvent(new MouseEvent('mouseleave'));
    return found;
  });
}

test('trash: context menu, confirmation, the tile gone and the figures updated at once, exact after tree_changed; Undo restores', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: DATA, userRules: KEEP_RULE } }, async (page) => {
    await scanned(page);
    await installNativeTrash(page);
    const before = await mapTiles(page);
    assert.ok(before['notes.txt'] && before.photos, JSON.stringify(Object.keys(before)));
    assert.ok(before.photos.tip.includes('51.5% of scanned total'), before.photos.tip);

    const at = before['notes.txt'];
    await page.mouse.click(at.x, at.y, { button: 'right' });
    const acts = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.deepEqual(acts, ['open', 'copy-path', 'copy-name', 'trash']);
    assert.equal(await text(page, '#ctxmenu .mi[data-act="trash"]'), 'Move to Trash…');
    await page.click('#ctxmenu .mi[data-act="trash"]');

    assert.ok(await dialogOpen(page), 'the confirmation is open');
    const dlg = await page.evaluate(() => ({
      title: document.querySelector('#dlg-trash h3').textContent,
      rows: [...document.querySelectorAll('#trash-entry dd')].map((d) => d.textContent),
      focus: document.activeElement?.id,
      keep: !!document.querySelector('.trash-keep'),
      confirm: document.getElementById('trash-confirm').disabled,
    }));
    assert.deepEqual(dlg, {
      title: 'Move to Trash?',
      rows: ['notes.txt', '/data/notes.txt', '1000 B · 1 file', '1000 B'],
      focus: 'trash-cancel',
      keep: false,
      confirm: false,
    });
    assert.equal((await named(page, 'trash_entry')).length, 0, 'nothing moves before the confirmation');

    await page.click('#trash-confirm');
    await tick(page, 20);
    assert.deepEqual(await named(page, 'trash_entry'), [{ epoch: 1, path: '/data/notes.txt' }]);
    assert.ok(!(await dialogOpen(page)), 'the confirmation closes');
    // At once, from the answer alone: no page was fetched again yet.
    const fetched = (await named(page, 'list_children')).length;
    const after = await mapTiles(page);
    assert.ok(!after['notes.txt'], 'the tile is gone');
    assert.ok(after.photos.tip.includes('57.5% of scanned total'), 'shares of the smaller total: ' + after.photos.tip);
    assert.deepEqual(await rowNames(page), ['photos', 'music', 'keepme', 'a.log']);
    assert.equal(await text(page, '.lp-count'), '4 entries');
    assert.deepEqual(await named(page, 'trash_preview'), [{ epoch: 1, path: '/data/notes.txt' }]);
    assert.equal(
      await text(page, '#st-freed'),
      'Moved to Trash since the scan: 1000 B (freed when the Trash is emptied)',
    );
    assert.equal(await text(page, '#st-stats'), 'Moved to Trash: notes.txt (1000 B)');
    const toast = await page.evaluate(() => {
      const t = document.querySelector('#toasts .toast.ok.with-action');
      return t && [t.querySelector('.toast-text').textContent, t.querySelector('.toast-action').textContent];
    });
    assert.deepEqual(toast, ['Moved to Trash: notes.txt (1000 B)', 'Undo']);
    assert.equal((await named(page, 'list_children')).length, fetched);

    // The native side announces the change: the root's page is fetched again and agrees.
    await emit(page, 'tree_changed', { epoch: 1, path: '/data/notes.txt' });
    await tick(page, 600);
    assert.deepEqual(
      (await named(page, 'list_children')).slice(fetched).map((a) => a.idx),
      [0],
    );
    assert.deepEqual(await rowNames(page), ['photos', 'music', 'keepme', 'a.log']);
    assert.ok((await mapTiles(page)).photos.tip.includes('57.5% of scanned total'));

    // Undo: the entry comes back with the pages fetched on the next tree_changed.
    await page.click('#toasts .toast-action');
    await tick(page, 250);
    assert.deepEqual(await named(page, 'restore_entry'), [{ epoch: 1, path: '/data/notes.txt' }]);
    assert.equal(await page.locator('#toasts .toast.with-action').count(), 0, 'the Undo toast leaves');
    assert.equal(await text(page, '#toasts .toast.ok:last-child'), 'Restored: notes.txt (1000 B)');
    await emit(page, 'tree_changed', { epoch: 1, path: '/data/notes.txt' });
    await tick(page, 600);
    const back = await mapTiles(page);
    assert.ok(back['notes.txt'], 'the tile is back');
    assert.ok(back.photos.tip.includes('51.5% of scanned total'), back.photos.tip);
    assert.deepEqual(await rowNames(page), ['photos', 'music', 'keepme', 'notes.txt', 'a.log']);
    assert.equal(await text(page, '#st-freed'), 'Moved to Trash since the scan: 0 B (freed when the Trash is emptied)');

    // A new scan starts the count from nothing.
    await emit(page, 'scan_event', { t: 'start', epoch: 2, path: '/data' });
    assert.equal(await page.locator('#st-freed').count(), 0);
  });
});

test('trash: Delete opens the same confirmation; an entry a rule says to keep needs the extra tick; Cancel has the focus and Escape cancels; screenshots in both themes', async (fx) => {
  await mkdir(ARTIFACTS, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await withPage(
      fx,
      { fake: { drives: DRIVES, pages: DATA, userRules: KEEP_RULE }, storage: { quarrow_theme: theme } },
      async (page) => {
        await scanned(page);
        await installNativeTrash(page);
        await page.click('#list .lp-row[data-id="d3"]');
        await page.keyboard.press('Delete');
        assert.ok(await dialogOpen(page), 'Delete opens the confirmation');
        await tick(page, 20);
        await page.screenshot({ path: path.join(ARTIFACTS, `trash-dialog-${theme}.png`) });
        if (theme === 'light') return;

        const keep = await page.evaluate(() => ({
          why: document.querySelector('.trash-keep-why')?.textContent,
          head: document.querySelector('.trash-keep-head')?.textContent,
          size: document.querySelector('#trash-entry .trash-size').textContent,
          confirm: document.getElementById('trash-confirm').disabled,
          focus: document.activeElement?.id,
        }));
        assert.deepEqual(keep, {
          why: 'System configuration · Do not delete',
          head: 'Quarrow’s rules advise keeping this:',
          size: '1.2 KB · 4 files',
          confirm: true,
          focus: 'trash-cancel',
        });
        // Enter out of habit presses Cancel.
        await page.keyboard.press('Enter');
        assert.ok(!(await dialogOpen(page)));
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'list', 'the focus is back in the list');

        await page.keyboard.press('Delete');
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.getElementById('dlg-trash'), null, { polling: 20, timeout: 5000 });
        assert.equal((await named(page, 'trash_entry')).length, 0, 'neither Enter on Cancel nor Escape moved anything');
        // Shift+Delete, a permanent delete elsewhere, does nothing at all.
        await page.keyboard.press('Shift+Delete');
        assert.ok(!(await dialogOpen(page)));

        await page.keyboard.press('Delete');
        await page.click('#trash-confirm', { force: true });
        assert.ok(await dialogOpen(page), 'the disabled button does nothing');
        await page.check('#trash-ack');
        assert.equal(await page.isDisabled('#trash-confirm'), false);
        await page.click('#trash-confirm');
        await tick(page, 20);
        assert.deepEqual(await named(page, 'trash_entry'), [{ epoch: 1, path: '/data/keepme' }]);
        assert.deepEqual(await rowNames(page), ['photos', 'music', 'notes.txt', 'a.log']);
        // The selection moved to the next row, so Delete goes on down the list.
        assert.equal(await text(page, '#list .lp-row[aria-selected="true"] .lp-text'), 'notes.txt');
        assert.equal(
          await text(page, '#st-freed'),
          'Moved to Trash since the scan: 1.2 KB (freed when the Trash is emptied)',
        );

        // On the map too: the selected tile.
        await page.focus('#treemap');
        await page.keyboard.press('Delete');
        assert.equal(await text(page, '#trash-entry .trash-name'), 'notes.txt');
        await page.keyboard.press('Escape');
      },
    );
  }
});

test('trash: refusals are told in the page language with the native text in the log; nothing is offered while scanning or for the folded files', async (fx) => {
  const pages = {
    0: childrenPage(0, '/data', [
      { n: 'a.log', s: 500 },
      { n: '__more__', s: 9000, files: 40 },
      { n: '<b>x</b>\n"y".log', s: 300 },
    ]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, storage: { quarrow_lang: 'de' } }, async (page) => {
    await scanned(page);
    await installNativeTrash(page);
    const refuse = (msg) => page.evaluate((m) => (window.__fake.handlers.trash_entry = () => Promise.reject(m)), msg);
    const tryTrash = async () => {
      await page.click('#list .lp-row[data-id="d0:f:a.log"]');
      await page.keyboard.press('Delete');
      await page.click('#trash-confirm');
      await tick(page, 20);
    };
    const lastErr = () => text(page, '#toasts .toast.err:last-child');

    await refuse('不能移到回收站: 已不存在: /data/a.log');
    await tryTrash();
    assert.equal(
      await lastErr(),
      'a.log konnte nicht in den Papierkorb verschoben werden: es existiert nicht mehr auf dem Datenträger',
    );
    await refuse('不能移到回收站: 该文件系统没有回收站: /data/a.log');
    await tryTrash();
    assert.equal(
      await lastErr(),
      'a.log konnte nicht in den Papierkorb verschoben werden: sein Dateisystem hat keinen Papierkorb; nichts wurde gelöscht',
    );
    await refuse('gio: something unforeseen');
    await tryTrash();
    assert.equal(
      await lastErr(),
      'a.log konnte nicht in den Papierkorb verschoben werden: unerwarteter Fehler (Details im Protokoll)',
    );
    assert.deepEqual(
      (await named(page, 'debug_log')).map((a) => a.msg),
      [
        'trash_entry failed for /data/a.log: 不能移到回收站: 已不存在: /data/a.log',
        'trash_entry failed for /data/a.log: 不能移到回收站: 该文件系统没有回收站: /data/a.log',
        'trash_entry failed for /data/a.log: gio: something unforeseen',
      ],
    );
    assert.ok((await rowNames(page)).includes('a.log'), 'a refused entry stays');

    // A name from the disk is text wherever it shows, never markup.
    const odd = '<b>x</b>\n"y".log';
    await page.evaluate(
      (n) => [...document.querySelectorAll('#list .lp-row')].find((r) => r.dataset.id === 'd0:f:' + n).click(),
      odd,
    );
    await page.keyboard.press('Delete');
    const shown = await page.evaluate(() => [
      document.querySelector('#trash-entry .trash-name').textContent,
      document.querySelectorAll('#dlg-trash b').length,
    ]);
    assert.deepEqual(shown, [odd, 0]);
    await page.click('#trash-confirm');
    await tick(page, 20);
    assert.equal(
      await lastErr(),
      odd + ' konnte nicht in den Papierkorb verschoben werden: unerwarteter Fehler (Details im Protokoll)',
    );
    assert.equal(await page.locator('#toasts b').count(), 0);
    assert.equal(await page.locator('#st-freed').count(), 0);

    // The folded files are no entry on disk.
    await page.click('#list .lp-row[data-id="d0:f:__more__"]', { button: 'right' });
    const acts = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.ok(!acts.includes('trash'), acts.join());
    await page.keyboard.press('Escape');
    await page.click('#list .lp-row[data-id="d0:f:__more__"]');
    await page.keyboard.press('Delete');
    assert.ok(!(await dialogOpen(page)));

    // While a scan runs the tree is still growing: nothing is offered.
    await emit(page, 'scan_event', { t: 'start', epoch: 2, path: '/data' });
    await tick(page, 600);
    await page.click('#list .lp-row[data-id="d0:f:a.log"]', { button: 'right' });
    const scanning = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.deepEqual(scanning, ['open', 'copy-path', 'copy-name']);
    await page.keyboard.press('Escape');
    await page.click('#list .lp-row[data-id="d0:f:a.log"]');
    await page.keyboard.press('Delete');
    assert.ok(!(await dialogOpen(page)));
  });
});
