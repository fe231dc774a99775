// Page-wide error logging: uncaught errors and unhandled rejections go to the
// native log, where they outlive the webview. Installed once per page.

import { callCommand } from '../shell';

let installed = false;

function send(msg: string): void {
  try {
    callCommand('debug_log', { msg }).catch(() => {});
  } catch {
    // Logging must never raise a second error from inside the error handler.
  }
}

export function reasonText(reason: unknown): string {
  if (reason instanceof Error) return reason.message || String(reason);
  if (typeof reason === 'string') return reason;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export function installErrorLogging(win: Window = window): void {
  if (installed) return;
  installed = true;
  win.addEventListener('error', (e: ErrorEvent) => {
    send(`ERR: ${e.message} @${e.lineno}`);
  });
  win.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    send('REJ: ' + reasonText(e.reason));
  });
}
