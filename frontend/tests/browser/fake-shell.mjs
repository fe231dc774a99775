// A scripted stand-in for the desktop shell's page-side API, injected before
// the page's own script (page.addInitScript(installFakeShell, options)).
//
// Everything the page asks for is recorded in window.__fake.calls as
// [name, args] (commands by name; shell services as "window.hide",
// "opener.openUrl", ...). Answers come from window.__fake.handlers[name]
// (args) → value or promise; a handler that throws rejects the call with the
// thrown value. Defaults: list_drives answers __fake.drives, list_children
// answers __fake.pages[idx] stamped with the requested epoch, list_subtree
// __fake.subtrees[idx] likewise (null when there is none), scan_snapshot
// answers options.snapshot, load_user_rules options.userRules, home_folder
// options.home, start_scan the epoch after every one emitted or answered so
// far (as the native side numbers its scans), every other command answers null. __fake.emit(event, payload) delivers a native event.
//
// Finds: find_entries answers {find_id} (numbered as the native side numbers
// them) and, when __fake.findItems(args) gives the matches, sends them as the
// native side does: a find_result batch of __fake.findBatch items every 100 ms
// of the page's clock, then find_done {found, capped, stopped}; a newer find or
// cancel_find stops the one running, whose find_done then says stopped.

/** Runs inside the page; must not close over anything of this module. */
export function installFakeShell(options = {}) {
  const calls = [];
  const listeners = new Map();
  const fake = {
    calls,
    drives: options.drives ?? [],
    pages: options.pages ?? {},
    subtrees: options.subtrees ?? {},
    maximized: false,
    version: options.version ?? '0.9.11',
    handlers: {},
    /** the latest scan epoch the page has been told of */
    epoch: Number(options.snapshot?.epoch) || 0,
    emit(event, payload) {
      const e = Number(payload?.epoch);
      if (Number.isSafeInteger(e) && e > fake.epoch) fake.epoch = e;
      for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
    },
    named(name) {
      return calls.filter((c) => c[0] === name).map((c) => c[1]);
    },
    /** the matches of a find, or null to send nothing (a test then emits the events itself) */
    findItems: null,
    findBatch: 50,
    lastFind: 0,
    /** the find whose batches are being sent: { id, timer, sent } */
    finding: null,
  };
  const endFind = (stopped) => {
    const f = fake.finding;
    if (!f) return;
    clearTimeout(f.timer);
    fake.finding = null;
    fake.emit('find_done', { find_id: f.id, found: stopped ? f.sent : f.items.length, capped: false, stopped });
  };
  const findEntries = (a) => {
    endFind(true);
    const id = ++fake.lastFind;
    const items = fake.findItems ? fake.findItems(a) : null;
    if (items) {
      const f = { id, items, sent: 0, timer: 0 };
      const next = () => {
        if (fake.finding !== f) return;
        if (f.sent >= items.length) return endFind(false);
        const batch = items.slice(f.sent, f.sent + fake.findBatch);
        f.sent += batch.length;
        fake.emit('find_result', { find_id: id, items: batch });
        f.timer = setTimeout(next, 100);
      };
      fake.finding = f;
      f.timer = setTimeout(next, 100);
    }
    return { find_id: id };
  };
  const defaults = {
    list_drives: () => fake.drives,
    list_children: (a) => {
      const p = fake.pages[a.idx];
      if (!p) throw 'idx 越界: ' + a.idx;
      return { ...p, epoch: a.epoch };
    },
    list_subtree: (a) => {
      const t = fake.subtrees[a.idx];
      return t ? { ...t, epoch: a.epoch } : null;
    },
    open_log_dir: () => true,
    scan_snapshot: () => options.snapshot ?? null,
    is_smoke_mode: () => false,
    load_user_rules: () => options.userRules ?? [],
    home_folder: () => options.home ?? null,
    start_scan: () => ({ epoch: ++fake.epoch }),
    find_entries: findEntries,
    cancel_find: (a) => {
      if (fake.finding?.id === a.find_id) endFind(true);
      return null;
    },
  };
  const answer = (name, args) => {
    calls.push([name, args]);
    const h = fake.handlers[name] ?? defaults[name];
    try {
      return Promise.resolve(h ? h(args) : null);
    } catch (e) {
      return Promise.reject(e);
    }
  };
  const svc =
    (name, value) =>
    (...args) =>
      answer(name, args.length ? args[0] : undefined).then((v) => (v === null ? value : v));
  window.__fake = fake;
  window.__QUARROW__ = {
    invoke: (cmd, args) => answer(cmd, args),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    window: {
      label: options.label ?? 'main',
      minimize: svc('window.minimize'),
      toggleMaximize: svc('window.toggleMaximize'),
      isMaximized: () => answer('window.isMaximized').then(() => fake.maximized),
      close: svc('window.close'),
      hide: svc('window.hide'),
      show: svc('window.show'),
      setFocus: svc('window.setFocus'),
      startDragging: svc('window.startDragging'),
      onResized(cb) {
        return window.__QUARROW__.listen('__resized', cb);
      },
    },
    app: { getVersion: () => answer('app.getVersion').then(() => fake.version) },
    opener: { openUrl: svc('opener.openUrl'), revealItemInDir: svc('opener.revealItemInDir') },
    process: { exit: svc('process.exit'), relaunch: svc('process.relaunch') },
    updater: { check: svc('updater.check') },
  };
}

/** A children page in the native shape; sizes and counts follow the items. */
export function childrenPage(idx, path, items, extra = {}) {
  const full = items.map((it) => ({ d: false, s: 0, ...it }));
  return {
    epoch: 0,
    idx,
    path,
    s: full.reduce((a, it) => a + it.s, 0),
    files: full.filter((it) => !it.d).length,
    dirs: full.filter((it) => it.d).length,
    done: true,
    denied: false,
    timed_out: false,
    items: full,
    files_total: full.filter((it) => !it.d).length,
    ...extra,
  };
}
