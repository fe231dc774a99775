// Put in front of a page script of the whole-application tests by the test
// that runs it (quarrow-test evaluates one file). Results go to the
// log through debug_log as "APPTEST <name>=<value>".
const Q = window.__QUARROW__;
const say = (msg) => Q.invoke('debug_log', { msg: 'APPTEST ' + msg });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Two frames: the page's last change has been laid out and painted.
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = async (what, test, ms, stepMs = 100) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = test();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(stepMs);
  }
};
// The page's listeners are installed once its window has mounted, which
// under load may be after the first page load finished: a key sent before
// would be lost.
const pageReady = () => until('the page to be ready', () => document.documentElement.dataset.ready === '1', 30000);
// The theme through the settings, as a user picks it.
const setTheme = async (theme) => {
  document.getElementById('btn-settings').click();
  await until('the theme buttons', () => document.querySelector('#settings .ozk-seg-opt[data-pref="' + theme + '"]'), 5000);
  document.querySelector('#settings .ozk-seg-opt[data-pref="' + theme + '"]').click();
  document.getElementById('btn-settings').click();
  await until('the settings closed', () => !document.querySelector('#settings'), 5000).catch(() => {});
  await frame();
};
