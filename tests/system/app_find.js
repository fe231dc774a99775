// Evaluated in the main page by app_find.sh (after page_helpers.js and
// `const CFG = {...}`). Scans the fixture through the address field, shows
// the nested overview in both themes for photographs, then finds a file
// several folders down by a pattern, clicks the result, and reports where
// that leaves the map: the folder that holds the file full-size (the end of
// the breadcrumb) with the file selected. Results go to the log as
// "APPTEST <name>=<value>".
(async () => {
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';
  const crumbs = () => [...document.querySelectorAll('#breadcrumb .crumb')].map((c) => c.textContent);
  const key = (k, init = {}) =>
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }),
    );
  try {
    await pageReady();
    const addr = document.getElementById('addr');
    addr.value = CFG.root;
    addr.focus();
    key('Enter');
    await until('the scan to finish', () => text('#st-stats').length > 0 && !document.getElementById('btn-scan').disabled, 60000);
    await sleep(1500);
    for (const theme of CFG.themes) {
      await setTheme(theme);
      await sleep(CFG.shotMs / 3);
      await say('shot=' + theme);
      await sleep(CFG.shotMs);
    }
    document.getElementById('treemap').focus();
    key('F', { code: 'KeyF', ctrlKey: true, shiftKey: true });
    const field = await until('the find field', () => document.getElementById('find-pattern'), 5000);
    field.value = CFG.pattern;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    document.getElementById('find-run').click();
    const row = await until(
      'the result',
      () => [...document.querySelectorAll('#find-results .fr-row')].find((r) => r.querySelector('.fr-name')?.textContent === CFG.file),
      30000,
    );
    await say('found=' + JSON.stringify({ path: row.querySelector('.fr-path').textContent, progress: text('#find-progress') }));
    row.click();
    await until('the folder opened full-size', () => crumbs().at(-1) === CFG.folder, 10000);
    await frame();
    const selected = text('#st-sel');
    const viewRoot = text('#breadcrumb .crumb.view-root');
    await say('opened=' + JSON.stringify({ crumbs: crumbs().slice(-3), viewRoot, selected }));
    await sleep(500);
    await say('shot=found');
    await sleep(CFG.shotMs);
  } catch (e) {
    await say('error FAIL ' + e);
  }
})();
