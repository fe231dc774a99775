// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT). reveal.sh
// prepends page_helpers.js and `const CFG = {...}` (the scanned folder, its
// file top.txt, the folder c/, and what this run expects). The page is driven
// through its own controls: Export, Enter on a file of the list, "Open
// location" from the context menu, the log folder in the settings; then two
// folders handed over by other launches, the first kept, the second scanned.
// Results go to the log as "APPTEST <name>=<value>".
(async () => {
  const toasts = () => [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent);
  const row = (name) =>
    [...document.querySelectorAll('#list .lp-row')].find((r) => r.querySelector('.lp-text').textContent === name);
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  try {
    localStorage.removeItem('quarrow_list');
    await until('the scan of ' + CFG.root, () => document.getElementById('pbar')?.classList.contains('done'), 60000);
    await until('the list', () => row('top.txt') && row('c'), 10000);

    // Export: the report is written to Documents and shown there.
    document.getElementById('btn-export').click();
    await until('the export toast', () => toasts().some((t) => t.startsWith('Report saved')), 20000);
    await sleep(500);

    // Enter on a file of the list shows it.
    const grid = document.getElementById('list');
    grid.focus();
    row('top.txt').click();
    await frame();
    key(grid, 'Enter');
    await sleep(500);

    // "Open location" from the context menu of a folder.
    const c = row('c');
    const box = c.getBoundingClientRect();
    c.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }),
    );
    (await until('the context menu', () => document.querySelector('#ctxmenu .mi[data-act="open"]'), 5000)).click();
    await sleep(500);

    // The log folder, from the settings.
    document.getElementById('btn-settings').click();
    (await until('the about section', () => document.querySelector('.set-nav-item[data-section="about"]'), 5000)).click();
    document.getElementById('set-open-logs').click();
    await sleep(1000);
    document.querySelector('#settings .ozk-winheader-close')?.click();
    await say('toasts=' + JSON.stringify(toasts()));
    if (CFG.copy) {
      // Nothing here shows folders: the export's toast offers the folder's path.
      const t = [...document.querySelectorAll('#toasts .toast')].find((e) => e.textContent.includes(CFG.copy));
      t?.querySelector('.toast-action')?.click();
      await sleep(300);
      await say('status=' + document.getElementById('st-stats').textContent);
    }
    await say('shown');

    if (CFG.handOvers) {
      for (const answer of ['keep', 'scan']) {
        const bar = await until('a hand-over question', () => document.getElementById('handover'), 60000);
        await say('handover-' + answer + '=' + document.getElementById('handover-text').textContent);
        document.getElementById('handover-' + answer).click();
        await until('the question answered', () => !document.getElementById('handover'), 5000);
        await say('answered-' + answer);
        void bar;
      }
    }
  } catch (e) {
    await say('error FAIL ' + String(e && e.message ? e.message : e));
  }
  await say('done');
})();
