// Evaluated in the main page by quarrow-test (QUARROW_TEST_SCRIPT), while
// tray_checks.js runs in the tray-menu page; the two meet through the pages'
// shared local storage. page.sh prepends `const CHECK = {...}` with the
// fixture paths. Every result goes to the log through debug_log as
// "TEST <name> ok|FAIL <detail>".
(async () => {
  const Q = window.__QUARROW__;
  const say = (msg) => Q.invoke('debug_log', { msg: 'TEST ' + msg });
  const check = (name, good, detail) => say(name + (good ? ' ok' : ' FAIL') + (detail ? ' ' + detail : ''));
  const rejected = async (name, promise, expect = '') => {
    try {
      const v = await promise;
      await check(name, false, 'resolved with ' + JSON.stringify(v));
    } catch (e) {
      const good = e instanceof Error && e.message.length > 0 && e.message.includes(expect) && typeof e.code === 'string';
      await check(name, good, 'rejected with ' + JSON.stringify({ error: e && e.message, code: e && e.code }));
    }
  };
  // A picture of the window as it opened, before any check hides it.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await say('screenshot-now');
  await new Promise((r) => setTimeout(r, 6000));
  // Only now may the tray page open the settings view over this window.
  const settingsEvent = new Promise((resolve) => {
    const un = Q.listen('open-settings', (p) => { un(); resolve(p === null ? 'null' : JSON.stringify(p)); });
    setTimeout(() => resolve('timeout'), 60000);
  });
  localStorage.setItem('quarrow_test_main_ready', '1');
  try {
    await check('label', Q.window.label === 'main', Q.window.label);
    await check('version', (await Q.app.getVersion()) === '0.9.11');
    const before = window.__QUARROW__;
    try { window.__QUARROW__ = { invoke: () => 'hijacked' }; } catch (e) { /* strict setters may throw */ }
    await check('global-not-writable', window.__QUARROW__ === before);

    await rejected('unknown-command', Q.invoke('no_such_command', {}));
    await rejected('bad-argument', Q.invoke('set_paused', { paused: 'yes' }));
    await rejected('missing-argument', Q.invoke('start_scan', {}));
    // A refusal the page tells apart carries its code beside the text.
    try {
      await Q.invoke('list_children', { epoch: 987654321, idx: 0 });
      await check('error-code', false, 'resolved');
    } catch (e) {
      const coded = { no_tree: '尚无扫描树', epoch_mismatch: '代次不匹配: 请求 987654321 ' };
      const head = coded[e && e.code];
      await check('error-code', head !== undefined && e.message.startsWith(head), JSON.stringify({ error: e && e.message, code: e && e.code }));
    }
    await rejected('service-outside-set', Q.window.show());
    await rejected('opener-javascript-url', Q.opener.openUrl('javascript:alert(1)'));
    await rejected('opener-file-url', Q.opener.openUrl('file:///etc/passwd'));
    await check('allowed-service', (await Q.window.isMaximized()) === false);

    // The asset server, read the way the page itself would.
    const tray = await fetch('/tray_menu.html?v=2');
    const trayText = await tray.text();
    const index = await (await fetch('/index.html')).text();
    const settings = await (await fetch('/settings')).text();
    await check('asset-tray-page', tray.status === 200 && trayText.includes('tray_menu') && trayText !== index);
    await check('asset-fallback-main-page', settings === index && index.length > 0);
    const csp = tray.headers.get('content-security-policy') || '';
    await check('asset-policy-header', csp.includes("default-src 'self'") && csp.includes("object-src 'none'"), csp);
    await check('style-nonce-filled', !trayText.includes('__QUARROW_STYLE_NONCE__'));

    // The policy is in force: a foreign connection is refused before it leaves.
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    let foreign = 'allowed';
    try { await fetch('http://127.0.0.1:9/'); } catch (e) { foreign = 'blocked'; }
    await new Promise((r) => setTimeout(r, 200));
    await check('policy-blocks-foreign-fetch', foreign === 'blocked' && violations.some((v) => v.startsWith('connect-src')), violations.join(','));
    // Nor may it reach a local web service: the bridge needs no network origin.
    const blockedHosts = [];
    document.addEventListener('securitypolicyviolation', (e) => blockedHosts.push(e.violatedDirective + ' ' + e.blockedURI));
    for (const url of ['http://ipc.localhost/', 'http://127.0.0.1/']) {
      try { await fetch(url); } catch (e) { /* refused or unreachable; the policy says which */ }
    }
    await new Promise((r) => setTimeout(r, 200));
    const local = ['ipc.localhost', '127.0.0.1'].every((h) => blockedHosts.some((b) => b.startsWith('connect-src') && b.includes(h)));
    await check('policy-blocks-local-services', local, blockedHosts.join(','));

    // Names that would run if anything spliced them into script.
    window.__pwned = undefined;
    const done = new Promise((resolve) => {
      const events = [];
      const un = Q.listen('scan_event', (e) => {
        if (e && e.path === CHECK.oddRoot) events.push(e);
        if (e && e.t === 'done' && events.length) { un(); resolve({ start: events[0], done: e }); }
      });
    });
    const started = await Q.invoke('start_scan', { path: CHECK.oddRoot });
    const got = await Promise.race([done, new Promise((r) => setTimeout(() => r(null), 15000))]);
    await check('odd-name-event', started && got && started.epoch === got.start.epoch && got.start.path === CHECK.oddRoot);
    const page = await Q.invoke('list_children', { epoch: started.epoch, idx: 0 });
    const names = JSON.stringify(page).includes(JSON.stringify(CHECK.oddName).slice(1, -1));
    await new Promise((r) => setTimeout(r, 300));
    await check('odd-name-reply', names, '');
    await check('no-injected-script-ran', window.__pwned === undefined, String(window.__pwned));

    // The updater is wired to the native installer: with no update server
    // reachable from here the check fails with the installer's own text.
    const upd = await Promise.race([
      Q.updater.check().then((u) => (u === null ? 'none' : 'update'), (e) => (e instanceof Error ? e.message : e)),
      new Promise((r) => setTimeout(() => r('timeout'), 20000)),
    ]);
    await check('updater-wired', upd === 'none' || (typeof upd === 'string' && upd.startsWith('update check failed')), JSON.stringify(upd));

    // This page has no tray-menu commands, and ends nothing with smoke_done
    // outside the self-check.
    await rejected('main-no-resize-tray-menu', Q.invoke('resize_tray_menu', { width: 210, height: 100 }), 'not allowed for window `main`');
    await rejected('main-no-tray-menu-action', Q.invoke('tray_menu_action', { action: 'none' }), 'not allowed for window `main`');
    await rejected('smoke-done-refused', Q.invoke('smoke_done', { stats: { t: 'done' } }), 'not in self-check mode');

    // Preferences from the tray page: this page hears open-settings.
    await check('open-settings-event', (await settingsEvent) === 'null');
  } catch (e) {
    await say('exception FAIL ' + String(e && e.stack ? e.stack : e));
  }
  await say('checks-done');
  // Quit from the tray page's menu.
  localStorage.setItem('quarrow_test_quit', '1');
})();
