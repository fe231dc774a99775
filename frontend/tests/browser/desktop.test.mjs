// The main window as a Linux desktop user meets it: toolbar glyphs that need
// no font, and the keyboard shortcuts (one table of key → effect, then where
// they must stay quiet), in Chromium with the scripted shell.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '系统卷', root: '/', total: 300 * GB, free: 100 * GB }];
const PAGES = { 0: childrenPage(0, '/home/ann', [{ n: 'a.bin', s: 10 }]) };

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
const calls = (page) => page.evaluate(() => window.__fake.calls.map((c) => c[0]));

/** Symbols that only some fonts carry: arrows, technical and geometric signs, dingbats, emoji. */
const FONT_DEPENDENT = /[\u2190-\u2bff\u{1f000}-\u{1faff}\ufe0f]/u;

async function scanDone(page, path = '/home/ann') {
  await emit(page, { t: 'start', epoch: 1, path });
  await emit(page, { t: 'done', epoch: 1, bytes: 10, dirs: 1, elapsed_ms: 1, files: 1 });
}

test('icons: toolbar glyphs are drawn, the page text holds no symbol a font must supply', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    const visibleText = () => page.evaluate(() => document.body.innerText);
    const noSymbols = async (where) => {
      const text = await visibleText();
      const hit = text.match(FONT_DEPENDENT);
      assert.ok(!hit, `${where}: "${hit?.[0]}" needs a font that has it`);
    };
    await noSymbols('welcome');
    await emit(page, { t: 'start', epoch: 1, path: '/home/ann' });
    await noSymbols('scanning');
    const pauseButton = () =>
      page.evaluate(() => {
        const b = document.getElementById('btn-pause');
        return [b.textContent, b.querySelectorAll('svg').length];
      });
    assert.deepEqual(await pauseButton(), ['Pause', 1]);
    await page.click('#btn-pause');
    assert.deepEqual(await pauseButton(), ['Resume', 1]);
    await noSymbols('paused');

    // The navigation buttons have a drawing and no text; their name is their title.
    const nav = await page.evaluate(() =>
      ['back', 'fwd', 'up', 'root', 'free', 'unscanned', 'settings'].map((id) => {
        const b = document.getElementById('btn-' + id);
        const svg = b.querySelector('svg');
        return [
          id,
          b.textContent.trim(),
          !!svg,
          svg?.querySelector('text') === null,
          b.getAttribute('aria-label') || b.title,
        ];
      }),
    );
    for (const [id, text, hasSvg, noTextInSvg, name] of nav) {
      assert.equal(text, '', `${id} shows no characters`);
      assert.ok(hasSvg && noTextInSvg, `${id} is drawn`);
      assert.ok(name.length > 0, `${id} has an accessible name`);
    }
    // The drawing follows the button's text colour (both themes, toggled on).
    const colours = await page.evaluate(() => {
      const b = document.getElementById('btn-back');
      return [getComputedStyle(b).color, getComputedStyle(b.querySelector('path')).stroke];
    });
    assert.equal(colours[1], colours[0]);
  });
});

/**
 * key → [what the page recorded, what it should be]. Every row starts from a
 * finished scan of /home/ann with the focus on the page, nothing open.
 */
const SHORTCUT_TABLE = [
  ['Control+q', 'quits through the process service, like the tray menu', (p) => named(p, 'process.exit'), [0]],
  ['Control+w', 'closes the window (to the tray)', (p) => named(p, 'window.close').then((c) => c.length), 1],
  ['F5', 'rescans the current root', (p) => named(p, 'start_scan'), [{ path: '/home/ann', one_file_system: true }]],
  ['Control+l', 'focuses the address field, text selected', (p) => p.evaluate(focusState, 'addr'), ['addr', 0, 9]],
  ['Control+f', 'focuses the filter', (p) => p.evaluate(focusState, 'filter'), ['filter', 0, 0]],
  [
    'Control+e',
    'exports the report',
    (p) => named(p, 'export_scan_report'),
    [{ epoch: 1, lang: 'en', by: 'disk', verdicts: {} }],
  ],
  ['Control+,', 'opens the settings', (p) => p.locator('#settings').count(), 1],
  [
    'Control+o',
    "opens the desktop's file dialog for a saved scan",
    (p) => named(p, 'open_scan_dialog').then((calls) => calls.length),
    1,
  ],
  [
    'Control+s',
    "saves the finished scan through the desktop's file dialog",
    (p) => named(p, 'save_scan_dialog').then((calls) => calls.map((c) => [c.epoch, /\.json$/.test(c.name)])),
    [[1, true]],
  ],
  [
    'Control+Shift+F',
    'opens the find panel, its field focused',
    (p) => p.evaluate(() => document.activeElement?.id),
    'find-pattern',
  ],
];

function focusState(id) {
  const el = document.activeElement;
  const f = document.getElementById(id);
  return [el?.id ?? null, f.selectionStart, f.selectionEnd];
}

for (const [key, effect, read, want] of SHORTCUT_TABLE) {
  test(`shortcuts: ${key} ${effect}`, async (fx) => {
    await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
      await scanDone(page);
      const before = (await named(page, 'start_scan')).length;
      await page.evaluate(() => {
        window.__prevented = [];
        window.addEventListener('keydown', (e) => {
          if (e.key !== 'Control' && e.key !== 'Shift') window.__prevented.push(e.defaultPrevented);
        });
        document.activeElement?.blur();
      });
      await page.keyboard.press(key);
      const got = await read(page);
      assert.deepEqual(key === 'F5' ? got.slice(before) : got, want, `${key}:`);
      assert.deepEqual(await page.evaluate(() => window.__prevented), [true], `${key} kept from the webview`);
    });
  });
}

/** A key press the browser never acts on, dispatched where the focus is. */
function press(page, init) {
  return page.evaluate((i) => {
    const target = document.activeElement ?? document.body;
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...i });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  }, init);
}
const ctrl = (key, extra = {}) => ({ key, ctrlKey: true, ...extra });

test('shortcuts: plain keys type, other combinations and the navigation keys pass', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    await scanDone(page);
    await page.fill('#addr', '');
    await page.type('#addr', 'qwlfe,');
    assert.equal(await page.inputValue('#addr'), 'qwlfe,', 'typed letters stay in the field');
    // Ctrl+F from the address field goes to the filter; Ctrl+L back.
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'filter');
    await page.keyboard.press('Control+l');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'addr');

    const before = await calls(page);
    for (const init of [
      ctrl('q', { shiftKey: true }),
      ctrl('e', { altKey: true }),
      ctrl('w', { metaKey: true }),
      { key: 'q' },
      { key: 'F5', shiftKey: true },
      ctrl('q', { isComposing: true }),
    ]) {
      assert.equal(await press(page, init), false, `${JSON.stringify(init)} passes`);
    }
    await page.evaluate(() => document.activeElement?.blur());
    for (const key of [
      'ArrowLeft',
      'ArrowRight',
      'ArrowUp',
      'ArrowDown',
      'Enter',
      'Backspace',
      'ContextMenu',
      'Escape',
    ]) {
      assert.equal(await press(page, { key }), false, `${key} is left to the map and the lists`);
    }
    assert.deepEqual((await calls(page)).slice(before.length), [], 'nothing ran');

    // A held key runs its shortcut once; a Cyrillic layout's Ctrl+Й is Ctrl+Q.
    assert.equal(await press(page, ctrl('e', { repeat: true })), true);
    assert.deepEqual(await named(page, 'export_scan_report'), []);
    assert.equal(await press(page, ctrl('й', { code: 'KeyQ' })), true);
    assert.deepEqual(await named(page, 'process.exit'), [0]);
  });
});

test('shortcuts: over the drive dialog only Ctrl+Q acts; over the settings only Q, W and the settings key', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    await scanDone(page);
    await page.click('#btn-scan');
    assert.equal(await page.locator('dialog#dlg-scan[open]').count(), 1);
    const before = await calls(page);
    for (const init of [ctrl('w'), { key: 'F5' }, ctrl('l'), ctrl('f'), ctrl('e'), ctrl(',')]) {
      assert.equal(await press(page, init), false, `${JSON.stringify(init)} over the dialog`);
    }
    assert.deepEqual((await calls(page)).slice(before.length), [], 'nothing ran over the dialog');
    assert.equal(await page.locator('#settings').count(), 0);
    assert.equal(await press(page, ctrl('q')), true);
    assert.deepEqual(await named(page, 'process.exit'), [0]);
    await page.keyboard.press('Escape');
    // The dialog's close event is a task of its own, not a timer of the fake clock.
    await page.waitForFunction(() => !document.getElementById('dlg-scan'), null, { polling: 20, timeout: 5000 });

    await page.click('#btn-settings');
    const inSettings = await calls(page);
    for (const init of [{ key: 'F5' }, ctrl('l'), ctrl('f'), ctrl('e')]) {
      assert.equal(await press(page, init), false, `${JSON.stringify(init)} over the settings`);
    }
    assert.deepEqual((await calls(page)).slice(inSettings.length), [], 'nothing ran over the settings');
    assert.equal(await press(page, ctrl(',')), true);
    assert.equal(await page.locator('#settings').count(), 1, 'the settings key keeps them open');
    assert.equal(await press(page, ctrl('w')), true);
    assert.equal((await named(page, 'window.close')).length, 1);
  });
});

test('shortcuts: F5 before any scan and during a scan starts nothing', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    assert.equal(await press(page, { key: 'F5' }), true);
    await emit(page, { t: 'start', epoch: 1, path: '/home/ann' });
    assert.equal(await press(page, { key: 'F5' }), true);
    assert.deepEqual(await named(page, 'start_scan'), []);
  });
});

test('shortcuts: the about section lists every shortcut in the page language', async (fx) => {
  const rows = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('.shortcut-row')].map((r) => [
        r.dataset.action ?? r.dataset.key,
        r.querySelector('kbd').textContent,
        r.querySelector('.ozk-about-label').textContent,
      ]),
    );
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES }, storage: { quarrow_lang: 'de' } }, async (page) => {
    await page.keyboard.press('Control+,');
    await page.click('.set-nav-item[data-section="about"]');
    assert.deepEqual(await rows(page), [
      ['quit', 'Strg+Q', 'Quarrow beenden'],
      [
        'closeToTray',
        'Strg+W',
        'Fenster schließen (Quarrow bleibt im Infobereich, wenn es dort ein Symbol hat, sonst wird es beendet)',
      ],
      ['rescan', 'F5', 'Aktuellen Stammordner erneut scannen'],
      ['focusAddress', 'Strg+L', 'Zum Adressfeld wechseln'],
      ['focusFilter', 'Strg+F', 'Nach Name filtern'],
      ['export', 'Strg+E', 'Scanbericht exportieren'],
      ['openScan', 'Strg+O', 'Gespeicherten Scan öffnen'],
      ['saveScan', 'Strg+S', 'Scan speichern'],
      ['settings', 'Strg+,', 'Einstellungen öffnen'],
      ['find', 'Strg+Umschalt+F', 'Im ganzen Scan nach Namen suchen'],
      ['Esc', 'Esc', 'Einstellungen, Dialog oder Menü schließen'],
    ]);
    for (const lang of ['zh', 'en', 'ja', 'es']) {
      await page.click('.set-nav-item[data-section="general"]');
      await page.selectOption('#set-lang', lang);
      await page.click('.set-nav-item[data-section="about"]');
      const got = await rows(page);
      assert.equal(got.length, 11, lang);
      assert.equal(got[0][1], 'Ctrl+Q', lang);
      assert.ok(
        got.every(([, , text]) => text && !text.startsWith('key.')),
        `${lang}: every row has its text`,
      );
    }
  });
});

test('drop: files alone get a toast in the page language; a refused folder keeps its reason over the cancel', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES }, storage: { quarrow_lang: 'de' } }, async (page) => {
    const drop = (payload) => page.evaluate((p) => window.__fake.emit('file_drop', p), payload);
    const status = () => page.evaluate(() => document.querySelector('#st-stats')?.textContent);
    await emit(page, { t: 'start', epoch: 3, path: '/home/ann' });
    await drop({ refused: 'no_folder' });
    assert.equal(
      await page.evaluate(() => document.querySelector('#toasts .toast.err')?.textContent),
      'Einen Ordner hierher ziehen, um ihn zu scannen – einzelne Dateien werden nicht gescannt',
    );
    assert.equal(await status(), 'Scan läuft: /home/ann', 'files alone leave the running scan alone');

    // The native start of a dropped folder was refused; it cancelled the running scan first.
    await drop({ error: '路径不存在: /home/ann/gone' });
    const reason = 'Scan kann nicht gestartet werden: Pfad existiert nicht oder ist nicht zugänglich';
    assert.equal(await status(), reason);
    await emit(page, { t: 'cancel', epoch: 3, bytes: 0, dirs: 0, elapsed_ms: 0, files: 0 });
    assert.equal(await status(), reason, 'the cancel that followed the refusal does not hide it');
    await emit(page, { t: 'start', epoch: 4, path: '/home/ann' });
    await drop({ error: 'refused', code: 'path_missing' });
    assert.equal(await status(), reason, 'the code names the reason, whatever the words');
    assert.deepEqual((await named(page, 'start_scan')).length, 0, 'the page starts nothing itself');
    const logged = (await named(page, 'debug_log')).map((a) => a.msg);
    assert.ok(logged.includes('dropped folder refused: 路径不存在: /home/ann/gone'), logged.join('\n'));
  });
});

test('hand-over: a folder another launch hands over while a scan is shown is asked about first; with none shown it is scanned', async (fx) => {
  const handOver = (page, id, path) => page.evaluate((p) => window.__fake.emit('scan_handed_over', p), { id, path });
  const usr = { 0: childrenPage(0, '/usr', [{ n: 'lib', d: true, idx: 1, s: 10, files: 1, dirs: 0, done: true }]) };
  await withPage(fx, { fake: { drives: DRIVES, pages: usr, home: '/home/ann' } }, async (page) => {
    // Nothing on screen yet: nothing to lose, so it is scanned at once.
    await handOver(page, 1, '/home/ann/Music');
    assert.deepEqual(await named(page, 'scan_handed_over'), [{ id: 1 }]);
    assert.equal(await page.locator('#handover').count(), 0);

    await scanDone(page, '/usr');
    await handOver(page, 2, '/home/ann/Documents');
    assert.equal(await page.textContent('#handover-text'), 'Scan ~/Documents instead of /usr?');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'handover-scan');
    assert.deepEqual(await named(page, 'scan_handed_over'), [{ id: 1 }], 'nothing scanned unasked');
    await page.click('#handover-keep');
    assert.equal(await page.locator('#handover').count(), 0);
    assert.deepEqual(await named(page, 'scan_handed_over'), [{ id: 1 }], 'Keep scans nothing');

    // Escape keeps too, and does nothing else (the welcome overlay stays hidden).
    await handOver(page, 3, '/srv');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#handover').count(), 0);
    assert.deepEqual(await named(page, 'scan_handed_over'), [{ id: 1 }]);

    // Two hand-overs in a row: the question is about the later one.
    await handOver(page, 4, '/srv/a');
    await handOver(page, 5, '/home/ann');
    assert.equal(await page.textContent('#handover-text'), 'Scan ~ instead of /usr?');
    await page.click('#handover-scan');
    assert.deepEqual(await named(page, 'scan_handed_over'), [{ id: 1 }, { id: 5 }]);
    assert.equal(await page.locator('#handover').count(), 0);
  });
  // While a scan runs it asks too.
  await withPage(fx, { fake: { drives: DRIVES, pages: usr } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/usr' });
    await handOver(page, 7, '/tmp');
    assert.equal(await page.textContent('#handover-text'), 'Scan /tmp instead of /usr?');
    assert.deepEqual(await named(page, 'scan_handed_over'), []);
  });
});

test('reveal: when no program here shows folders, a toast names the folder and copies its path', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    await page.evaluate(() => {
      window.__fake.handlers.open_explorer = () => ({ folder: '/home/ann/Documents' });
      window.__fake.handlers.export_scan_report = () => '/home/ann/Documents/quarrow-report.html';
      window.__fake.handlers.open_log_dir = () => ({ folder: '/home/ann/.local/share/com.quarrow.app/logs' });
      window.__copied = [];
      navigator.clipboard.writeText = async (t) => void window.__copied.push(t);
    });
    await scanDone(page);
    await page.click('#btn-export');
    const toast = page.locator('#toasts .toast.err', { hasText: 'No program here can show folders' });
    await toast.waitFor();
    assert.equal(
      await toast.locator('.toast-text').textContent(),
      'No program here can show folders. The folder is /home/ann/Documents',
    );
    await toast.locator('.toast-action').click();
    assert.deepEqual(await page.evaluate(() => window.__copied), ['/home/ann/Documents']);

    await page.click('#btn-settings');
    await page.click('#settings .set-nav-item[data-section="about"]');
    await page.click('#set-open-logs');
    await page
      .locator('#toasts .toast-text', { hasText: 'The folder is /home/ann/.local/share/com.quarrow.app/logs' })
      .waitFor();
    assert.equal(await page.locator('#toasts', { hasText: 'Log folder is not available' }).count(), 0);
  });
});

test('tray notice: closing to the tray is told once a run, and the setting turns it off', async (fx) => {
  const closed = (page) => page.evaluate(() => window.__fake.emit('closed_to_tray', null));
  const notes = (page) => named(page, 'show_notification');
  await withPage(fx, { fake: { drives: DRIVES } }, async (page) => {
    await closed(page);
    await closed(page);
    const sent = await notes(page);
    assert.equal(sent.length, 1, 'once a run');
    assert.equal(sent[0].summary, 'Quarrow');
    assert.ok(sent[0].body.startsWith('Quarrow keeps running in the tray.'), sent[0].body);
  });
  await withPage(fx, { fake: { drives: DRIVES } }, async (page) => {
    await page.click('#btn-settings');
    const box = page.locator('#set-tray-notice');
    assert.equal(await box.isChecked(), true, 'on by default');
    await box.click();
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_tray_notice')), 'off');
    await closed(page);
    assert.deepEqual(await notes(page), []);
  });
  await withPage(fx, { fake: { drives: DRIVES }, storage: { quarrow_tray_notice: 'off' } }, async (page) => {
    await closed(page);
    assert.deepEqual(await notes(page), [], 'off stays off at the next start');
    await page.click('#btn-settings');
    assert.equal(await page.locator('#set-tray-notice').isChecked(), false);
  });
});
