// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT).
// app_cmdline.sh prepends page_helpers.js and `const CFG = {...}`: the theme
// to store or expect, and the folder given on the command line. Results go to
// the log as "APPTEST <name>=<value>".
(async () => {
  const quit = async () => {
    // Give the page's storage a moment to be written before the process ends.
    await sleep(500);
    await Q.process.exit(0);
  };
  try {
    if (CFG.seedOnly || localStorage.getItem('quarrow_theme') !== CFG.theme) {
      localStorage.setItem('quarrow_theme', CFG.theme);
      localStorage.setItem('quarrow_lang', 'en');
      await say('seeded=' + CFG.theme);
      await quit();
      return;
    }
    const stats = document.getElementById('st-stats');
    // What the window shows first once it knows of the scan: for a big tree
    // the scan still runs, for a tiny one it ended before the page listened.
    await until('any scan shown', () => stats.textContent.trim() !== 'Ready', 10000).catch(() => {});
    await say('first=' + stats.textContent.trim());
    await until('scan complete', () => stats.textContent.trim() === 'Scan complete', 60000);
    // The treemap paints on an animation frame after the last page of children.
    await sleep(1000);
    await frame();
    const canvas = document.getElementById('treemap');
    const [br, bg, bb] = CFG.background;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let painted = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - br) + Math.abs(data[i + 1] - bg) + Math.abs(data[i + 2] - bb) > 6) painted++;
    }
    await say('welcome=' + (document.getElementById('welcome') ? 'shown' : 'hidden'));
    await say('addr=' + document.getElementById('addr').value);
    await say('bar=' + document.getElementById('pbar-text').textContent);
    await say('look=' + (document.documentElement.classList.contains('light') ? 'light' : 'dark'));
    await say('painted=' + painted + '/' + canvas.width * canvas.height);
    await say('screenshot-now');
    await sleep(1500);
  } catch (e) {
    await say('error FAIL ' + String(e && e.message ? e.message : e) + ' ' + String(e && e.stack ? e.stack : ''));
  }
  await say('done');
  await quit();
})();
