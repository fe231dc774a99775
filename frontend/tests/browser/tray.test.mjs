// The tray menu page as shipped, with the shell stand-in: language and theme
// from storage and browser, the fit height, the fade and hide, the actions.

import { assert, test } from './harness.mjs';
import { tick, withPage } from './app.test.mjs';

const TRAY = {
  file: 'tray_menu.html',
  fake: { label: 'tray-menu' },
  ready: () => !!window.__qxTrayFit && window.__fake.calls.some((c) => c[0] === 'resize_tray_menu'),
};

const menu = (page) =>
  page.evaluate(() => ({
    label: document.querySelector('.ozk-traymenu').getAttribute('aria-label'),
    role: document.querySelector('.ozk-traymenu').getAttribute('role'),
    items: [...document.querySelectorAll('.ozk-traymenu > *')].map((e) =>
      e.getAttribute('role') === 'separator' ? '-' : `${e.dataset.action}:${e.textContent}`,
    ),
  }));

test('tray: labels for stored zh-CN, stored fr and a de-AT browser', async (fx) => {
  const cases = [
    [{ storage: { quarrow_lang: 'zh-CN' } }, '菜单', ['prefs:首选项...', '-', 'quit:退出']],
    [{ storage: { quarrow_lang: 'fr' }, locale: 'de-AT' }, 'Tray menu', ['prefs:Preferences...', '-', 'quit:Quit']],
    [{ locale: 'de-AT' }, 'Menü', ['prefs:Einstellungen', '-', 'quit:Beenden']],
  ];
  for (const [opts, label, items] of cases) {
    await withPage(fx, { ...TRAY, ...opts }, async (page) => {
      assert.deepEqual(await menu(page), { label, role: 'menu', items }, JSON.stringify(opts));
    });
  }
});

/** A page loaded into a window nobody has shown yet, as the native side builds it. */
const HIDDEN_AT_LOAD = { 'document.visibilityState': 'hidden' };

test('tray: a page that loads while its window is on screen leaves it shown (a rebuilt menu)', async (fx) => {
  await withPage(fx, TRAY, async (page) => {
    assert.equal(await page.evaluate(() => document.visibilityState), 'visible');
    assert.equal((await page.evaluate(() => window.__fake.named('window.hide'))).length, 0, 'not hidden on load');
    await page.keyboard.press('Escape');
    await tick(page, 100);
    assert.equal((await page.evaluate(() => window.__fake.named('window.hide'))).length, 1, 'Escape still closes it');
  });
});

test('tray: fits to 101 px, hides at start, fades and hides on Escape and blur, sends actions', async (fx) => {
  await withPage(fx, { ...TRAY, storage: { quarrow_theme: 'light' }, overrides: HIDDEN_AT_LOAD }, async (page) => {
    const named = (n) => page.evaluate((x) => window.__fake.named(x), n);
    assert.deepEqual((await named('resize_tray_menu'))[0], { width: 210, height: 101 });
    assert.equal((await named('window.hide')).length, 1, 'the window starts hidden');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('light')));

    await page.evaluate(() => window.__qxTrayFit());
    assert.deepEqual((await named('resize_tray_menu')).at(-1), { width: 210, height: 101 });

    // A change of the content size reports the new height plus 2.
    await page.evaluate(() => {
      document.querySelector('.ozk-traymenu-sep').style.marginBottom = '26px';
    });
    await page.waitForFunction(() => window.__fake.named('resize_tray_menu').some((a) => a.height === 121));

    await page.keyboard.press('Escape');
    assert.ok(await page.evaluate(() => document.getElementById('tray-root').classList.contains('closing')));
    await tick(page, 99);
    assert.equal((await named('window.hide')).length, 1, 'still fading');
    await tick(page, 1);
    assert.equal((await named('window.hide')).length, 2);
    assert.ok(!(await page.evaluate(() => document.getElementById('tray-root').classList.contains('closing'))));

    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await tick(page, 100);
    assert.equal((await named('window.hide')).length, 3, 'losing focus closes too');

    await page.click('.ozk-traymenu-item[data-action="prefs"]');
    await page.click('.ozk-traymenu-item[data-action="quit"]');
    assert.deepEqual(await named('tray_menu_action'), [{ action: 'prefs' }, { action: 'quit' }]);
  });
});

test('tray: a stored "system" follows the colour scheme, also when it changes', async (fx) => {
  await withPage(fx, { ...TRAY, storage: { quarrow_theme: 'system' }, colorScheme: 'dark' }, async (page) => {
    const light = () => page.evaluate(() => document.documentElement.classList.contains('light'));
    assert.equal(await light(), false, 'dark system');
    await page.emulateMedia({ colorScheme: 'light' });
    // The change event arrives with a later frame, not with emulateMedia's answer.
    await page.waitForFunction(() => document.documentElement.classList.contains('light'), null, {
      polling: 20,
      timeout: 5000,
    });
    assert.equal(await light(), true, 'light system');
  });
});
