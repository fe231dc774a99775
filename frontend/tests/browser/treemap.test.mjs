// The treemap engine in a real Chromium: backing store, colours on the canvas,
// labels, zoom, drag and click, hit-testing and teardown.

import { assert, test } from './harness.mjs';

/**
 * Opens the treemap page, builds a root "/r" with `items` in a region of
 * width × height, renders, and installs the pointer handlers with recording
 * actions (window.calls).
 */
async function open(fx, { items, width = 800, height = 600, dpr = 1, viewport, extra } = {}) {
  const page = await fx.openPage('treemap', {
    viewport: viewport ?? { width: 1000, height: 800 },
    deviceScaleFactor: dpr,
  });
  await page.evaluate(
    ({ items, width, height, extra }) => {
      const r = Q.setup(width, height);
      store.reset('/r');
      store.attach(Q.page(0, '/r', items));
      for (const [idx, path, kids] of extra ?? []) store.attach(Q.page(idx, path, kids));
      window.calls = [];
      const rec =
        (name) =>
        (...args) => {
          window.calls.push([name, ...args.map((a) => (a && a.item ? a.item.id : a))]);
        };
      Q.installPointerHandlers(
        r,
        r.canvas,
        {
          expandFolder: (id) => {
            rec('expandFolder')(id);
            if (expansion.expand(id)) r.expansionChanged();
          },
          collapseFolder: (id) => {
            rec('collapseFolder')(id);
            if (expansion.collapse(id)) r.expansionChanged();
          },
          selectTile: (tile) => {
            rec('selectTile')(tile);
            r.selectedId = tile ? tile.item.id : null;
            r.schedule(true);
          },
          openContextMenu: rec('openContextMenu'),
          closeContextMenu: rec('closeContextMenu'),
          openFullSize: rec('openFullSize'),
        },
        document.getElementById('tooltip'),
      );
      r.render();
    },
    { items, width, height, extra },
  );
  return page;
}

/** RGB of the visible canvas at a CSS-pixel point. */
function pixel(page, x, y) {
  return page.evaluate(
    ({ x, y }) => {
      const dpr = window.devicePixelRatio;
      const d = r.ctx.getImageData(Math.floor(x * dpr), Math.floor(y * dpr), 1, 1).data;
      return [d[0], d[1], d[2]];
    },
    { x, y },
  );
}

/** Centre of the first tile with the id, in CSS pixels of the page (the canvas sits at 0, 0). */
function centre(page, id) {
  return page.evaluate((id) => {
    const t = r.itemById(id);
    const s = r.toScreen(t.rect);
    return { x: s.x + s.w / 2, y: s.y + s.h / 2 };
  }, id);
}

test('backing store follows the device pixel ratio while drawing stays in CSS pixels', async (fx) => {
  const page = await open(fx, { items: [{ n: 'only', s: 10 }], dpr: 2 });
  const size = await page.evaluate(() => ({
    w: r.canvas.width,
    h: r.canvas.height,
    cw: r.canvas.style.width,
    ch: r.canvas.style.height,
    box: r.canvas.getBoundingClientRect().width,
  }));
  assert.deepEqual(size, { w: 1600, h: 1200, cw: '800px', ch: '600px', box: 800 });
  // The tile spans CSS 2..798: device pixels 4..1596. Outside it is background.
  const at = (x, y) =>
    page.evaluate(({ x, y }) => Array.from(r.ctx.getImageData(x, y, 1, 1).data.slice(0, 3)), { x, y });
  assert.deepEqual(await at(1, 1), [0x14, 0x18, 0x1d], 'margin');
  assert.deepEqual(await at(1598, 1198), [0x14, 0x18, 0x1d], 'far margin');
  // A 10-byte file: v = 140 + 75 × log10(11) / 12.
  assert.deepEqual(await at(800, 600), [147, 147, 155], 'tile body');

  // A window resize lays out again for the new region size at once.
  const resized = await page.evaluate(() => {
    document.getElementById('canvas-wrap').style.width = '400px';
    window.dispatchEvent(new Event('resize'));
    return { w: r.canvas.width, h: r.canvas.height, tile: r.items[0].rect.w };
  });
  assert.deepEqual(resized, { w: 800, h: 1200, tile: 396 });
});

test('tile colours on the canvas: folder, file, green-rule folder, denied folder, light file', async (fx) => {
  // Equal sizes give four large tiles; the file's colour comes from its 1,000,000 bytes.
  const items = [
    { n: 'plain', d: true, s: 1_000_000, idx: 1 },
    { n: 'movie.bin', s: 1_000_000 },
    { n: 'cache', d: true, s: 1_000_000, idx: 2 },
    { n: 'secret', d: true, s: 1_000_000, idx: 3, denied: true },
  ];
  const page = await open(fx, { items });
  const expect = {
    d1: [49, 112, 190],
    'd0:f:movie.bin': [178, 178, 186],
    d2: [56, 118, 120],
    d3: [0x3a, 0x2f, 0x33],
  };
  for (const [id, rgb] of Object.entries(expect)) {
    const c = await centre(page, id);
    assert.deepEqual(await pixel(page, c.x, c.y), rgb, id);
  }
  await page.evaluate(() => r.setTheme('light'));
  const c = await centre(page, 'd0:f:movie.bin');
  assert.deepEqual(await pixel(page, c.x, c.y), [172, 172, 164], 'light file');
});

test('labels: none at 41 px, the name at 60 px, name and size at 100 px', async (fx) => {
  for (const [w, h, want] of [
    [45, 30, []],
    [64, 30, ['abc.txt']],
    [104, 40, ['abc.txt', '1.5 KB']],
  ]) {
    const page = await open(fx, { items: [{ n: 'abc.txt', s: 1536 }], width: w, height: h });
    const drawn = await page.evaluate(() => {
      const seen = [];
      const orig = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
        seen.push(text);
        return orig.call(this, text, ...rest);
      };
      r.repaint();
      CanvasRenderingContext2D.prototype.fillText = orig;
      // Text is black: on this light grey tile white would not stand out 4.5:1. The background is no black.
      const d = r.ctx.getImageData(0, 0, r.canvas.width, r.canvas.height).data;
      let ink = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 12 && d[i + 1] < 12 && d[i + 2] < 12) ink++;
      return { seen, ink };
    });
    assert.deepEqual(drawn.seen, want, `${w - 4} px tile`);
    assert.equal(drawn.ink > 0, want.length > 0, `${w - 4} px tile has black text pixels`);
  }
});

test('Ctrl+wheel zooms about the pointer within 0.05..20; a plain wheel does not zoom', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'a', s: 3 },
      { n: 'b', s: 1 },
    ],
  });
  await page.evaluate(() => {
    window.addEventListener('wheel', (e) => (window.lastWheelPrevented = e.defaultPrevented));
  });
  await page.mouse.move(300, 200);
  await page.mouse.wheel(0, -100);
  assert.equal(await page.evaluate(() => r.view.zoom), 1, 'without Ctrl');
  assert.equal(await page.evaluate(() => window.lastWheelPrevented), false);

  const world = await page.evaluate(() => r.toWorld(300, 200));
  await page.keyboard.down('Control');
  for (let i = 0; i < 30; i++) await page.mouse.wheel(0, -100);
  const up = await page.evaluate(() => ({
    zoom: r.view.zoom,
    w: r.toWorld(300, 200),
    prevented: window.lastWheelPrevented,
  }));
  assert.equal(up.zoom, 20);
  assert.ok(up.prevented, 'page zoom is prevented');
  assert.close(up.w.x, world.x, 1e-6, 'fixed x');
  assert.close(up.w.y, world.y, 1e-6, 'fixed y');
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  const down = await page.evaluate(() => ({ zoom: r.view.zoom, w: r.toWorld(300, 200) }));
  assert.equal(down.zoom, 0.05);
  assert.close(down.w.x, world.x, 1e-6, 'fixed x after zooming out');
});

test('a press that moves at most 4 px is a click; more is a drag that pans and swallows its click', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'a', s: 3 },
      { n: 'b', s: 1 },
    ],
  });
  const a = await centre(page, 'd0:f:a');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 2, a.y + 2);
  await page.mouse.up();
  assert.deepEqual(await page.evaluate(() => window.calls), [['selectTile', 'd0:f:a']]);
  assert.deepEqual(await page.evaluate(() => r.view), { zoom: 1, panX: 0, panY: 0 });

  await page.mouse.down();
  await page.mouse.move(a.x + 5, a.y + 3, { steps: 2 });
  await page.mouse.move(a.x + 32, a.y + 22, { steps: 3 });
  await page.mouse.up();
  const after = await page.evaluate(() => ({ calls: window.calls.length, view: r.view }));
  assert.equal(after.calls, 1, 'the click ending the drag is swallowed');
  // Pressed at +2,+2; at +5,+3 the movement is exactly 4 px, still a press. The
  // pan follows the pointer from there on: 32 − 5 and 22 − 3.
  assert.deepEqual([after.view.panX, after.view.panY], [27, 19]);

  // The next click is a click again.
  await page.mouse.click(a.x + 30, a.y + 20);
  assert.equal(await page.evaluate(() => window.calls.length), 2);
});

test('a drag released outside the canvas pans and does not swallow the next click', async (fx) => {
  const page = await open(fx, { items: [{ n: 'a', s: 1 }], width: 400, height: 300 });
  await page.mouse.move(200, 150);
  await page.mouse.down();
  await page.mouse.move(600, 150, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => r.view.panX), 400, 'panning follows the pointer beyond the canvas');
  await page.evaluate(() => r.resetView());
  await page.mouse.click(200, 150);
  assert.deepEqual(await page.evaluate(() => window.calls), [['selectTile', 'd0:f:a']]);
});

test('clicks expand folders and collapse bands; menu and double click act on tiles and empty space', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'dir', d: true, s: 3, idx: 1, files: 1, done: true },
      { n: 'f', s: 1 },
    ],
    extra: [[1, '/r/dir', [{ n: 'inner', s: 5 }]]],
  });
  const d = await centre(page, 'd1');
  await page.mouse.click(d.x, d.y);
  const band = await page.evaluate(() => r.bands.map((b) => ({ ...b.rect, band: b.band })));
  assert.equal(band.length, 1, 'expanded into a band');
  await page.mouse.click(band[0].x + band[0].band / 2, band[0].y + band[0].h / 2);
  assert.equal(await page.evaluate(() => r.bands.length), 0, 'band collapsed');

  const f = await centre(page, 'd0:f:f');
  await page.mouse.click(f.x, f.y, { button: 'right' });
  await page.mouse.click(0.5, 0.5, { button: 'right' });
  await page.mouse.dblclick(f.x, f.y);
  const calls = await page.evaluate(() => window.calls.map((c) => (c[0] === 'openContextMenu' ? [c[0], c[3]] : c)));
  assert.deepEqual(calls, [
    ['expandFolder', 'd1'],
    ['collapseFolder', 'd1'],
    ['openContextMenu', 'd0:f:f'],
    ['closeContextMenu'],
    ['selectTile', 'd0:f:f'],
    ['selectTile', 'd0:f:f'],
  ]);

  // Double click on a tile keeps the view; on empty space it resets it.
  await page.keyboard.down('Control');
  await page.mouse.move(400, 300);
  for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 100);
  await page.keyboard.up('Control');
  assert.ok((await page.evaluate(() => r.view.zoom)) < 1);
  await page.mouse.dblclick(f.x > 400 ? 420 : 380, 300);
  assert.ok((await page.evaluate(() => r.view.zoom)) < 1, 'tile double click keeps the zoom');
  await page.mouse.dblclick(790, 590);
  assert.deepEqual(await page.evaluate(() => r.view), { zoom: 1, panX: 0, panY: 0 });
});

test('a double click on a folder opens that folder full-size, not what its first click opened in place', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'dir', d: true, s: 3, idx: 1, files: 1, dirs: 1, done: true },
      { n: 'f', s: 1 },
    ],
    extra: [
      [1, '/r/dir', [{ n: 'sub', d: true, s: 3, idx: 2, files: 1, done: true }]],
      [2, '/r/dir/sub', [{ n: 'x', s: 3 }]],
    ],
  });
  const d = await centre(page, 'd1');
  await page.mouse.dblclick(d.x, d.y);
  // The first click opened dir in place, and sub now lies under the pointer: neither it nor its files are touched.
  assert.deepEqual(await page.evaluate(() => window.calls), [
    ['expandFolder', 'd1'],
    ['openFullSize', 'd1'],
  ]);
});

test('hover hit-tests across grid cells, highlights the tile and places the tooltip', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'a<b', s: 3 },
      { n: 'c', s: 1 },
    ],
  });
  const t = await page.evaluate(() => r.itemById('d0:f:a<b').rect);
  // Points on either side of several 64 px cell boundaries, and the exact top-left corner.
  const points = [
    [t.x, t.y],
    [63.5, 63.5],
    [64.5, 64.5],
    [191.9, 127.9],
    [192.1, 128.1],
    [t.x + t.w - 0.5, t.y + t.h - 0.5],
  ];
  for (const [x, y] of points) {
    await page.mouse.move(x, y);
    assert.equal(await page.evaluate(() => r.hoverId), 'd0:f:a<b', `hover at ${x},${y}`);
  }
  const tip = await page.evaluate(() => {
    const el = document.getElementById('tooltip');
    return {
      html: el.innerHTML,
      left: el.style.left,
      top: el.style.top,
      display: el.style.display,
      w: el.offsetWidth,
      h: el.offsetHeight,
    };
  });
  assert.ok(tip.html.startsWith('<b>a&lt;b</b><br>/r/a&lt;b<br>'), tip.html);
  assert.equal(tip.display, 'block');
  // Below and right of the pointer, or above or left of it where the box would not fit.
  const [px, py] = [t.x + t.w - 0.5, t.y + t.h - 0.5];
  const place = (p, size, room) => Math.max(0, Math.min(p + 14 + size > room ? p - 14 - size : p + 14, room - size));
  // (The pointer's position reaches the page in whole pixels.)
  assert.close(parseFloat(tip.left), place(px, tip.w, 800), 1, 'left');
  assert.close(parseFloat(tip.top), place(py, tip.h, 600), 1, 'top');
  // The highlight ring is drawn on the canvas.
  assert.deepEqual(await pixel(page, t.x + 0.5, t.y + t.h / 2), [255, 215, 0]);

  await page.mouse.move(0.5, 300);
  assert.equal(await page.evaluate(() => r.hoverId), null, 'the margin hits nothing');
  assert.equal(await page.evaluate(() => document.getElementById('tooltip').style.display), 'none');
});

test('the tooltip follows a still pointer through expand, collapse, zoom and new data', async (fx) => {
  const page = await open(fx, {
    items: [
      { n: 'dir', d: true, s: 3, idx: 1, files: 2, done: true },
      { n: 'f', s: 1 },
    ],
    extra: [
      [
        1,
        '/r/dir',
        [
          { n: 'inner', s: 5 },
          { n: 'other', s: 5 },
        ],
      ],
    ],
  });
  const tip = () =>
    page.evaluate(() => {
      const el = document.getElementById('tooltip');
      return el.style.display === 'none' ? null : el.querySelector('b')?.textContent;
    });
  const d = await centre(page, 'd1');
  await page.mouse.move(d.x - 40, d.y);
  assert.equal(await tip(), 'dir');

  await page.evaluate(() => expansion.expand('d1') && r.expansionChanged());
  assert.equal(await tip(), 'inner', 'after expanding, the tile now under the pointer');
  assert.equal(await page.evaluate(() => r.hoverId), 'd1:f:inner');

  await page.evaluate(() => expansion.collapse('d1') && r.expansionChanged());
  assert.equal(await tip(), 'dir', 'after collapsing');

  // Zoom about a point far from the pointer: the file slides under it.
  const f = await centre(page, 'd0:f:f');
  await page.evaluate(({ x, y }) => r.zoomAt(10, x, y), f);
  assert.equal(await tip(), 'f', 'after zooming');
  await page.evaluate(() => r.resetView());
  assert.equal(await tip(), 'dir', 'after resetting the view');

  // New data: the same place now holds another entry (throttled paint).
  await page.evaluate(() => {
    store.attach(
      Q.page(0, '/r', [
        { n: 'renamed', d: true, s: 3, idx: 2, files: 1, done: true },
        { n: 'f', s: 1 },
      ]),
    );
    r.dataChanged();
  });
  await page.waitForFunction(() => document.querySelector('#tooltip b')?.textContent === 'renamed', null, {
    timeout: 3000,
  });

  // A tooltip hidden by someone else (the context menu) stays hidden until the pointer moves.
  await page.evaluate(() => {
    document.getElementById('tooltip').style.display = 'none';
    r.zoomAt(1.01, 0, 0);
  });
  assert.equal(await tip(), null, 'hidden by the menu stays hidden');
  await page.mouse.move(d.x - 41, d.y);
  assert.equal(await tip(), 'renamed', 'a move shows it again');

  // Off the canvas nothing follows.
  await page.mouse.move(900, 700);
  await page.evaluate(() => r.resetView());
  assert.equal(await tip(), null);
  assert.equal(await page.evaluate(() => r.hoverId), null);
});

test('destroy removes every listener and timer', async (fx) => {
  const page = await open(fx, { items: [{ n: 'a', s: 1 }] });
  const result = await page.evaluate(async () => {
    let renders = 0;
    const orig = r.render.bind(r);
    r.render = () => {
      renders++;
      orig();
    };
    r.dataChanged();
    r.destroy();
    const c = r.canvas;
    const opts = { bubbles: true, cancelable: true, clientX: 100, clientY: 100, button: 0 };
    c.dispatchEvent(new MouseEvent('mousedown', opts));
    c.dispatchEvent(new MouseEvent('mouseup', opts));
    c.dispatchEvent(new MouseEvent('click', opts));
    c.dispatchEvent(new MouseEvent('contextmenu', opts));
    c.dispatchEvent(new MouseEvent('dblclick', opts));
    c.dispatchEvent(new MouseEvent('mousemove', opts));
    const wheel = new WheelEvent('wheel', { ...opts, ctrlKey: true, deltaY: -1 });
    c.dispatchEvent(wheel);
    window.dispatchEvent(new Event('resize'));
    window.dispatchEvent(new Event('focus'));
    await new Promise((res) => setTimeout(res, 700));
    return { renders, calls: window.calls.length, prevented: wheel.defaultPrevented, zoom: r.view.zoom };
  });
  assert.deepEqual(result, { renders: 0, calls: 0, prevented: false, zoom: 1 });
});
