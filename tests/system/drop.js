// Evaluated in the main page by drop.sh (QUARROW_TEST_SCRIPT): reports what
// the page shows to the log as "DROPTEST <what>": each toast once, and the
// address field with the status line whenever either changes.
(() => {
  const Q = window.__QUARROW__;
  const say = (msg) => Q.invoke('debug_log', { msg: 'DROPTEST ' + msg });
  const toasts = new Set();
  let last = '';
  setInterval(() => {
    for (const t of document.querySelectorAll('#toasts .toast')) {
      if (toasts.has(t)) continue;
      toasts.add(t);
      void say('toast ' + t.textContent);
    }
    const addr = document.getElementById('addr')?.value ?? '';
    const status = document.getElementById('st-stats')?.textContent ?? '';
    const view = addr + ' | ' + status;
    if (view !== last) {
      last = view;
      void say('view ' + view);
    }
  }, 50);
  void say('ready ' + location.href);
})();
