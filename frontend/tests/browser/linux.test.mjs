// The main window on a Linux desktop: advice tints in a home folder, volume
// kinds in the page's language. The tinted home folder is kept as a screenshot
// in build/artifacts/ for review.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { FRONTEND, assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const ARTIFACTS = path.resolve(FRONTEND, '..', 'build', 'artifacts');
const GB = 1e9;

const DRIVES = [
  { letter: '/', kind: '本地磁盘', label: '系统卷', root: '/', total: 500 * GB, free: 120 * GB },
  { letter: 'USB', kind: '可移动', label: '', root: '/media/ann/USB', total: 64 * GB, free: 60 * GB },
  { letter: 'nas', kind: 'nfs?', label: '', root: '/mnt/nas', total: 1000 * GB, free: 10 * GB },
];

const dir = (n, idx, s, extra = {}) => ({ n, d: true, idx, s, files: 1, dirs: 1, done: true, ...extra });

/** A home folder with the places a Linux user has, two levels deep below .local. */
const HOME = {
  0: childrenPage(0, '/home/ann', [
    dir('Documents', 1, 40 * GB),
    dir('VirtualBox VMs', 2, 30 * GB),
    dir('Pictures', 3, 20 * GB),
    dir('.cache', 4, 33 * GB),
    dir('.local', 5, 13 * GB),
    dir('src', 6, 8 * GB),
    { n: 'debian-12.iso', s: 4 * GB },
  ]),
  5: childrenPage(5, '/home/ann/.local', [dir('share', 7, 13 * GB)]),
  7: childrenPage(7, '/home/ann/.local/share', [
    dir('Trash', 8, 6 * GB),
    dir('containers', 9, 4 * GB),
    dir('flatpak', 10, 3 * GB),
  ]),
};

/**
 * Moves the pointer over a grid on the canvas and reads the tooltip at each
 * point: name → { x, y, rule }, with the centre of the points that showed the
 * name (page coordinates) and the tooltip's advice line ('' when it has none).
 * The moves are dispatched inside the page, one round trip for the whole grid.
 */
async function tilesByName(page, cols = 40, rows = 24) {
  const found = await page.evaluate(
    ([cols, rows]) => {
      const canvas = document.getElementById('treemap');
      const box = canvas.getBoundingClientRect();
      const seen = {};
      for (let r = 0; r < rows; r++) {
        for (let c = 0; c < cols; c++) {
          const x = box.left + ((c + 0.5) * box.width) / cols;
          const y = box.top + ((r + 0.5) * box.height) / rows;
          canvas.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
          const el = document.getElementById('tooltip');
          if (!el || el.style.display === 'none') continue;
          const name = el.querySelector('b')?.textContent ?? '';
          const rule = el.querySelector('span.rule-green, span.rule-red');
          const e = (seen[name] ??= {
            xs: 0,
            ys: 0,
            n: 0,
            rule: rule ? rule.className + ' ' + rule.textContent.trim() : '',
          });
          e.xs += x;
          e.ys += y;
          e.n++;
        }
      }
      return Object.entries(seen).map(([name, e]) => [name, { x: e.xs / e.n, y: e.ys / e.n, rule: e.rule }]);
    },
    [cols, rows],
  );
  return new Map(found);
}

test('linux: a home folder is tinted where the advice is, and nowhere in the personal folders', async (fx) => {
  await withPage(
    fx,
    { fake: { drives: DRIVES, pages: HOME }, viewport: { width: 1100, height: 720 } },
    async (page) => {
      await page.evaluate(() => window.__fake.emit('scan_event', { t: 'start', epoch: 1, path: '/home/ann' }));
      await page.evaluate(() =>
        window.__fake.emit('scan_event', { t: 'done', epoch: 1, bytes: 154e9, dirs: 10, elapsed_ms: 9, files: 7 }),
      );
      await tick(page, 600);

      let tiles = await tilesByName(page);
      const rule = (name) => {
        assert.ok(tiles.has(name), `a tile for ${name} (saw ${[...tiles.keys()].join(', ')})`);
        return tiles.get(name).rule;
      };
      assert.equal(rule('.cache'), 'rule-green Application cache · Safe to clean once the apps using it are closed');
      assert.equal(
        rule('VirtualBox VMs'),
        'rule-red VirtualBox virtual machines · Delete machines in VirtualBox (Remove → Delete all files)',
      );
      for (const personal of ['Documents', 'Pictures', 'src', 'debian-12.iso', '.local']) {
        assert.equal(rule(personal), '', `${personal} untinted`);
      }

      // Two levels down: the Trash to empty, container and Flatpak storage to keep.
      for (const name of ['.local', 'share']) {
        const t = tiles.get(name);
        assert.ok(t, `a tile for ${name}`);
        await page.mouse.click(t.x, t.y);
        await tick(page, 600);
        tiles = await tilesByName(page);
      }
      assert.equal(rule('Trash'), 'rule-green Trash · Empty the Trash');
      assert.equal(
        rule('containers'),
        'rule-red Container images and storage (Podman) · Clean up with podman system prune',
      );
      assert.equal(
        rule('flatpak'),
        'rule-red Flatpak apps and runtimes · Remove with flatpak uninstall (--unused for leftover runtimes)',
      );

      // Leave the tooltip on the cache for the picture.
      await page.mouse.move(tiles.get('.cache').x, tiles.get('.cache').y);
      await mkdir(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, 'linux-home-tinted.png') });
    },
  );
});

test('linux: volume kinds and labels in the page language, unknown kinds as they came', async (fx) => {
  const cards = (page, sel) =>
    page.evaluate(
      (s) =>
        [...document.querySelectorAll(s + ' .drive')].map((b) => [
          b.querySelector('.dk').textContent,
          b.querySelector('.dn').textContent,
        ]),
      sel,
    );
  await withPage(fx, { fake: { drives: DRIVES }, storage: { quarrow_lang: 'de' } }, async (page) => {
    const want = [
      ['Lokales Laufwerk', 'Systemvolume'],
      ['Wechseldatenträger', ''],
      ['nfs?', ''],
    ];
    assert.deepEqual(await cards(page, '#welcome'), want);
    assert.equal(await page.getAttribute('#addr', 'placeholder'), 'Pfad eingeben, z. B. / oder /home');
    await page.evaluate(() => document.querySelector('#welcome').click());
    await page.click('#btn-scan');
    assert.deepEqual(await cards(page, '#dlg-scan'), want);
  });
});
