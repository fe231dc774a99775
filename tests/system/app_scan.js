// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT).
// app_scan.sh prepends page_helpers.js and `const CFG = {...}`: the fixture
// root, the theme and language this run should show, and the ones to leave
// stored for the next run. Results go to the log as "APPTEST <name>=<value>".
(async () => {
  const store = (theme, lang) => {
    localStorage.setItem('quarrow_theme', theme);
    localStorage.setItem('quarrow_lang', lang);
  };
  const quit = async () => {
    // Give the page's storage a moment to be written before the process ends.
    await sleep(500);
    await Q.process.exit(0);
  };

  try {
    await pageReady();
    const theme = localStorage.getItem('quarrow_theme');
    const lang = localStorage.getItem('quarrow_lang');
    if (CFG.seedOnly || theme !== CFG.theme || lang !== CFG.lang) {
      // This start only stores the choice; the shell starts the next run.
      store(CFG.theme, CFG.lang);
      await say('seeded=' + CFG.theme + ',' + CFG.lang + ' (was ' + theme + ',' + lang + ')');
      await quit();
      return;
    }
    const root = document.documentElement;
    // The theme class is applied when the app mounts, a moment after the load.
    const look = () => (root.classList.contains('light') ? 'light' : 'dark');
    await until('theme', () => look() === CFG.theme, 5000).catch(() => {});
    await frame();
    await say('look=' + look() + ',' + root.lang);

    const canvas = document.getElementById('treemap');
    const [br, bg, bb] = CFG.background;
    const painted = () => {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - br) + Math.abs(data[i + 1] - bg) + Math.abs(data[i + 2] - bb) > 6) n++;
      }
      return n;
    };
    await say('before=' + painted());

    const addr = document.getElementById('addr');
    addr.value = CFG.root;
    addr.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const stats = document.getElementById('st-stats');
    await until('scan complete', () => stats.textContent.trim() === CFG.doneText, 30000);
    await say('status=' + stats.textContent.trim());

    // The treemap paints on an animation frame after the last event.
    await sleep(1000);
    await frame();
    const tiles = painted();
    await say('canvas=' + canvas.width + 'x' + canvas.height);
    await say('tiles=' + tiles);

    document.getElementById('btn-export').click();
    const toasts = document.getElementById('toasts');
    const toast = await until('export toast', () => {
      const t = toasts.textContent;
      return t.includes(CFG.savedText) ? t.trim() : null;
    }, 20000);
    await say('export=' + toast);

    // The shell takes its screenshot now; then leave the next run's choice.
    await frame();
    await say('screenshot-now');
    await sleep(CFG.holdMs);
    if (CFG.next) store(CFG.next.theme, CFG.next.lang);
  } catch (e) {
    await say('error FAIL ' + String(e && e.stack ? e.stack : e));
  }
  await say('done');
  await quit();
})();
