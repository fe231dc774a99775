// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT). screens.sh
// prepends page_helpers.js and `const CFG = {...}` (the folder to scan, the
// themes and the window sizes to photograph). The page scans the folder from
// the address bar, then for each theme and size waits until the test has
// given the window that size, and says "ready" for the screenshot; it also
// reports what a user would read at that size. Results go to the log as
// "APPTEST <name>=<value>".
(async () => {
  const sized = (w, h) => window.innerWidth === w && window.innerHeight === h;
  const overflows = () =>
    [...document.querySelectorAll('#list .lp-row .lp-text')].filter((t) => t.scrollWidth > t.clientWidth + 1).length;
  try {
    await pageReady();
    const addr = await until('the address field', () => document.getElementById('addr'), 10000);
    addr.value = CFG.root;
    addr.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await until('the scan', () => document.getElementById('pbar')?.classList.contains('done'), 60000);
    await sleep(1000);
    // The window's frame (its shadow and resize edges) lies around the page: the test sizes the page.
    await say(`inner=${window.innerWidth}x${window.innerHeight}`);
    for (const theme of CFG.themes) {
      for (const [w, h] of CFG.sizes) {
        await until(`the window at ${w} × ${h}`, () => sized(w, h), 30000, 50);
        if (document.documentElement.classList.contains('light') !== (theme === 'light')) {
          document.getElementById('btn-settings').click();
          (await until('the settings', () => document.querySelector(`#settings .ozk-seg-opt[data-pref="${theme}"]`), 5000)).click();
          document.getElementById('set-close').click();
          await until('the settings closed', () => !document.getElementById('settings'), 5000);
        }
        await sleep(800);
        await frame();
        const cols = [...document.querySelectorAll('.lp-colrow > div')]
          .filter((c) => c.getBoundingClientRect().width > 0)
          .map((c) => c.className);
        await say(`columns-${w}=` + JSON.stringify(cols));
        await say(`legend-${w}=` + document.getElementById('st-legend').textContent);
        await say(`ready=${theme}-${w}x${h}`);
        await until('the next size', () => !sized(w, h), 60000, 50).catch(() => {});
      }
    }
  } catch (e) {
    await say('error FAIL ' + String(e && e.message ? e.message : e));
  }
})();
