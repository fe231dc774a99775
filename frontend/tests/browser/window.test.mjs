// The rough edges a new user meets in the main window: links, a paused scan,
// the way back from the preferences, the window at its smallest size and the
// tooltip near the edges. In the main window as shipped (dist assets) with the
// scripted shell and a paused clock.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);

async function scanned(page, path, bytes) {
  await emit(page, { t: 'start', epoch: 1, path });
  await emit(page, { t: 'done', epoch: 1, bytes, dirs: 2, elapsed_ms: 1, files: 3 });
  await tick(page, 600);
}

test('window: a link shows a link glyph and where it points, never a folder at 0 B', async (fx) => {
  const pages = {
    0: childrenPage(0, '/srv', [
      { n: 'data', d: true, idx: 1, s: 5000, files: 2, dirs: 0, done: true },
      { n: 'notes.txt', s: 1000 },
      // The native rows of links: one to a folder (d true, no node), one to a file, one unreadable.
      { n: 'etc', d: true, s: 0, link: '/etc' },
      { n: 'latest', d: false, s: 0, link: 'notes.txt' },
      { n: 'odd', d: false, s: 0, link: '' },
    ]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, viewport: { width: 1200, height: 800 } }, async (page) => {
    await scanned(page, '/srv', 6000);
    const rows = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('#list .lp-row')].map((r) => [
          r.querySelector('.lp-text').textContent,
          {
            glyph: r.querySelector('.lp-glyph')?.classList.contains('lp-link-glyph')
              ? 'link'
              : r.querySelector('.lp-glyph')
                ? 'folder'
                : 'none',
            to: r.querySelector('.lp-link')?.textContent ?? null,
            size: r.querySelector('.lp-size').textContent,
            title: r.querySelector('.lp-name').getAttribute('title'),
            label: r.getAttribute('aria-label'),
          },
        ]),
      ),
    );
    assert.deepEqual(rows.etc, {
      glyph: 'link',
      to: 'link to /etc',
      size: '',
      title: 'link to /etc',
      label: 'Link etc, link to /etc',
    });
    assert.deepEqual(rows.latest.glyph + ' ' + rows.latest.to, 'link link to notes.txt');
    assert.equal(rows.odd.to, 'link (its target cannot be read)');
    assert.equal(rows.data.glyph, 'folder');
    assert.equal(rows['notes.txt'].glyph, 'none');
    // A link is no folder to open: a double click selects it and asks for no page.
    await page.dblclick('#list .lp-row[data-id="d0:f:etc"]');
    await tick(page, 20);
    assert.deepEqual(
      await page.evaluate(() => window.__fake.named('list_children').map((a) => a.idx)),
      [0, 0],
      'only the root page (start and done)',
    );
    assert.equal(await page.textContent('#st-stats'), '/srv/etc · 0 B');
  });
});

test('window: the tooltip is placed by its measured size, above or left of the pointer near the edges, always whole', async (fx) => {
  const home = '/home/ann';
  const pages = {
    0: childrenPage(0, home, [{ n: '.cache', d: true, idx: 1, s: 8 * GB, files: 123456, dirs: 4000, done: true }]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, viewport: { width: 800, height: 500 } }, async (page) => {
    await scanned(page, home, 8 * GB);
    const wrap = await page.locator('#canvas-wrap').boundingBox();
    const corners = [
      ['top left', wrap.x + 10, wrap.y + 10],
      ['top right', wrap.x + wrap.width - 10, wrap.y + 10],
      ['bottom left', wrap.x + 10, wrap.y + wrap.height - 10],
      ['bottom right', wrap.x + wrap.width - 10, wrap.y + wrap.height - 10],
      ['middle', wrap.x + wrap.width / 2, wrap.y + wrap.height / 2],
    ];
    for (const [where, x, y] of corners) {
      await page.mouse.move(x, y);
      const tip = await page.locator('#tooltip').boundingBox();
      assert.ok(tip, `${where}: a tooltip`);
      const text = await page.textContent('#tooltip');
      assert.ok(text.includes('Safe to clean once the apps using it are closed'), `${where}: the advice is in it`);
      assert.ok(tip.height > 100, `${where}: a tooltip taller than 100 px (${tip.height})`);
      const inside =
        tip.x >= wrap.x &&
        tip.y >= wrap.y &&
        tip.x + tip.width <= wrap.x + wrap.width &&
        tip.y + tip.height <= wrap.y + wrap.height;
      assert.ok(inside, `${where}: tooltip ${JSON.stringify(tip)} whole inside ${JSON.stringify(wrap)}`);
      // Beside the pointer, never under it: the pointer must not hide what the tooltip says.
      const covers = x >= tip.x && x <= tip.x + tip.width && y >= tip.y && y <= tip.y + tip.height;
      assert.ok(!covers, `${where}: the tooltip covers the pointer`);
    }
  });
});

test('window: a paused scan reads "Paused" with the figures so far, and "Scanning" again on resume', async (fx) => {
  const pages = { 0: childrenPage(0, '/', []) };
  await withPage(fx, { fake: { drives: DRIVES, pages } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    await tick(page, 1000);
    await emit(page, {
      t: 'progress',
      epoch: 1,
      bytes: 50 * 2 ** 30,
      files: 1234,
      dirs: 99,
      done_dirs: 19,
      total_dirs: 100,
      cur: '/usr',
    });
    assert.equal(await page.textContent('#st-stats'), 'Scanning: /');
    await page.click('#btn-pause');
    assert.deepEqual(await page.evaluate(() => window.__fake.named('set_paused')), [{ paused: true }]);
    assert.equal(await page.textContent('#st-stats'), 'Paused: / · 50.0 GB in 1,234 files so far');
    assert.equal(await page.textContent('#btn-pause'), 'Resume');
    // The walk's last report while it stops, within the throttle: the figures follow.
    await emit(page, {
      t: 'progress',
      epoch: 1,
      bytes: 51 * 2 ** 30,
      files: 1300,
      dirs: 99,
      done_dirs: 19,
      total_dirs: 100,
      cur: '/usr',
    });
    assert.equal(await page.textContent('#st-stats'), 'Paused: / · 51.0 GB in 1,300 files so far');
    await page.click('#btn-pause');
    assert.equal(await page.textContent('#st-stats'), 'Scanning: /');
    await emit(page, { t: 'done', epoch: 1, bytes: 60 * GB, dirs: 1, elapsed_ms: 1, files: 1500 });
    assert.equal(await page.textContent('#st-stats'), 'Scan complete');
  });
});

test('window: the preferences have a visible Close button, and Esc is among the shortcuts', async (fx) => {
  for (const locale of ['en-US', 'de-DE', 'zh-CN']) {
    await withPage(fx, { fake: { drives: DRIVES }, viewport: { width: 800, height: 500 }, locale }, async (page) => {
      await page.click('#btn-settings');
      const close = page.locator('#settings #set-close');
      assert.equal(await close.count(), 1, `${locale}: a Close button`);
      const box = await close.boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= 500 && box.x + box.width <= 800, `${locale}: in view`);
      const label = (await close.textContent()).trim();
      assert.equal(label, { 'en-US': 'Close', 'de-DE': 'Schließen', 'zh-CN': '关闭' }[locale]);
      // Not the window's own close: that one would hide or quit the application.
      assert.equal(await close.evaluate((el) => !!el.closest('.ozk-winheader')), false);
      await page.click('#settings .set-nav-item[data-section="about"]');
      const keys = await page.evaluate(() =>
        [...document.querySelectorAll('.shortcut-row .shortcut-key')].map((k) => k.textContent),
      );
      assert.ok(keys.includes('Esc'), `${locale}: Esc listed among ${keys}`);
      await close.click();
      assert.equal(await page.locator('#settings').count(), 0, `${locale}: closed`);
      assert.equal(await page.evaluate(() => window.__fake.named('window.close').length), 0, 'the window stays');
    });
  }
});

/** Visible columns of the list's header, and the narrowest room a long name gets against 12 of its characters. */
function listLayout(page) {
  return page.evaluate(() => {
    const shown = (el) => !!el && el.getBoundingClientRect().width > 0 && getComputedStyle(el).display !== 'none';
    const cols = ['lp-name', 'lp-size', 'lp-share', 'lp-files'].filter((c) =>
      shown(document.querySelector('.lp-colrow .' + c)),
    );
    const probe = document.createElement('canvas').getContext('2d');
    let room = Infinity;
    for (const t of document.querySelectorAll('#list .lp-row .lp-text')) {
      probe.font = getComputedStyle(t).font;
      const twelve = probe.measureText(t.textContent.slice(0, 12)).width;
      room = Math.min(room, t.getBoundingClientRect().width / twelve);
    }
    const row = document.querySelector('#list .lp-row');
    return { cols, room, fits: row.scrollWidth <= row.clientWidth + 1 };
  });
}

test('window: at 800 × 500 the list gives way column by column (files, then share) and names keep 12 characters', async (fx) => {
  const long = (n) => n + '-with-a-rather-long-name-that-never-fits';
  const pages = {
    0: childrenPage(0, '/usr', [
      { n: long('share'), d: true, idx: 1, s: 5 * GB, files: 30000, dirs: 2000, done: true },
      { n: long('lib'), d: true, idx: 2, s: 3 * GB, files: 20000, dirs: 1500, done: true },
      { n: long('archive') + '.tar.gz', s: 1 * GB },
    ]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, viewport: { width: 800, height: 500 } }, async (page) => {
    await scanned(page, '/usr', 9 * GB);
    let l = await listLayout(page);
    assert.deepEqual(l.cols, ['lp-name', 'lp-size', 'lp-share'], '800 px: the file counts give way first');
    assert.ok(l.room >= 1 && l.fits, `800 px: names keep 12 characters (${l.room.toFixed(2)} × 12)`);
    // Narrower still (the panel squeezed by hand): the share goes too, and names still keep 12.
    await page.evaluate(() => (document.getElementById('listpanel').style.width = '240px'));
    await tick(page, 50);
    l = await listLayout(page);
    assert.deepEqual(l.cols, ['lp-name', 'lp-size'], '240 px: then the share');
    assert.ok(l.room >= 1 && l.fits, `240 px: names keep 12 characters (${l.room.toFixed(2)} × 12)`);
    await page.setViewportSize({ width: 1600, height: 900 });
    await page.evaluate(() => (document.getElementById('listpanel').style.width = ''));
    await tick(page, 50);
    l = await listLayout(page);
    assert.deepEqual(l.cols, ['lp-name', 'lp-size', 'lp-share', 'lp-files'], 'wide: every column');
  });
});

test('window: the filter field shows its whole placeholder in every language at 800 × 500', async (fx) => {
  for (const lang of ['zh', 'en', 'de', 'ja', 'es']) {
    await withPage(
      fx,
      { fake: { drives: DRIVES }, viewport: { width: 800, height: 500 }, storage: { quarrow_lang: lang } },
      async (page) => {
        const m = await page.evaluate(() => {
          const f = document.getElementById('filter');
          const cs = getComputedStyle(f);
          const probe = document.createElement('canvas').getContext('2d');
          probe.font = cs.font;
          const room = f.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
          return { text: f.placeholder, need: probe.measureText(f.placeholder).width, room };
        });
        assert.ok(m.need <= m.room, `${lang}: "${m.text}" needs ${m.need.toFixed(1)} px, has ${m.room} px`);
      },
    );
  }
});

test('window: "~" in the address bar is the home folder, and Home heads the welcome list with a size only from an earlier scan', async (fx) => {
  const home = '/home/ann';
  const pages = { 0: childrenPage(0, home, [{ n: 'big.iso', s: 3 * 2 ** 30 }]) };
  const cards = (page, where) =>
    page.evaluate(
      (w) =>
        [...document.querySelectorAll(w + ' .drive')].map((b) =>
          [b.dataset.root, ...[...b.querySelectorAll('div')].map((d) => d.textContent)].join('|'),
        ),
      where,
    );
  await withPage(fx, { fake: { drives: DRIVES, pages, home } }, async (page) => {
    await tick(page, 50);
    assert.deepEqual(await cards(page, '#welcome'), [
      '/home/ann|~|Home|/home/ann|',
      '/|/|Local disk||Total 279 GB · Free 93.1 GB',
    ]);
    assert.deepEqual(
      await page.evaluate(() => window.__fake.named('start_scan')),
      [],
      'nothing is scanned at start-up',
    );
    for (const typed of ['~', ' ~/src ', '~/', '~ann', 'notes/~']) {
      await page.fill('#addr', typed);
      await page.press('#addr', 'Enter');
    }
    assert.deepEqual(
      (await page.evaluate(() => window.__fake.named('start_scan'))).map((a) => a.path),
      ['/home/ann', '/home/ann/src', '/home/ann/', '~ann', 'notes/~'],
    );
    // A finished scan of the home folder remembers its size for the next start.
    await emit(page, { t: 'start', epoch: 9, path: home });
    await emit(page, { t: 'done', epoch: 9, bytes: 3 * 2 ** 30, disk: 3 * 2 ** 30, dirs: 1, elapsed_ms: 1, files: 1 });
    await tick(page, 600);
    await page.click('#btn-scan');
    assert.deepEqual((await cards(page, '#dlg-scan'))[0], '/home/ann|~|Home|/home/ann|Last scan: 3.0 GB');
  });
  // The next start: the size from the scan before, still without scanning.
  await withPage(
    fx,
    {
      fake: { drives: DRIVES, home },
      storage: { quarrow_home_size: JSON.stringify({ path: home, bytes: 5 * 2 ** 30 }) },
    },
    async (page) => {
      await tick(page, 50);
      assert.equal((await cards(page, '#welcome'))[0], '/home/ann|~|Home|/home/ann|Last scan: 5.0 GB');
      await page.click('#welcome .drive[data-root="/home/ann"]');
      assert.deepEqual(await page.evaluate(() => window.__fake.named('start_scan')), [
        { path: '/home/ann', one_file_system: true },
      ]);
    },
  );
  // Someone else's remembered home is not shown as this one's.
  await withPage(
    fx,
    { fake: { drives: DRIVES, home }, storage: { quarrow_home_size: JSON.stringify({ path: '/home/bob', bytes: 5 }) } },
    async (page) => {
      await tick(page, 50);
      assert.equal((await cards(page, '#welcome'))[0], '/home/ann|~|Home|/home/ann|');
    },
  );
});
