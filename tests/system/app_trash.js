// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT).
// app_trash.sh prepends page_helpers.js and `const CFG = {...}` (the fixture
// root, the file to move to the Trash and the rows the list must show). The
// page is driven through its own controls, as a user would: the address bar,
// the treemap's context menu, the confirmation dialog, the settings' theme
// and size buttons and the toast's Undo. Results go to the log as
// "APPTEST <name>=<value>".
(async () => {
  const rows = () => [...document.querySelectorAll('#list .lp-row')].map((r) => r.querySelector('.lp-text').textContent);
  const share = (name) =>
    [...document.querySelectorAll('#list .lp-row')].find((r) => r.querySelector('.lp-text').textContent === name)?.querySelector('.lp-pct')
      ?.textContent ?? '';
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';

  /** The point of the map whose tooltip names `name`, found by moving a pointer over the canvas every `step` px; null when no tile has it. */
  const tileAt = (name, step = 6) => {
    const c = document.getElementById('treemap');
    const tip = document.getElementById('tooltip');
    const r = c.getBoundingClientRect();
    let found = null;
    for (let y = 3; y < r.height && !found; y += step) {
      for (let x = 3; x < r.width && !found; x += step) {
        c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
        if (tip.style.display === 'block' && tip.querySelector('b')?.textContent === name) found = { x: r.left + x, y: r.top + y };
      }
    }
    c.dispatchEvent(new MouseEvent('mouseleave'));
    return found;
  };

  /** Right click on the file's tile, "Move to Trash…": the confirmation opens. */
  const askToTrash = async () => {
    // The map lays out new data at most twice a second: the list may show the rows before the tiles exist.
    const at = await until('a tile for ' + CFG.file, () => tileAt(CFG.file), 5000, 250);
    document.getElementById('treemap').dispatchEvent(
      new MouseEvent('contextmenu', { clientX: at.x, clientY: at.y, bubbles: true, cancelable: true, button: 2 }),
    );
    const item = await until('the menu offers the Trash', () => document.querySelector('#ctxmenu .mi[data-act="trash"]'), 5000);
    item.click();
    const dlg = await until('the confirmation', () => document.querySelector('dialog#dlg-trash[open]'), 5000);
    // The button waits for what the native side says the move gives back.
    await until('the preview', () => !document.getElementById('trash-confirm')?.disabled, 5000);
    return dlg;
  };

  const openSettings = async () => {
    document.getElementById('btn-settings').click();
    return until('the settings', () => document.getElementById('settings'), 5000);
  };
  const closeSettings = async () => {
    document.querySelector('#settings .ozk-winheader-close').click();
    await until('the settings closed', () => !document.getElementById('settings'), 5000);
  };

  const setTheme = async (theme) => {
    await openSettings();
    document.querySelector('#settings .ozk-seg-opt[data-pref="' + theme + '"]').click();
    await closeSettings();
  };

  const sizeOf = (name) =>
    [...document.querySelectorAll('#list .lp-row')].find((r) => r.querySelector('.lp-text').textContent === name)?.querySelector('.lp-size')
      ?.textContent ?? '';

  try {
    await pageReady();
    localStorage.removeItem('quarrow_list');
    const addr = document.getElementById('addr');
    addr.value = CFG.root;
    key(addr, 'Enter');
    await until('scan complete', () => document.getElementById('pbar')?.classList.contains('done'), 30000);
    await until('root listed', () => same(rows(), CFG.rootRows), 5000).catch(() => {});
    await say('before=' + JSON.stringify({ rows: rows(), share: share(CFG.other) }));
    if (!same(rows(), CFG.rootRows)) throw new Error('root rows ' + JSON.stringify(rows()));
    const shareBefore = parseFloat(share(CFG.other));

    // The confirmation in both themes, then Cancel: nothing moves.
    for (const theme of CFG.themes) {
      await setTheme(theme);
      const dlg = await askToTrash();
      await sleep(300);
      await frame();
      await say(
        'dialog=' +
          JSON.stringify({
            rows: [...dlg.querySelectorAll('dd')].map((d) => d.textContent),
            warning: dlg.querySelector('.trash-shared')?.textContent ?? null,
            focus: document.activeElement?.id,
          }),
      );
      await say('shot=' + theme);
      await sleep(CFG.shotMs);
      document.getElementById('trash-cancel').click();
      await until('the confirmation closed', () => !document.getElementById('dlg-trash'), 5000);
    }

    // Confirmed: the tile goes at once, the figures follow.
    (await askToTrash()).querySelector('#trash-confirm').click();
    await until('the tile gone', () => !rows().includes(CFG.file), 10000);
    await until('the toast', () => document.querySelector('#toasts .toast.with-action'), 5000);
    await sleep(1000); // tree_changed and the pages fetched after it
    // A coarse sweep: the file's tile would be a third of the map, and a fine
    // one over the whole canvas takes seconds of the toast's ten under Xvfb.
    const gone = tileAt(CFG.file, 16) === null;
    await say(
      'trashed=' +
        JSON.stringify({
          rows: rows(),
          tileGone: gone,
          shareGrew: parseFloat(share(CFG.other)) > shareBefore,
          freed: text('#st-freed'),
          toast: text('#toasts .toast.with-action .toast-text'),
        }),
    );

    // The shell looks at the disk and the Trash meanwhile.
    await sleep(CFG.checkMs);

    // Undo: the entry comes back.
    document.querySelector('#toasts .toast.with-action .toast-action').click();
    await until('the entry back', () => same(rows(), CFG.rootRows), 10000).catch(() => {});
    await sleep(500);
    await say(
      'restored=' +
        JSON.stringify({ rows: rows(), tileBack: tileAt(CFG.file) !== null, share: share(CFG.other), freed: text('#st-freed') }),
    );

    // The sizes shown: on disk the sparse file takes nothing; apparent, it is the largest entry.
    const disk = { shown: text('#st-sizes'), sparse: sizeOf(CFG.sparse), tile: tileAt(CFG.sparse, 8) !== null };
    await openSettings();
    document.querySelector('#settings [data-sizes="bytes"]').click();
    await closeSettings();
    await until('apparent sizes listed', () => same(rows(), CFG.apparentRows), 10000).catch(() => {});
    // The map lays out new data at most twice a second.
    await until('a tile for ' + CFG.sparse, () => tileAt(CFG.sparse, 16), 5000, 250).catch(() => {});
    const apparent = { shown: text('#st-sizes'), rows: rows(), sparse: sizeOf(CFG.sparse), tile: tileAt(CFG.sparse, 16) !== null };
    await say('sizes=' + JSON.stringify({ disk, apparent, moved: text('#st-freed') }));
  } catch (e) {
    await say('error FAIL ' + String(e && e.message) + ' ' + String(e && e.stack));
  }
  await say('done');
  await sleep(300);
  await Q.process.exit(0);
})();
