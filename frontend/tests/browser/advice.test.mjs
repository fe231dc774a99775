// Cleanup advice as a new Linux user meets it: the tint of tiles and rows, the
// legend, and the places that get advice of their own. In the main window as
// shipped (dist assets) with the scripted shell and a paused clock.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);

async function scanned(page, path, bytes) {
  await emit(page, { t: 'start', epoch: 1, path });
  await emit(page, { t: 'done', epoch: 1, bytes, dirs: 4, elapsed_ms: 1, files: 9 });
  await tick(page, 600);
}

/** name → [tint class, advice title] of the list's rows. */
const advice = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#list .lp-row')].map((r) => [
        r.querySelector('.lp-text').textContent,
        [
          [...r.classList].find((c) => c.startsWith('tint-')) ?? '',
          r.querySelector('.lp-name').getAttribute('title') ?? '',
        ],
      ]),
    ),
  );

/** The colour of the treemap at a point given as shares of its width and height. */
const pixel = (page, fx, fy) =>
  page.evaluate(
    ([fx, fy]) => {
      const c = document.getElementById('treemap');
      const d = c.getContext('2d').getImageData(Math.round(c.width * fx), Math.round(c.height * fy), 1, 1).data;
      return [d[0], d[1], d[2]];
    },
    [fx, fy],
  );

const OS = 'Operating system files · Remove software only with the package manager';

test('advice: a scan of /usr is one statement in the legend, its tiles and rows untinted; /usr/local has no advice', async (fx) => {
  const pages = {
    0: childrenPage(0, '/usr', [
      { n: 'lib', d: true, idx: 1, s: 5 * GB, files: 30000, dirs: 2000, done: true },
      { n: 'share', d: true, idx: 2, s: 3 * GB, files: 20000, dirs: 1500, done: true },
      { n: 'local', d: true, idx: 3, s: 1 * GB, files: 2000, dirs: 100, done: true },
      { n: 'bin', d: true, idx: 4, s: 0.8 * GB, files: 2000, dirs: 1, done: true },
    ]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, viewport: { width: 1200, height: 800 } }, async (page) => {
    await scanned(page, '/usr', 9.8 * GB);
    assert.equal(
      await page.textContent('#st-legend'),
      'Everything here: Operating system files — Remove software only with the package manager',
    );
    const rows = await advice(page);
    assert.deepEqual(rows.lib, ['', OS], 'the shared advice: no tint, the advice still in the title');
    assert.deepEqual(rows.local, ['', ''], 'what the package manager does not manage: no tint, no advice');
    // The largest tile, lib, at the left: the plain colour of a folder at the first level.
    assert.deepEqual(await pixel(page, 0.1, 0.6), [49, 112, 190]);
  });
});

test('advice: one finding among others keeps its tint and the usual legend', async (fx) => {
  const pages = {
    0: childrenPage(0, '/var', [
      { n: 'cache', d: true, idx: 1, s: 5 * GB, files: 300, dirs: 20, done: true },
      { n: 'lib', d: true, idx: 2, s: 3 * GB, files: 200, dirs: 15, done: true },
      { n: 'log', d: true, idx: 3, s: 1 * GB, files: 20, dirs: 1, done: true },
    ]),
  };
  await withPage(fx, { fake: { drives: DRIVES, pages }, viewport: { width: 1200, height: 800 } }, async (page) => {
    await scanned(page, '/var', 9 * GB);
    assert.equal(
      await page.textContent('#st-legend'),
      'Suggest cleanup · Do not delete · Denied / timeout, not counted',
    );
    const rows = await advice(page);
    assert.equal(rows.cache[0], 'tint-green');
    assert.equal(rows.lib[0], '');
  });
});

test('advice: the home rules hold in a home folder outside /home; node_modules, and target beside a Cargo.toml', async (fx) => {
  const home = '/data/users/ann';
  const pages = {
    0: childrenPage(0, home, [
      { n: '.cache', d: true, idx: 1, s: 5 * GB, files: 300, dirs: 20, done: true },
      { n: 'web', d: true, idx: 2, s: 3 * GB, files: 200, dirs: 15, done: true },
      { n: 'crate', d: true, idx: 3, s: 2 * GB, files: 20, dirs: 2, done: true },
      { n: 'site', d: true, idx: 4, s: 1 * GB, files: 20, dirs: 2, done: true },
    ]),
    2: childrenPage(2, home + '/web', [
      { n: 'node_modules', d: true, idx: 5, s: 2 * GB, files: 190, dirs: 14, done: true },
      { n: 'package.json', s: 1000 },
    ]),
    3: childrenPage(3, home + '/crate', [
      { n: 'target', d: true, idx: 6, s: 2 * GB, files: 19, dirs: 1, done: true },
      { n: 'Cargo.toml', s: 500 },
    ]),
    4: childrenPage(4, home + '/site', [
      { n: 'target', d: true, idx: 7, s: 1 * GB, files: 19, dirs: 1, done: true },
      { n: 'index.html', s: 500 },
    ]),
  };
  const fake = { drives: DRIVES, pages };
  await page0(fx, fake, home, async (page) => {
    await scanned(page, home, 11 * GB);
    assert.deepEqual((await advice(page))['.cache'], [
      'tint-green',
      'Application cache · Safe to clean once the apps using it are closed',
    ]);
    const open = async (idx) => {
      await page.evaluate(() => document.getElementById('btn-root').click());
      await page.dblclick(`#list .lp-row[data-id="d${idx}"]`);
      await tick(page, 20);
      return advice(page);
    };
    assert.deepEqual((await open(2))['node_modules'], [
      'tint-green',
      'Installed npm packages of a project · Safe to delete: `npm install` rebuilds it',
    ]);
    assert.deepEqual((await open(3)).target, [
      'tint-green',
      'Cargo build output · Safe to delete: `cargo build` rebuilds it',
    ]);
    assert.deepEqual((await open(4)).target, ['', ''], 'a target folder of something else');
  });
});

/** withPage whose shell knows `home` as the user's home folder. */
function page0(fx, fake, home, fn) {
  return withPage(fx, { fake: { ...fake, home }, viewport: { width: 1200, height: 800 } }, fn);
}
