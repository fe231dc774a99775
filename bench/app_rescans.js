// Evaluated in the main page by quarrow-test for bench/app_rescans.sh, after
// page_helpers.js. The application was started on the bench tree: this waits
// for that scan, holds still while the first figure is taken, rescans with
// F5 until CFG.scans scans have ended, and holds still again.
(async () => {
  try {
    const stats = document.getElementById('st-stats');
    let ended = 0;
    let seen = false;
    // Scans of this tree end within a second or two: a change of the status
    // line is counted as it happens rather than by polling, which could miss
    // a whole scan.
    new MutationObserver(() => {
      const done = stats.textContent.trim() === CFG.doneText;
      if (done && !seen) ended++;
      seen = done;
    }).observe(stats, { childList: true, characterData: true, subtree: true });
    seen = stats.textContent.trim() === CFG.doneText;
    if (seen) ended = 1;
    await until('the first scan', () => ended >= 1, 300000);
    await say('scan=1');
    await sleep(CFG.holdMs);
    while (ended < CFG.scans) {
      const before = ended;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }));
      await until('rescan ' + (before + 1), () => ended > before, 300000, 20);
    }
    await say('scan=' + CFG.scans);
    await sleep(CFG.holdMs);
  } catch (e) {
    await say('error FAIL ' + e);
  }
})();
