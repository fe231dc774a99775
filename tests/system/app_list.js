// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT).
// app_list.sh prepends page_helpers.js and `const CFG = {...}` (the fixture
// root and the names the list must show). The page is driven through its own
// controls, as a user would: the address bar, the list's rows and keys, the
// Back button and the name filter. Results go to the log as
// "APPTEST <name>=<value>".
(async () => {
  const rows = () => [...document.querySelectorAll('#list .lp-row')].map((r) => r.querySelector('.lp-text').textContent);
  const sizes = () => [...document.querySelectorAll('#list .lp-row')].map((r) => r.querySelector('.lp-size')?.textContent ?? null);
  const crumbs = () => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent);
  const title = () => document.querySelector('#listpanel .lp-title')?.textContent ?? '';
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const state = () => JSON.stringify({ crumbs: crumbs(), title: title(), rows: rows() });

  try {
    await pageReady();
    // The list starts shown; a choice left by an earlier run would hide it.
    localStorage.removeItem('quarrow_list');
    await until('list panel', () => document.getElementById('listpanel'), 10000);
    await say('list-shown=yes');

    const addr = document.getElementById('addr');
    addr.value = CFG.root;
    key(addr, 'Enter');
    await until('scan complete', () => document.getElementById('pbar')?.classList.contains('done'), 30000);
    // The list follows the treemap's next layout, at most half a second after the last page.
    await until('root listed', () => same(rows(), CFG.rootRows), 5000).catch(() => {});
    await say('root=' + state());
    await say('root-sizes=' + JSON.stringify(sizes()));
    if (!same(rows(), CFG.rootRows)) throw new Error('root rows ' + JSON.stringify(rows()));
    if (CFG.mount) {
      const row = [...document.querySelectorAll('#list .lp-row')].find((r) => r.querySelector('.lp-text').textContent === CFG.mount);
      await say(
        'mount=' +
          JSON.stringify({
            note: row?.querySelector('.lp-note')?.textContent ?? null,
            size: row?.querySelector('.lp-size')?.textContent ?? null,
            status: document.getElementById('st-mounts')?.textContent ?? null,
          }),
      );
    }

    // Select the largest folder in the list and open it with Enter.
    const grid = document.getElementById('list');
    grid.focus();
    document.querySelector(`#list .lp-row[data-index="0"]`).click();
    await frame();
    const selected = document.querySelector('#list .lp-row[aria-selected="true"] .lp-text')?.textContent;
    await say('selected=' + selected + ' status=' + document.getElementById('st-sel')?.textContent);
    key(grid, 'Enter');
    await until('folder opened', () => crumbs().length === 2 && same(rows(), CFG.folderRows), 10000).catch(() => {});
    await say('opened=' + state());
    if (!same(crumbs()[1], CFG.folder) || title() !== CFG.folder || !same(rows(), CFG.folderRows)) {
      throw new Error('after Enter the list and the breadcrumb disagree: ' + state());
    }

    // The user looks at both: the shell takes its screenshot now.
    await frame();
    await say('screenshot-now');
    await sleep(1500);

    // Back closes the folder again: list and breadcrumb back at the root.
    document.getElementById('btn-back').click();
    await until('back at the root', () => crumbs().length === 1 && same(rows(), CFG.rootRows), 5000).catch(() => {});
    await say('back=' + state());
    if (crumbs().length !== 1 || !same(rows(), CFG.rootRows)) throw new Error('after Back: ' + state());

    // The name filter applies to the list once the treemap has it.
    const filter = document.getElementById('filter');
    filter.value = CFG.filter;
    filter.dispatchEvent(new Event('input', { bubbles: true }));
    await until('filtered', () => same(rows(), CFG.filterRows), 5000).catch(() => {});
    await say('filtered=' + state());
    if (!same(rows(), CFG.filterRows)) throw new Error('filter ' + CFG.filter + ': ' + state());
  } catch (e) {
    await say('error FAIL ' + String(e && e.stack ? e.stack : e));
  }
  await say('done');
  await sleep(300);
  await Q.process.exit(0);
})();
