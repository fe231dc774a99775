// Evaluated in the main page by saved_scan.sh (after page_helpers.js and
// `const CFG = {...}`). The page was started with a saved scan on its
// standard input (quarrow -f -): it must show it like a scan, with a banner
// naming its origin and nothing offered that needs the real files. Then
// "Save scan…" writes it again through the desktop's file dialog, which the
// test script fills in. Results go to the log as "APPTEST <name>=<value>".
(async () => {
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';
  const c = () => document.getElementById('treemap');
  const tileAt = (name, step = 6) => {
    const tip = document.getElementById('tooltip');
    const r = c().getBoundingClientRect();
    for (let y = 3; y < r.height; y += step) {
      for (let x = 3; x < r.width; x += step) {
        c().dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        if (tip.style.display === 'block' && tip.querySelector('b')?.textContent === name) {
          c().dispatchEvent(new MouseEvent('mouseleave'));
          return { x: r.left + x, y: r.top + y };
        }
      }
    }
    c().dispatchEvent(new MouseEvent('mouseleave'));
    return null;
  };
  try {
    await pageReady();
    await until('the banner', () => document.getElementById('origin-banner'), 30000);
    const tile = await until('a tile of ' + CFG.dir, () => tileAt(CFG.dir), 10000);
    c().dispatchEvent(
      new MouseEvent('contextmenu', { clientX: tile.x, clientY: tile.y, bubbles: true, cancelable: true }),
    );
    await until('the menu', () => document.getElementById('ctxmenu'), 5000);
    const items = [...document.querySelectorAll('#ctxmenu .mi')].map((m) => ({
      text: m.textContent,
      off: m.getAttribute('aria-disabled') === 'true',
      why: m.title,
    }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    document.body.click();
    await say(
      'opened=' +
        JSON.stringify({
          banner: text('#origin-banner'),
          address: document.getElementById('addr').value,
          save: !document.getElementById('btn-save-scan').disabled,
          items: items.filter((i) => i.why).map((i) => i.text + (i.off ? ' (off)' : '')),
          why: items.find((i) => i.why)?.why ?? '',
        }),
    );
    // F5 rescans nothing that is not here.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', code: 'F5', bubbles: true, cancelable: true }));
    await until('the reason', () => [...document.querySelectorAll('#toasts .toast')].length > 0, 5000);
    await say('f5=' + text('#toasts .toast'));
    for (const theme of CFG.themes) {
      await setTheme(theme);
      await sleep(CFG.shotMs / 3);
      await say('shot=' + theme);
      await sleep(CFG.shotMs);
    }
    document.getElementById('btn-save-scan').click();
    await say('saving=asked');
    await until('the saved toast', () => text('#toasts').includes(CFG.savedName), 60000);
    await say('saved=' + [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent).pop());
  } catch (e) {
    await say('error FAIL ' + e);
  }
})();
