// The main window as built for shipping (dist assets), driven in Chromium with
// a scripted stand-in for the shell and Playwright's fake clock, so every time
// step is explicit and no test sleeps.

import path from 'node:path';
import { buildAssets } from '../../build.mjs';
import { OUT_DIR, assert, test } from './harness.mjs';
import { childrenPage, installFakeShell } from './fake-shell.mjs';

let built = null;
/** The shipped eight assets, built once per run into .browser-test/app/. */
export function buildApp() {
  built ??= buildAssets({ outdir: path.join(OUT_DIR, 'app') });
  return built;
}

const NONCE_PLACEHOLDER = '__QUARROW_STYLE_NONCE__';
const TEST_NONCE = 'dGVzdG5vbmNl';
/** The policy the shell sends with its pages (config/app.json), with the served nonce. */
const SHELL_CSP = [
  "default-src 'self'",
  "script-src 'self'",
  `style-src 'self' 'unsafe-inline' 'nonce-${TEST_NONCE}'`,
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
  "object-src 'none'",
  "base-uri 'self'",
].join('; ');

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '系统卷', root: '/', total: 300 * GB, free: 100 * GB }];

/**
 * Opens app/<file> in a fresh context and runs fn(page); the context is closed
 * afterwards. With `fake` the shell stand-in is installed with those options;
 * without, the page runs as it would in a plain browser (preview mode). The
 * clock is paused once the page has started; tests advance it with tick().
 */
export async function withPage(
  fx,
  {
    file = 'index.html',
    fake,
    storage,
    overrides,
    locale,
    colorScheme,
    viewport = { width: 1000, height: 700 },
    ready,
  },
  fn,
) {
  await buildApp();
  const context = await fx.browser.newContext({ viewport, locale, colorScheme });
  try {
    const page = await context.newPage();
    const errors = [];
    // Errors a test raises on purpose carry a marker; any other page error fails the test.
    page.on('pageerror', (e) => {
      if (!String(e && e.message).includes('expected-in-test')) errors.push(e);
    });
    if (storage) {
      await page.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storage);
    }
    if (overrides) {
      // Read-only document properties a test pins, e.g. "document.visibilityState".
      await page.addInitScript((entries) => {
        for (const [name, value] of Object.entries(entries)) {
          const [obj, prop] = name.split('.');
          Object.defineProperty(window[obj], prop, { configurable: true, get: () => value });
        }
      }, overrides);
    }
    if (fake) await page.addInitScript(installFakeShell, fake);
    // Serve the pages under the shell's content security policy, nonce included,
    // so that anything the policy would refuse in the application fails here too.
    await page.route('**/*.html', async (route) => {
      const res = await route.fetch();
      const body = (await res.text()).replaceAll(NONCE_PLACEHOLDER, TEST_NONCE);
      await route.fulfill({ response: res, body, headers: { ...res.headers(), 'content-security-policy': SHELL_CSP } });
    });
    page.on('console', (m) => {
      if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) errors.push(new Error(m.text()));
    });
    await page.clock.install({ time: 1_000_000 });
    await page.goto(fx.baseUrl + 'app/' + file);
    await page.waitForFunction(ready ?? (() => !!window.__fake?.calls.some((c) => c[0] === 'list_drives')));
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1000);
    await fn(page);
    if (errors.length) throw errors[0];
  } finally {
    await context.close().catch(() => {});
  }
}

export const tick = (page, ms) => page.clock.runFor(ms);
const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);
const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
const named = (page, name) => page.evaluate((n) => window.__fake.named(n), name);

/** id → [disabled, title] of every toolbar button. */
function toolbar(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#toolbar button')].map((b) => [b.id.replace('btn-', ''), b.disabled]),
    ),
  );
}

function expectToolbar(actual, enabled, where) {
  const ids = ['scan', 'pause', 'stop', 'export', 'back', 'fwd', 'up', 'root', 'fit', 'free', 'unscanned', 'settings'];
  for (const id of ids) {
    assert.equal(!actual[id], enabled.includes(id), `${where}: ${id} enabled`);
  }
}

test('app: progress bar follows time and data, throttles at 450 ms and never goes back', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: { 0: childrenPage(0, '/', []) } } }, async (page) => {
    // A start the page never asked for is followed.
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    assert.equal(await text(page, '#st-stats'), 'Scanning: /');
    assert.equal(await page.inputValue('#addr'), '/');
    assert.equal(await page.locator('#welcome').count(), 0, 'welcome hidden');
    await tick(page, 15000);
    // 15 s: time part 10; on disk 50 % of the used 200 GB, dirs 30 %: data part 30. The
    // volume's used space is allocated space: the apparent size (a tenth here,
    // sparse files) is not what it is compared with.
    await emit(page, {
      t: 'progress',
      epoch: 1,
      bytes: 10 * GB,
      disk: 100 * GB,
      cur: '/x',
      dirs: 1,
      files: 1,
      done_dirs: 30,
      total_dirs: 100,
    });
    assert.equal(await text(page, '#pbar-text'), '30%');
    await tick(page, 449);
    await emit(page, { t: 'progress', epoch: 1, bytes: 15 * GB, disk: 150 * GB, done_dirs: 60, total_dirs: 100 });
    assert.equal(await text(page, '#pbar-text'), '30%', '449 ms later: ignored');
    await tick(page, 1);
    await emit(page, { t: 'progress', epoch: 1, bytes: 15 * GB, disk: 150 * GB, done_dirs: 60, total_dirs: 100 });
    assert.equal(await text(page, '#pbar-text'), '60%', '450 ms later: used');
    await tick(page, 450);
    await emit(page, { t: 'progress', epoch: 1, bytes: 15 * GB, disk: 150 * GB, done_dirs: 61, total_dirs: 1000 });
    assert.equal(await text(page, '#pbar-text'), '60%', 'never backwards');
    assert.equal(await page.evaluate(() => document.getElementById('pbar-fill').style.width), '60%');
    await emit(page, { t: 'done', epoch: 1, bytes: 1, dirs: 1, elapsed_ms: 1, files: 1 });
    assert.equal(await text(page, '#pbar-text'), '100%');
    assert.ok(await page.evaluate(() => document.getElementById('pbar').classList.contains('done')));

    // A path on no listed volume: time alone, up to 20 %, then 100 % on done.
    await emit(page, { t: 'start', epoch: 2, path: 'Z:\\data' });
    assert.equal(await text(page, '#pbar-text'), '0%');
    assert.ok(!(await page.evaluate(() => document.getElementById('pbar').classList.contains('done'))));
    await tick(page, 30000);
    await emit(page, { t: 'progress', epoch: 2, bytes: 25 * GB, disk: 250 * GB, done_dirs: 99, total_dirs: 100 });
    assert.equal(await text(page, '#pbar-text'), '20%');
    await tick(page, 60000);
    await emit(page, { t: 'progress', epoch: 2, bytes: 29 * GB, disk: 290 * GB, done_dirs: 99, total_dirs: 100 });
    assert.equal(await text(page, '#pbar-text'), '20%');
    await emit(page, { t: 'done', epoch: 2, bytes: 1, dirs: 1, elapsed_ms: 1, files: 1 });
    assert.equal(await text(page, '#pbar-text'), '100%');
  });
});

test('app: toolbar states, epoch filter, adoption and cancel', async (fx) => {
  await withPage(
    fx,
    { fake: { drives: DRIVES, pages: { 0: childrenPage(0, '/', [{ n: 'a.bin', s: 10 }]) } } },
    async (page) => {
      expectToolbar(await toolbar(page), ['scan', 'free', 'unscanned', 'settings'], 'before any scan');
      assert.equal(
        await page.getAttribute('#btn-export', 'title'),
        'Run a scan first — export is available after a scan finishes',
      );
      assert.equal(await text(page, '#st-stats'), 'Ready');
      assert.equal(await text(page, '#pbar-text'), '0%');

      await page.fill('#addr', '   ');
      await page.press('#addr', 'Enter');
      assert.equal((await named(page, 'start_scan')).length, 0, 'blank address starts nothing');
      await page.fill('#addr', ' /home ');
      await page.press('#addr', 'Enter');
      assert.deepEqual(await named(page, 'start_scan'), [{ path: '/home', one_file_system: true }]);
      await emit(page, { t: 'start', epoch: 1, path: '/home' });
      expectToolbar(await toolbar(page), ['pause', 'stop', 'root', 'fit', 'free', 'unscanned', 'settings'], 'scanning');

      await page.click('#btn-pause');
      assert.equal(await text(page, '#btn-pause'), 'Resume');
      assert.deepEqual(await named(page, 'set_paused'), [{ paused: true }]);

      // A done event of another epoch is dropped while scanning (paused: the figures so far).
      await emit(page, { t: 'done', epoch: 7, bytes: 0, dirs: 0, elapsed_ms: 0, files: 0 });
      assert.equal(await text(page, '#st-stats'), 'Paused: /home · 0 B in 0 files so far');

      await page.click('#btn-stop');
      assert.equal(await text(page, '#st-stats'), 'Stopping…');
      assert.equal((await named(page, 'cancel_scan')).length, 1);
      await emit(page, { t: 'cancel', epoch: 1, bytes: 0, dirs: 0, elapsed_ms: 0, files: 0 });
      assert.equal(await text(page, '#st-stats'), 'Canceled');
      assert.equal(await text(page, '#pbar-text'), '');
      // After a cancel the epoch is known, so the partial scan can be exported.
      expectToolbar(
        await toolbar(page),
        ['scan', 'export', 'root', 'fit', 'free', 'unscanned', 'settings'],
        'after cancel',
      );
      assert.equal(
        await page.getAttribute('#btn-export', 'title'),
        'Export scan report — HTML + CSV to your Documents folder',
      );

      // Idle after epoch 1: a progress event of epoch 2 is adopted without showing its counters.
      await tick(page, 1000);
      const before = (await named(page, 'list_children')).length;
      await emit(page, { t: 'progress', epoch: 2, bytes: 200 * GB, disk: 200 * GB, done_dirs: 90, total_dirs: 100 });
      assert.equal(await text(page, '#st-stats'), 'Scanning: …');
      assert.equal(await text(page, '#pbar-text'), '0%');
      const lc = await named(page, 'list_children');
      assert.deepEqual(lc.slice(before), [{ epoch: 2, idx: 0, cap: 5000, by: 'disk' }]);
      expectToolbar(await toolbar(page), ['pause', 'stop', 'root', 'fit', 'free', 'unscanned', 'settings'], 'adopted');
      await tick(page, 450);
      await emit(page, { t: 'progress', epoch: 2, bytes: 100 * GB, disk: 100 * GB, done_dirs: 90, total_dirs: 100 });
      assert.equal(await text(page, '#pbar-text'), '50%', 'a further event of the adopted scan moves the bar');
      await emit(page, { t: 'done', epoch: 2, bytes: 0, dirs: 0, elapsed_ms: 0, files: 0 });
      expectToolbar(
        await toolbar(page),
        ['scan', 'export', 'root', 'fit', 'free', 'unscanned', 'settings'],
        'after done',
      );
      assert.equal(await text(page, '#st-stats'), 'Scan complete');
    },
  );
});

test('app: a scan that ended before the page listened is shown complete, with its treemap', async (fx) => {
  const snapshot = {
    epoch: 1,
    root: '/tiny',
    final: { t: 'done', epoch: 1, bytes: 100, dirs: 1, elapsed_ms: 1, files: 1 },
  };
  const pages = { 0: childrenPage(0, '/tiny', [{ n: 'f.bin', s: 100 }]) };
  await withPage(fx, { fake: { drives: DRIVES, pages, snapshot } }, async (page) => {
    await tick(page, 600);
    assert.equal(await page.locator('#welcome').count(), 0, 'welcome hidden');
    assert.equal(await page.inputValue('#addr'), '/tiny');
    assert.equal(await text(page, '#st-stats'), 'Scan complete');
    assert.equal(await text(page, '#pbar-text'), '100%');
    assert.deepEqual(await crumbs(page), ['/tiny']);
    // The one file fills the canvas: its centre is not the background.
    const centre = await page.evaluate(() => {
      const c = document.getElementById('treemap');
      return [
        ...c
          .getContext('2d')
          .getImageData(c.width >> 1, c.height >> 1, 1, 1)
          .data.slice(0, 3),
      ];
    });
    assert.ok(centre.join() !== '20,24,29', `treemap drawn (centre ${centre})`);
    assert.ok(!(await page.isDisabled('#btn-export')), 'export possible');
  });
});

/** A chain root → A → B, each filling its parent, so a click at the centre hits the innermost. */
const CHAIN = {
  0: childrenPage(0, '/', [{ n: 'A', d: true, idx: 1, s: 100, files: 1, dirs: 1, done: true }]),
  1: childrenPage(1, '/A', [{ n: 'B', d: true, idx: 2, s: 100, files: 1, dirs: 0, done: true }]),
  2: childrenPage(2, '/A/B', [{ n: 'f.bin', s: 100 }]),
};

const crumbs = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent));

test('app: expand, back and forward, breadcrumb, up and root', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: CHAIN } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    await emit(page, { t: 'done', epoch: 1, bytes: 100, dirs: 2, elapsed_ms: 1, files: 1 });
    await tick(page, 600);
    const box = await page.locator('#treemap').boundingBox();
    const centre = async () => {
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await tick(page, 600);
    };
    assert.deepEqual(await crumbs(page), ['/']);
    expectToolbar(
      await toolbar(page),
      ['scan', 'export', 'root', 'fit', 'free', 'unscanned', 'settings'],
      'nothing expanded',
    );

    await centre();
    await centre();
    assert.deepEqual(await crumbs(page), ['/', 'A', 'B']);
    assert.equal(await text(page, '#breadcrumb .crumb.current'), 'B');
    expectToolbar(
      await toolbar(page),
      ['scan', 'export', 'back', 'up', 'root', 'fit', 'free', 'unscanned', 'settings'],
      'two expanded',
    );

    await page.click('#btn-back');
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/']);
    expectToolbar(
      await toolbar(page),
      ['scan', 'export', 'fwd', 'root', 'fit', 'free', 'unscanned', 'settings'],
      'after two backs',
    );
    await page.click('#btn-fwd');
    assert.deepEqual(await crumbs(page), ['/', 'A']);
    assert.ok(!(await page.isDisabled('#btn-fwd')), 'one step forward left');

    // A new expansion empties the forward list.
    await tick(page, 600);
    await centre();
    assert.deepEqual(await crumbs(page), ['/', 'A', 'B']);
    assert.ok(await page.isDisabled('#btn-fwd'));

    // A crumb opened in place opens full-size: that level fills the map, nothing open in place below it.
    await page.click('#breadcrumb .crumb >> nth=1');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/', 'A']);
    assert.equal(await text(page, '#breadcrumb .crumb.view-root'), 'A');
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/', 'A', 'B'], 'the crumb was a step');

    await page.click('#btn-up');
    assert.deepEqual(await crumbs(page), ['/', 'A']);
    await page.click('#btn-root');
    assert.deepEqual(await crumbs(page), ['/']);
    assert.ok(await page.isDisabled('#btn-up'));
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/', 'A'], 'Home was a step');
  });
});

test('app: in a tree too big for the store, open A, open B, open a child of B: crumbs root › B › child', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES } }, async (page) => {
    // Two folders of 60,000 empty subfolders each (no tiles of their own) and
    // one drawn entry each; together over the store's 100,000 nodes.
    await page.evaluate(() => {
      const many = (from) =>
        Array.from({ length: 60000 }, (_, i) => ({
          n: 's' + i,
          d: true,
          s: 0,
          idx: from + i,
          files: 0,
          dirs: 0,
          done: true,
        }));
      const dir = (idx, path, items, files, dirs) => ({
        epoch: 0,
        idx,
        path,
        s: 100,
        files,
        dirs,
        done: true,
        denied: false,
        timed_out: false,
        items,
        files_total: files,
      });
      window.__fake.pages = {
        0: dir(
          0,
          '/',
          [
            { n: 'A', d: true, s: 100, idx: 1, files: 1, dirs: 60000, done: true },
            { n: 'B', d: true, s: 100, idx: 2, files: 1, dirs: 60001, done: true },
          ],
          2,
          120003,
        ),
        1: dir(1, '/A', [...many(10), { n: 'a.bin', d: false, s: 100 }], 1, 60000),
        2: dir(
          2,
          '/B',
          [...many(100000), { n: 'child', d: true, s: 100, idx: 200000, files: 1, dirs: 0, done: true }],
          1,
          60001,
        ),
        200000: dir(200000, '/B/child', [{ n: 'c.bin', d: false, s: 100 }], 1, 0),
      };
    });
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    await emit(page, { t: 'done', epoch: 1, bytes: 200, dirs: 120003, elapsed_ms: 1, files: 2 });
    await tick(page, 600);
    const box = await page.locator('#treemap').boundingBox();
    // A and B share the root equally: A the left half, B the right half.
    const click = async (fx_, fy) => {
      await page.mouse.click(box.x + box.width * fx_, box.y + box.height * fy);
      await tick(page, 600);
    };
    await click(0.25, 0.5);
    assert.deepEqual(await crumbs(page), ['/', 'A']);
    await click(0.75, 0.5);
    assert.deepEqual(await crumbs(page), ['/', 'B']);
    await click(0.75, 0.5);
    assert.deepEqual(await crumbs(page), ['/', 'B', 'child']);
    // Back undoes one step at a time along the chain.
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/', 'B']);
  });
});

test('app: an empty or denied folder does not open', async (fx) => {
  const pages = {
    0: childrenPage(0, '/', [
      { n: 'empty', d: true, idx: 1, s: 100, files: 0, dirs: 0, done: true },
      { n: 'denied', d: true, idx: 2, s: 100, files: 0, dirs: 0, done: true, denied: true },
    ]),
    1: childrenPage(1, '/empty', []),
    2: childrenPage(2, '/denied', [], { denied: true }),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    await emit(page, { t: 'done', epoch: 1, bytes: 200, dirs: 2, elapsed_ms: 1, files: 0 });
    await tick(page, 600);
    const box = await page.locator('#treemap').boundingBox();
    for (const fx_ of [0.25, 0.75, 0.25]) {
      await page.mouse.click(box.x + box.width * fx_, box.y + box.height / 2);
      await tick(page, 600);
    }
    assert.deepEqual(await crumbs(page), ['/']);
    expectToolbar(
      await toolbar(page),
      ['scan', 'export', 'root', 'fit', 'free', 'unscanned', 'settings'],
      'after three clicks',
    );
  });
});

test('app: a rule state other than green is tinted and explained as "keep"', async (fx) => {
  const pages = { 0: childrenPage(0, '/', [{ n: 'keepme', d: false, s: 100 }]) };
  const userRules = [{ pattern: 'keepme', state: 'amber', reason: 'why', action: 'what' }];
  await withPage(fx, { fake: { drives: DRIVES, pages, userRules } }, async (page) => {
    await emit(page, { t: 'start', epoch: 1, path: '/' });
    await emit(page, { t: 'done', epoch: 1, bytes: 100, dirs: 1, elapsed_ms: 1, files: 1 });
    await tick(page, 600);
    const box = await page.locator('#treemap').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // The keep sign (an octagon, no circle) before the texts.
    const line = await page.evaluate(() => {
      const s = document.querySelector('#tooltip span:last-child');
      return (
        s && [
          s.className,
          s.firstElementChild?.getAttribute('class'),
          !!s.querySelector('svg circle'),
          s.textContent.trim(),
        ]
      );
    });
    assert.deepEqual(line, ['rule-red', 'rule-sign', false, 'why · what']);
  });
});

test('app: preview outside the shell, filter delay, Escape in the filter, context menu placement', async (fx) => {
  await withPage(fx, { ready: () => !!window.__rd && window.__rd.items.length > 0 }, async (page) => {
    assert.equal(await page.locator('#welcome').count(), 0, 'no welcome overlay in preview');
    assert.equal(await page.evaluate(() => window.__rd.items.length), 6);

    await page.focus('#filter');
    await page.keyboard.type('s');
    await tick(page, 200);
    await page.keyboard.type('ys');
    await tick(page, 249);
    assert.equal(await page.evaluate(() => window.__rd.filterText), '', 'each keystroke restarts the delay');
    await tick(page, 1);
    assert.equal(await page.evaluate(() => window.__rd.filterText), 'sys');
    await page.keyboard.type('x');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.__rd.filterText), '', 'Escape clears at once');
    assert.equal(await page.inputValue('#filter'), '');
    assert.ok(await page.evaluate(() => document.activeElement?.id !== 'filter'), 'Escape leaves the field');
    await tick(page, 1000);
    assert.equal(await page.evaluate(() => window.__rd.filterText), '', 'the cancelled delay never fires');

    // __demoFeed drives the controller as scan events would.
    await page.evaluate(() => window.__demoFeed([{ t: 'start', epoch: 1, path: 'C:\\' }]));
    assert.equal(await text(page, '#st-stats'), 'Scanning: C:\\');
    await page.evaluate(() => window.__demoFeed([{ t: 'cancel', epoch: 1 }]));
    await page.evaluate(() => {
      const r = window.__rd;
      const root = window.__store.reset('C:\\');
      root.loaded = true;
      root.size = 100;
      root.children = [{ n: 'a<b>.bin', d: false, s: 100 }];
      r.dataChanged();
    });
    await tick(page, 600);

    const box = await page.locator('#treemap').boundingBox();
    await page.mouse.click(box.x + box.width - 3, box.y + box.height - 3, { button: 'right' });
    const menu = await page.locator('#ctxmenu').boundingBox();
    assert.close(menu.x + menu.width, box.x + box.width - 4, 0.5, 'right edge 4 px inside');
    assert.close(menu.y + menu.height, box.y + box.height - 4, 0.5, 'bottom edge 4 px inside');
    const acts = await page.evaluate(() =>
      [...document.querySelectorAll('#ctxmenu .mi[data-act]')].map((m) => m.dataset.act),
    );
    assert.deepEqual(acts, ['open', 'copy-path', 'copy-name'], 'no rescan for a file');
    assert.equal(await text(page, '#ctxmenu .mi.disabled'), 'a<b>.bin · 100 B');

    await page.mouse.click(box.x + 10, box.y + 10, { button: 'right' });
    const near = await page.locator('#ctxmenu').boundingBox();
    assert.close(near.x, box.x + 10, 0.5, 'opened with room: at the pointer');
    await page.click('#ctxmenu .mi[data-act="copy-name"]');
    assert.equal(await page.locator('#ctxmenu').count(), 0, 'an action closes the menu');
    // The clipboard answers from the browser process, so the status follows a little later.
    await page.waitForFunction(() => document.getElementById('st-stats').textContent === 'Copied: a<b>.bin', null, {
      polling: 20,
      timeout: 5000,
    });

    await page.mouse.click(box.x + 10, box.y + 10, { button: 'right' });
    await page.click('#st-stats');
    assert.equal(await page.locator('#ctxmenu').count(), 0, 'a click elsewhere closes the menu');
  });
});

test('app: export toasts and reveal; page errors to the log', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: { 0: childrenPage(0, '/', []) } } }, async (page) => {
    await emit(page, { t: 'start', epoch: 4, path: '/' });
    await emit(page, { t: 'done', epoch: 4, bytes: 0, dirs: 0, elapsed_ms: 0, files: 0 });
    const report = '/home/u/Documents/Quarrow-Report-20261215-031500.html';
    await page.evaluate((p) => {
      window.__fake.handlers.export_scan_report = () => p;
      window.__fake.handlers.report_rows = () => ({ epoch: 4, paths: ['/', '/usr', '/srv/data'] });
    }, report);
    await page.click('#btn-export');
    await tick(page, 20);
    // The report's Status column repeats the map's advice for the folders it lists.
    assert.deepEqual(await named(page, 'report_rows'), [{ epoch: 4, by: 'disk' }]);
    const verdicts = {
      '/usr': { state: 'red', text: 'Operating system files · Remove software only with the package manager' },
    };
    assert.deepEqual(await named(page, 'export_scan_report'), [{ epoch: 4, lang: 'en', by: 'disk', verdicts }]);
    assert.deepEqual(await named(page, 'open_explorer'), [{ path: report }]);
    assert.equal(await text(page, '#toasts .toast.ok.show'), 'Report saved: Quarrow-Report-20261215-031500.html');

    // Native failure texts are Chinese: the toast says what they mean, the log keeps them.
    await page.evaluate(() => (window.__fake.handlers.export_scan_report = () => Promise.reject('磁盘已满')));
    await page.click('#btn-export');
    await tick(page, 20);
    const toasts = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('#toasts .toast')].map((t) => t.className + '|' + t.textContent),
      );
    assert.deepEqual(await toasts(), [
      'toast ok show|Report saved: Quarrow-Report-20261215-031500.html',
      'toast err show|Report export failed: unexpected error (details are in the log)',
    ]);
    assert.equal((await named(page, 'open_explorer')).length, 1, 'a failure reveals nothing');
    await tick(page, 3500 + 200);
    assert.equal(await page.locator('#toasts .toast').count(), 0, 'toasts leave after 3.5 s and their fade');

    // A mistyped path: the start is refused, the scan on screen stays usable.
    await page.evaluate(() => {
      window.__fake.handlers.start_scan = (a) => Promise.reject('路径不存在: ' + a.path);
      window.__fake.handlers.export_scan_report = (a) =>
        a.epoch === 4 ? '/d/Quarrow-Report-2.html' : Promise.reject(`代次不匹配: 请求 ${a.epoch} 当前 4`);
      window.__fake.handlers.open_explorer = () =>
        Promise.reject('refused: the page is not served from the app origin');
    });
    await page.fill('#addr', '/nope');
    await page.press('#addr', 'Enter');
    await tick(page, 20);
    assert.equal(await text(page, '#st-stats'), 'Cannot start scan: path does not exist or is not accessible');
    await page.click('#btn-export');
    await tick(page, 20);
    assert.deepEqual((await named(page, 'export_scan_report')).at(-1), { epoch: 4, lang: 'en', by: 'disk', verdicts });
    // … and a reveal that fails is told as such.
    assert.deepEqual(await toasts(), [
      'toast ok show|Report saved: Quarrow-Report-2.html',
      'toast err show|Could not show the item in the file manager',
    ]);
    await tick(page, 3500 + 200);

    // Page-wide errors and unhandled rejections reach the native log.
    await page.evaluate(() => {
      window.__fake.handlers.debug_log = () => Promise.reject('log unavailable');
      Promise.reject('nope ' + 'expected-in-test');
    });
    await page.evaluate(() =>
      window.dispatchEvent(new ErrorEvent('error', { message: 'Uncaught Error: boom', lineno: 7 })),
    );
    await tick(page, 10);
    const logged = (await named(page, 'debug_log')).map((a) => a.msg);
    assert.deepEqual(logged.slice(0, 3), [
      'export_scan_report failed: 磁盘已满',
      'start_scan failed for /nope: 路径不存在: /nope',
      'open_explorer failed for /d/Quarrow-Report-2.html: refused: the page is not served from the app origin',
    ]);
    assert.ok(logged.includes('ERR: Uncaught Error: boom @7'), JSON.stringify(logged));
    assert.ok(logged.includes('REJ: nope expected-in-test'), JSON.stringify(logged));
    assert.equal(logged.length, 5, 'a failing log call does not log itself');
  });
});

test('app: settings from the gear and the tray, language at once, Escape order, about links', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES } }, async (page) => {
    assert.equal(await page.locator('#welcome .drive').count(), 1);
    // The header follows the window's maximized state after every resize.
    const maxState = () =>
      page.evaluate(() => [
        document.documentElement.classList.contains('maximized'),
        document.querySelectorAll('.ozk-winheader-btn')[1].title,
      ]);
    assert.deepEqual(await maxState(), [false, 'Maximize']);
    await page.evaluate(() => {
      window.__fake.maximized = true;
      window.__fake.emit('__resized', { width: 1, height: 1 });
    });
    await tick(page, 20);
    assert.deepEqual(await maxState(), [true, 'Restore']);
    await page.click('.ozk-winheader-btn >> nth=0');
    assert.equal((await named(page, 'window.minimize')).length, 1);

    // Escape closing the drive dialog is the dialog's alone: the overlay behind it stays.
    await page.click('#btn-scan');
    assert.equal(await page.locator('#dlg-scan #dlg-scan-drives .drive').count(), 1);
    await page.keyboard.press('Escape');
    // The dialog's close event is a task of its own, not a timer of the fake clock.
    await page.waitForFunction(() => !document.getElementById('dlg-scan'), null, { polling: 20, timeout: 5000 });
    assert.equal(await page.locator('#welcome').count(), 1, 'and nothing else');

    await page.click('#btn-settings');
    assert.equal(await text(page, '.set-pref-title'), 'Preferences');
    await page.evaluate(() => window.__fake.emit('open-settings', null));
    assert.equal(await page.locator('#settings').count(), 1, 'the tray event keeps it open');

    await page.selectOption('#set-lang', 'de');
    assert.equal(await text(page, '.set-pref-title'), 'Einstellungen');
    assert.equal(await text(page, '.set-nav-item.on'), 'Allgemein');
    assert.equal(await text(page, 'label[for="set-lang"]'), 'Sprache');
    assert.equal(await text(page, '#btn-scan'), 'Scannen');
    assert.equal(await page.evaluate(() => localStorage.getItem('quarrow_lang')), 'de');
    await page.selectOption('#set-lang', 'en');

    await page.click('.set-nav-item[data-section="about"]');
    await tick(page, 20);
    assert.equal(await text(page, '.ozk-version-num'), 'v0.9.11');
    // A manual update check: the button is busy while it runs, so a second press starts nothing.
    await page.evaluate(() => {
      window.__fake.handlers['updater.check'] = () => new Promise((res) => (window.__answerCheck = res));
    });
    await page.click('#set-check-update');
    assert.equal(await text(page, '#set-check-update'), 'Checking…');
    assert.ok(await page.isDisabled('#set-check-update'));
    await page.evaluate(() => document.getElementById('set-check-update').click());
    await page.evaluate(() => window.__answerCheck(null));
    await tick(page, 20);
    assert.equal((await named(page, 'updater.check')).length, 1);
    assert.equal(await text(page, '#toasts .toast.ok'), 'You are up to date');
    assert.equal(await text(page, '#set-check-update'), 'Check for updates');
    // A program the system's package manager installed: the button says where updates come from, and stays so.
    await page.evaluate(() => (window.__fake.handlers['updater.check'] = () => ({ managed: true })));
    await page.click('#set-check-update');
    await tick(page, 20);
    assert.equal(await text(page, '#set-check-update'), "Updates come through your system's package manager");
    assert.ok(await page.isDisabled('#set-check-update'));
    assert.equal(await page.locator('dialog.ozk-update[open]').count(), 0, 'no update offered');
    await page.click('.set-nav-item[data-section="general"]');
    await page.selectOption('#set-lang', 'de');
    await page.click('.set-nav-item[data-section="about"]');
    assert.equal(await text(page, '#set-check-update'), 'Updates kommen über die Paketverwaltung des Systems');
    await page.click('.set-nav-item[data-section="general"]');
    await page.selectOption('#set-lang', 'en');
    await page.click('.set-nav-item[data-section="about"]');

    await page.click('.ozk-about-link[data-link="about.report"]');
    assert.deepEqual(await named(page, 'opener.openUrl'), [
      'mailto:support@quarrow.app?subject=Quarrow%20Problem%20Report',
    ]);
    await page.evaluate(() => (window.__fake.handlers.open_log_dir = () => false));
    await page.click('#set-open-logs');
    await tick(page, 20);
    assert.deepEqual(await named(page, 'debug_log'), [{ msg: 'open_log_dir failed: logging dir unavailable' }]);
    assert.equal(await text(page, '#toasts .toast.err'), 'Log folder is not available (logging not initialized)');

    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#settings').count(), 0, 'first Escape closes the settings');
    assert.equal(await page.locator('#welcome').count(), 1, '… and leaves the welcome overlay');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#welcome').count(), 0, 'second Escape hides the overlay');

    // Reopened, the view starts again on its general section; its own header's close shuts it.
    await page.click('#btn-settings');
    assert.equal(await text(page, '.set-nav-item.on'), 'General');
    await page.click('#settings .ozk-winheader-close');
    assert.equal(await page.locator('#settings').count(), 0);
    assert.equal((await named(page, 'window.close')).length, 0, 'the window itself stays open');
  });
});
