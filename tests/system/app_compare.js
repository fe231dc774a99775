// Evaluated in the main page by app_compare.sh (after page_helpers.js and
// `const CFG = {...}`). Scans the fixture, waits until the test has changed
// it (the test's go-ahead is a user rules file appearing, which the page can
// ask for), scans it again, compares with the previous scan in one click,
// and reports the list's Change and Was columns and the map's tiles (their
// tooltips and colours), then shows the comparison in both themes for
// photographs. Results go to the log as "APPTEST <name>=<value>".
(async () => {
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';
  const key = (k, init = {}) =>
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }),
    );
  const scan = async (what) => {
    const addr = document.getElementById('addr');
    addr.value = CFG.root;
    addr.focus();
    key('Enter');
    // A scan of a few files may end before a poll sees it run.
    await until(what + ' to start', () => document.getElementById('btn-scan').disabled, 3000, 20).catch(() => {});
    await until(what + ' to finish', () => text('#st-stats').length > 0 && !document.getElementById('btn-scan').disabled, 60000);
  };
  // until() takes a plain test; this one awaits a command.
  const untilAsync = async (what, test, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      if (await test()) return;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(200);
    }
  };
  /** Every tile under a sweep of the pointer: its tooltip and the colour most of its pixels have. */
  const mapTiles = () => {
    const c = document.getElementById('treemap');
    const tip = document.getElementById('tooltip');
    const r = c.getBoundingClientRect();
    const px = c.getContext('2d');
    const dpr = c.width / r.width;
    const found = {};
    for (let y = 3; y < r.height; y += 5) {
      for (let x = 3; x < r.width; x += 5) {
        c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        const name = tip.style.display === 'block' ? tip.querySelector('b')?.textContent : null;
        if (!name) continue;
        const t = (found[name] ??= { tip: tip.innerText, colours: {} });
        const rgb = [...px.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data.slice(0, 3)].join();
        t.colours[rgb] = (t.colours[rgb] ?? 0) + 1;
      }
    }
    c.dispatchEvent(new MouseEvent('mouseleave'));
    const out = {};
    for (const [name, t] of Object.entries(found)) {
      const rgb = Object.entries(t.colours).sort((a, b) => b[1] - a[1])[0][0];
      out[name] = { rgb: rgb.split(',').map(Number), tip: t.tip };
    }
    return out;
  };
  try {
    await pageReady();
    await scan('the first scan');
    await untilAsync(
      'the first scan kept',
      async () => {
        const list = await Q.invoke('scan_history', { path: CFG.root });
        return Array.isArray(list) && list.length >= 1;
      },
      30000,
    );
    await say('first=scanned');
    await untilAsync(
      'the fixture changed',
      async () => {
        const rules = await Q.invoke('load_user_rules');
        return Array.isArray(rules) && rules.length > 0;
      },
      60000,
    );
    await scan('the second scan');
    await until('Compare with previous', () => !document.getElementById('btn-compare').disabled, 30000);
    document.getElementById('btn-compare').click();
    await until('the Change column', () => document.querySelector('#list .lp-row .lp-change'), 15000);
    await sleep(800);
    await frame();
    const rows = [...document.querySelectorAll('#list .lp-row')].map((r) => ({
      name: r.querySelector('.lp-text').textContent,
      change: r.querySelector('.lp-change')?.textContent ?? null,
      was: r.querySelector('.lp-was')?.textContent ?? null,
      size: r.querySelector('.lp-size')?.textContent ?? null,
      gone: r.classList.contains('gone'),
    }));
    const head = [...document.querySelectorAll('#list .lp-colrow [role=columnheader]')].map((c) => c.textContent);
    await say('list=' + JSON.stringify({ head, rows, bar: text('#compare-what') }));
    await say('tiles=' + JSON.stringify(mapTiles()));
    const legend = [...document.querySelectorAll('#st-legend.compare .lg-item')].map((i) => i.dataset.kind);
    await say('legend=' + JSON.stringify(legend));
    for (const theme of CFG.themes) {
      await setTheme(theme);
      await sleep(CFG.shotMs / 3);
      await say('shot=' + theme);
      await sleep(CFG.shotMs);
    }
    // The same scan saved, then chosen in the desktop's file dialog as the base: nothing changed.
    const snap = await Q.invoke('scan_snapshot');
    await Q.invoke('save_scan', { epoch: snap.epoch, path: CFG.saved });
    document.getElementById('btn-compare-with').click();
    await until('the chooser', () => document.getElementById('cmp-file-dialog'), 5000);
    document.getElementById('cmp-file-dialog').click();
    await say('dialog=asked');
    await until('the saved scan as the base', () => text('#compare-what').includes('saved scan'), 60000);
    await until('the pages fetched again', () => !document.querySelector('#list .lp-row.gone'), 15000);
    await sleep(500);
    const changes = [...document.querySelectorAll('#list .lp-row')].map((r) => [
      r.querySelector('.lp-text').textContent,
      r.querySelector('.lp-change')?.textContent ?? null,
    ]);
    await say('file=' + JSON.stringify({ bar: text('#compare-what'), changes }));
    await say('done=1');
  } catch (e) {
    await say('error FAIL ' + e);
  }
})();
