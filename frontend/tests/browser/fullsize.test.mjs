// Opening a folder full-size in the shipped window, driven in Chromium: a
// double click and Enter make a folder the view root, a single click still
// opens it in place, the breadcrumb opens any level, Back and Forward walk
// one history (buttons, Alt+Left/Right, mouse buttons 8 and 9), Backspace,
// Alt+Up and Home, and the Fit control.

import { assert, test } from './harness.mjs';
import { childrenPage } from './fake-shell.mjs';
import { tick, withPage } from './app.test.mjs';

const GB = 1e9;
const DRIVES = [{ letter: '/', kind: '本地磁盘', label: '', root: '/', total: 300 * GB, free: 100 * GB }];

/**
 * /data: "big" (the left part of the map) and "small.bin"; big holds "inner"
 * and "b.bin"; inner holds "deep.bin".
 */
const PAGES = {
  0: childrenPage(0, '/data', [
    { n: 'big', d: true, idx: 1, s: 800, files: 2, dirs: 1, done: true },
    { n: 'small.bin', s: 200 },
  ]),
  1: childrenPage(1, '/data/big', [
    { n: 'inner', d: true, idx: 2, s: 500, files: 1, dirs: 0, done: true },
    { n: 'b.bin', s: 300 },
  ]),
  2: childrenPage(2, '/data/big/inner', [{ n: 'deep.bin', s: 500 }]),
};

const emit = (page, payload) => page.evaluate((p) => window.__fake.emit('scan_event', p), payload);
const crumbs = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent));
const viewRoot = (page) => page.evaluate(() => document.querySelector('#breadcrumb .crumb.view-root')?.textContent);
const selected = (page) => page.evaluate(() => document.getElementById('st-sel')?.textContent ?? null);
/** What the map shows, as pixels, with the pointer off it (no tile hovered). */
async function shot(page) {
  await page.mouse.move(1, 1);
  return page.evaluate(() => document.getElementById('treemap').toDataURL());
}
/** Whether two shots are the same picture; the message stays short. */
const same = (a, b, msg) => assert.ok(a === b, msg);
const differs = (a, b, msg) => assert.ok(a !== b, msg);

async function scanned(page) {
  await emit(page, { t: 'start', epoch: 1, path: '/data' });
  await emit(page, { t: 'done', epoch: 1, bytes: 1000, disk: 1000, dirs: 2, elapsed_ms: 1, files: 3 });
  await tick(page, 600);
  const box = await page.locator('#treemap').boundingBox();
  /** A point of the map by its share of the width and height. */
  const at = (fx, fy) => ({ x: box.x + box.width * fx, y: box.y + box.height * fy });
  return { box, at };
}

/** Presses and releases a mouse button the page sees as button 3 (back, "8") or 4 (forward, "9"). */
async function sideButton(page, button, x, y) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, clickCount: 1 });
  await cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, clickCount: 1 });
  await cdp.detach();
}

test('fullsize: a double click opens a folder full-size, a click opens it in place, and every crumb opens its level', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    const { at } = await scanned(page);
    const whole = await shot(page);

    // One click: in place, the scan root still fills the map.
    let p = at(0.2, 0.5);
    await page.mouse.click(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    assert.equal(await viewRoot(page), '/data');
    await page.click('#btn-back');
    assert.deepEqual(await crumbs(page), ['/data']);

    // A double click: big fills the map, as one step.
    await page.mouse.dblclick(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    assert.equal(await viewRoot(page), 'big');
    differs(await shot(page), whole, 'the map shows big, not the scan root');

    // Inside it, a double click on inner goes one level deeper; the breadcrumb names the way.
    p = at(0.3, 0.5);
    await page.mouse.dblclick(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big', 'inner']);
    assert.equal(await viewRoot(page), 'inner');

    // Any crumb opens its level full-size.
    await page.click('#breadcrumb .crumb >> nth=1');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    assert.equal(await viewRoot(page), 'big');
    differs(await shot(page), whole, 'big fills the map again');
    await page.click('#breadcrumb .crumb >> nth=0');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data']);
    same(await shot(page), whole, 'the scan root as first shown');

    // Each of those was one step: Back walks them in reverse.
    for (const want of [['/data', 'big'], ['/data', 'big', 'inner'], ['/data', 'big'], ['/data']]) {
      await page.click('#btn-back');
      await tick(page, 600);
      assert.deepEqual(await crumbs(page), want);
    }
    assert.ok(await page.isDisabled('#btn-back'));
  });
});

test('fullsize: Back and Forward by the buttons, Alt+Left and Alt+Right, and mouse buttons 8 and 9 walk one history', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    const { at } = await scanned(page);
    const p = at(0.2, 0.5);
    // An expansion in place, then a folder full-size, then another expansion in place: one history.
    await page.mouse.click(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    await page.focus('#treemap');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(page), 'Selected: inner (500 B)');
    await page.keyboard.press('Enter');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big', 'inner']);
    assert.equal(await viewRoot(page), 'inner');

    await page.keyboard.press('Alt+ArrowLeft');
    assert.deepEqual(await crumbs(page), ['/data', 'big'], 'Alt+Left: back to the scan root with big open in place');
    assert.equal(await viewRoot(page), '/data');
    await sideButton(page, 'back', p.x, p.y);
    assert.deepEqual(await crumbs(page), ['/data'], 'button 8: the expansion undone');
    assert.ok(await page.isDisabled('#btn-back'));

    await sideButton(page, 'forward', p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big'], 'button 9');
    await page.keyboard.press('Alt+ArrowRight');
    assert.deepEqual(await crumbs(page), ['/data', 'big', 'inner'], 'Alt+Right');
    assert.equal(await viewRoot(page), 'inner');
    assert.ok(await page.isDisabled('#btn-fwd'));
    await page.click('#btn-back');
    await page.click('#btn-back');
    await page.click('#btn-fwd');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big'], 'the buttons walk the same history');
    assert.equal(await viewRoot(page), '/data');
  });
});

test('fullsize: keyboard: Enter opens full-size, arrows move the selection, Backspace and Alt+Up go up, Home returns to the scan root at zoom 1', async (fx) => {
  // Without the list beside it: big across the top, small.bin below it; in big, inner left of b.bin.
  const storage = { quarrow_list: 'hidden' };
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES }, storage }, async (page) => {
    const { at } = await scanned(page);
    const whole = await shot(page);
    await page.focus('#treemap');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(page), 'Selected: big (800 B)');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), 'Selected: small.bin (200 B)');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    assert.equal(await viewRoot(page), 'big');
    assert.equal(await selected(page), 'Selected: inner (500 B)', 'the largest entry of the folder opened');
    await page.keyboard.press('ArrowRight');
    assert.equal(await selected(page), 'Selected: b.bin (300 B)', 'arrows move inside the view root');

    // Backspace: first the folder open in place, then the view root's parent, the folder left selected.
    await page.keyboard.press('ArrowLeft');
    const p = at(0.3, 0.5);
    await page.mouse.click(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big', 'inner']);
    assert.equal(await viewRoot(page), 'big');
    await page.focus('#treemap');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
    assert.equal(await viewRoot(page), 'big');
    await page.keyboard.press('Backspace');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data']);
    assert.equal(await selected(page), 'Selected: big (800 B)');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await crumbs(page), ['/data'], 'nothing above the scan root');

    // Alt+Up from a folder full-size, with one open in place below it.
    await page.keyboard.press('Enter');
    await tick(page, 600);
    await page.mouse.click(p.x, p.y);
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data', 'big', 'inner']);
    await page.focus('#treemap');
    await page.keyboard.press('Alt+ArrowUp');
    await tick(page, 600);
    assert.deepEqual(await crumbs(page), ['/data']);
    assert.equal(await selected(page), 'Selected: big (800 B)');

    // Home: the scan root at zoom 1, from a zoomed and panned folder.
    await page.keyboard.press('Enter');
    await tick(page, 600);
    const c = at(0.5, 0.5);
    await page.mouse.move(c.x, c.y);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.focus('#treemap');
    differs(await shot(page), whole, 'big, zoomed');
    await page.keyboard.press('Home');
    assert.deepEqual(await crumbs(page), ['/data']);
    same(await shot(page), whole, 'the scan root as first shown, at zoom 1');
    await page.keyboard.press('Alt+ArrowLeft');
    assert.deepEqual(await crumbs(page), ['/data', 'big'], 'Home was a step of the history');

    // The list of shortcuts names the keys.
    await page.keyboard.press('Control+Comma');
    const keys = await page.evaluate(() =>
      [...document.querySelectorAll('.shortcut-row[data-key]')].map((r) => r.getAttribute('data-key')),
    );
    for (const k of ['Enter', 'Backspace', 'Alt+↑', 'Alt+←', 'Alt+→', 'Home'])
      assert.ok(keys.includes(k), `${k} in the list`);
  });
});

test('fullsize: the Fit control resets zoom and pan and keeps the view root', async (fx) => {
  await withPage(fx, { fake: { drives: DRIVES, pages: PAGES } }, async (page) => {
    const { at } = await scanned(page);
    const p = at(0.2, 0.5);
    await page.mouse.dblclick(p.x, p.y);
    await tick(page, 600);
    assert.equal(await viewRoot(page), 'big');
    const fitted = await shot(page);
    assert.equal(await page.textContent('#btn-fit'), 'Fit');
    assert.ok(await page.isVisible('#btn-fit'));

    const c = at(0.5, 0.5);
    await page.mouse.move(c.x, c.y);
    await page.keyboard.down('Control');
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    // A drag pans.
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + 60, c.y + 40, { steps: 4 });
    await page.mouse.up();
    differs(await shot(page), fitted, 'zoomed and panned');

    await page.click('#btn-fit');
    same(await shot(page), fitted, 'the whole view root again');
    assert.equal(await viewRoot(page), 'big');
    assert.deepEqual(await crumbs(page), ['/data', 'big']);
  });
});
