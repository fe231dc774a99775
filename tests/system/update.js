// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT),
// after page_helpers.js.
// Waits for the scheduled update check to open the dialog, then goes through
// it as a user would: "Update now", watching the progress, then "Install and
// Restart". Results go to the log as "APPTEST <name>=<value>"; update.sh
// takes a screenshot at each "APPTEST shot=<name>" while the page holds still.
(async () => {
  const text = (sel) => document.querySelector(sel)?.textContent ?? null;
  const buttons = () =>
    [...document.querySelectorAll('dialog.ozk-update .ozk-dialog-actions button')].map((b) => b.textContent);
  const button = (label) =>
    [...document.querySelectorAll('dialog.ozk-update button')].find((b) => b.textContent === label);

  try {
    // English, whatever the machine's locale, so the texts below are known.
    const lang = document.documentElement.lang;
    if (lang !== 'en') throw new Error('page language is ' + lang);

    const dialog = await until('the update dialog', () => document.querySelector('dialog.ozk-update[open]'), 40000);
    await say('appeared_ms=' + Math.round(performance.now()));
    await say('title=' + text('.ozk-dialog-title'));
    await say('notes=' + JSON.stringify(text('.ozk-update-notes')));
    await say('notes_elements=' + document.querySelectorAll('.ozk-update-notes *').length);
    await say('offered_buttons=' + buttons().join('|'));
    await frame();
    await say('shot=offered');
    await sleep(2500);

    // Every status line and bar width the dialog shows from here on.
    const seen = [];
    const record = () => {
      const status = text('.ozk-update-status');
      const bar = document.querySelector('.ozk-update-bar')?.style.width ?? '';
      const entry = status + ' [' + bar + ']';
      if (status !== null && seen[seen.length - 1] !== entry) seen.push(entry);
    };
    const observer = new MutationObserver(record);
    observer.observe(dialog, { subtree: true, childList: true, characterData: true, attributes: true });

    button('Update now').click();
    await until('a percentage between 1 and 98', () => {
      record();
      const m = /… (\d+)%/.exec(text('.ozk-update-status') ?? '');
      return m && +m[1] > 0 && +m[1] < 99;
    }, 30000, 50);
    await say('shot=downloading');
    await until('the ready state', () => button('Install and Restart'), 60000);
    record();
    observer.disconnect();
    await say('statuses=' + JSON.stringify(seen));
    await say('ready_buttons=' + buttons().join('|'));
    await frame();
    await say('shot=ready');
    await sleep(2500);
    await say('restarting');
    button('Install and Restart').click();
  } catch (e) {
    await say('error FAIL ' + (e && e.message ? e.message : e));
  }
})();
