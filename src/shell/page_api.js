// Quarrow page-side API. The desktop shell installs this script at document
// start in every page it serves from the app origin; page code reaches the
// native side only through the one global it defines:
//
//   window.__QUARROW__                      (non-writable, non-configurable)
//     invoke(cmd: string, args?: object): Promise<any>
//         Runs a program command. Resolves with its JSON result; rejects with
//         an Error: `message` is the command's error text, `code` its error
//         code ("path_missing", ...; "other" for an error without one).
//     listen(event: string, handler: (payload) => void): () => void
//         Subscribes to a native event; returns the unlisten function.
//     window: {
//       label: string,                        this page's window ("main", "tray-menu")
//       minimize(), toggleMaximize(), close(), hide(), show(), setFocus(),
//       startDragging(): Promise<void>,
//       isMaximized(): Promise<boolean>,
//       onResized(cb: ({width, height}) => void): () => void   physical pixels
//     }
//     app: { getVersion(): Promise<string> }
//     opener: { openUrl(url): Promise<void>, revealItemInDir(path): Promise<void> }
//     process: { exit(code?): Promise<void>, relaunch(): Promise<void> }
//     updater: { check(): Promise<null | {managed: true} | {version, body, date?,
//                  downloadAndInstall(onEvent): Promise<void>}> }
//         {managed: true}: the program is the system package manager's to
//         update, so nothing is offered.
//         onEvent gets {event: "Started", data: {contentLength?}},
//         {event: "Progress", data: {chunkLength}}, {event: "Finished", data: {}}.
//
// Every service call is checked natively against the window's permission set
// and rejects with such an Error when refused. Replies come back as JSON
// text and are parsed here, so nothing the native side sends is ever run as
// script. Links that the system browser should open (primary button without
// meta/alt, http/https/mailto/tel, target "_blank" or ctrl/shift held) are
// handed to the opener instead of navigating the webview.
(function (label) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUARROW__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quarrow;
  if (!port) return;
  const postMessage = port.postMessage.bind(port);
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  function refusal(text, code) {
    const e = new Error(text);
    e.code = code;
    return e;
  }

  function send(message) {
    let text;
    try {
      text = stringify(message);
    } catch (e) {
      return Promise.reject(refusal(String(e && e.message ? e.message : e), 'other'));
    }
    return postMessage(text).then(
      function (reply) {
        const r = parse(reply);
        if (r && r.ok === true) return r.value;
        throw refusal(r && typeof r.error === 'string' ? r.error : 'command failed',
                      r && typeof r.code === 'string' ? r.code : 'other');
      },
      function (e) {
        throw refusal(typeof e === 'string' ? e : String(e && e.message ? e.message : e), 'other');
      });
  }

  function invoke(cmd, args) {
    return send({ kind: 'cmd', cmd: String(cmd), args: args === undefined ? null : args });
  }

  function service(svc, op, args) {
    return send({ kind: 'svc', svc: svc, op: op, args: args === undefined ? null : args });
  }

  const listeners = new Map();
  function listen(event, handler) {
    event = String(event);
    if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      set.delete(entry);
    };
  }

  // Called natively with the event name and its payload as JSON text.
  function dispatch(event, payloadJson) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = payloadJson === undefined || payloadJson === null ? null : parse(payloadJson);
    for (const entry of Array.from(set)) {
      try {
        entry.handler(payload);
      } catch (e) {
        console.error('[quarrow] event handler for ' + event + ' failed', e);
      }
    }
  }

  function voidCall(svc, op, args) {
    return function () {
      return service(svc, op, args).then(function () {});
    };
  }

  const windowApi = Object.freeze({
    label: label,
    minimize: voidCall('window', 'minimize'),
    toggleMaximize: voidCall('window', 'toggleMaximize'),
    isMaximized: function () { return service('window', 'isMaximized').then(Boolean); },
    close: voidCall('window', 'close'),
    hide: voidCall('window', 'hide'),
    show: voidCall('window', 'show'),
    setFocus: voidCall('window', 'setFocus'),
    startDragging: voidCall('window', 'startDragging'),
    onResized: function (cb) {
      const un = listen('__quarrow:resized', cb);
      service('window', 'onResized').catch(function () {});
      return un;
    },
  });

  let nextDownload = 1;
  function updateObject(info) {
    return Object.freeze({
      version: info.version,
      body: info.body,
      date: info.date,
      downloadAndInstall: function (onEvent) {
        const channel = 'download-' + nextDownload++;
        const un = listen('__quarrow:updater', function (ev) {
          if (!ev || ev.channel !== channel || typeof onEvent !== 'function') return;
          try {
            onEvent({ event: ev.event, data: ev.data || {} });
          } catch (e) {
            console.error('[quarrow] update progress handler failed', e);
          }
        });
        return service('updater', 'downloadAndInstall', { rid: info.rid, channel: channel }).then(
          function () { un(); },
          function (e) { un(); throw e; });
      },
    });
  }

  const api = {
    invoke: invoke,
    listen: listen,
    window: windowApi,
    app: Object.freeze({ getVersion: function () { return service('app', 'getVersion'); } }),
    opener: Object.freeze({
      openUrl: function (url) { return service('opener', 'openUrl', { url: String(url) }).then(function () {}); },
      revealItemInDir: function (path) {
        return service('opener', 'revealItemInDir', { path: String(path) }).then(function () {});
      },
    }),
    process: Object.freeze({
      exit: function (code) {
        return service('process', 'exit', { code: code === undefined ? 0 : code }).then(function () {});
      },
      relaunch: voidCall('process', 'relaunch'),
    }),
    updater: Object.freeze({
      check: function () {
        return service('updater', 'check').then(function (info) {
          if (info && info.managed === true) return Object.freeze({ managed: true });
          return info ? updateObject(info) : null;
        });
      },
    }),
  };
  Object.defineProperty(api, '__dispatch', { value: dispatch });
  Object.defineProperty(window, '__QUARROW__', {
    value: Object.freeze(api),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  const OPENER_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.target;
    const a = target && target.closest ? target.closest('a[href]') : null;
    if (!a) return;
    let url;
    try {
      url = new URL(a.href, location.href);
    } catch (err) {
      return;
    }
    if (OPENER_SCHEMES.indexOf(url.protocol) < 0) return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    api.opener.openUrl(url.href).catch(function (err) {
      console.error('[quarrow] opening link failed', err);
    });
  });
})
