// Evaluated in the tray-menu page by quarrow-test (QUARROW_TEST_TRAY_SCRIPT)
// beside page_checks.js in the main page. The menu's page may call its own
// commands (menu actions, resize, debug_log) and hide itself; nothing that
// scans, exports, starts programs or ends the process directly. Results go to
// the log through debug_log as "TEST <name> ok|FAIL <detail>".
(async () => {
  const Q = window.__QUARROW__;
  const say = (msg) => Q.invoke('debug_log', { msg: 'TEST ' + msg });
  const refused = async (name, call) => {
    try {
      const v = await call();
      await say(name + ' FAIL resolved with ' + JSON.stringify(v));
    } catch (e) {
      const good = e instanceof Error && e.message.includes('not allowed for window `tray-menu`') && e.code === 'other';
      await say(name + (good ? ' ok' : ' FAIL') + ' rejected with ' + JSON.stringify({ error: e && e.message, code: e && e.code }));
    }
  };
  const until = async (key) => {
    while (localStorage.getItem(key) !== '1') await new Promise((r) => setTimeout(r, 100));
  };
  try {
    await say('tray-label ' + (Q.window.label === 'tray-menu' ? 'ok' : 'FAIL ' + Q.window.label));
    // Paths that do nothing harmful should a refusal ever fail.
    await refused('tray-no-start-scan', () => Q.invoke('start_scan', { path: '/nonexistent-quarrow-check' }));
    await refused('tray-no-export', () => Q.invoke('export_scan_report', { epoch: 1, lang: 'en' }));
    await refused('tray-no-open-explorer', () => Q.invoke('open_explorer', { path: '/nonexistent-quarrow-check/x' }));
    await refused('tray-no-list-children', () => Q.invoke('list_children', { epoch: 1, idx: 0 }));
    await refused('tray-no-opener', () => Q.opener.openUrl('https://quarrow.app/'));
    await refused('tray-no-process-exit', () => Q.process.exit(3));
    await until('quarrow_test_main_ready');
    await Q.invoke('tray_menu_action', { action: 'prefs' });
    await until('quarrow_test_quit');
  } catch (e) {
    await say('tray exception FAIL ' + String(e && e.stack ? e.stack : e));
  }
  await Q.invoke('tray_menu_action', { action: 'quit' });
})();
