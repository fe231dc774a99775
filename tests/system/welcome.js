// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT), started
// with no folder. welcome.sh prepends page_helpers.js and `const CFG = {...}`.
// Switches the theme through the settings view as a user would, announces
// each state for a screenshot of the welcome overlay, then hands over to the
// keyboard. Results go to the log as "APPTEST <name>=<value>".
(async () => {
  try {
    await until('the volume cards', () => document.querySelectorAll('#welcome .drive').length > 0, 30000);
    // Drawn glyphs have a size of their own; a typed symbol would be text.
    const symbols = document.body.innerText.match(/[\u2190-\u2bff\u{1f000}-\u{1faff}\ufe0f]/u);
    const drawn = ['pause', 'back', 'fwd', 'up', 'root', 'settings'].every((id) => {
      const svg = document.querySelector('#btn-' + id + ' svg');
      const box = svg && svg.getBoundingClientRect();
      return box && box.width >= 10 && box.height >= 10;
    });
    await say('glyphs=' + (drawn && !symbols ? 'drawn' : 'FAIL ' + (symbols ? symbols[0] : 'an icon has no size')));
    for (const theme of CFG.themes) {
      document.getElementById('btn-settings').click();
      const option = await until('the settings', () => document.querySelector('#settings .ozk-seg-opt[data-pref="' + theme + '"]'), 5000);
      option.click();
      document.querySelector('#settings .ozk-winheader-close').click();
      await until('the settings closed', () => !document.getElementById('settings'), 5000);
      await sleep(300);
      await frame();
      await say('look=' + (document.documentElement.classList.contains('light') ? 'light' : 'dark'));
      await say('shot=' + theme);
      await sleep(CFG.shotMs);
    }
  } catch (e) {
    await say('error FAIL ' + String(e && e.message ? e.message : e));
  }
  await say('keys');
})();
