// The only road to the native side. The desktop shell installs one global,
// window.__QUARROW__, at document start; a page opened in an ordinary browser
// (preview, tests) has none, and every command then fails at once so callers
// take their failure paths instead of waiting forever.

export interface ShellWindow {
  label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  hide(): Promise<void>;
  show(): Promise<void>;
  setFocus(): Promise<void>;
  startDragging(): Promise<void>;
  onResized(cb: (size: { width: number; height: number }) => void): () => void;
}

export interface ShellUpdate {
  version: string;
  body?: string;
  date?: string;
  downloadAndInstall(onEvent: (ev: { event: string; data: Record<string, unknown> }) => void): Promise<void>;
}

/** The check's answer for a program that the system's package manager updates. */
export interface ShellManaged {
  managed: true;
}

export interface QuarrowShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: ShellWindow;
  app: { getVersion(): Promise<string> };
  opener: { openUrl(url: string): Promise<void>; revealItemInDir(path: string): Promise<void> };
  process: { exit(code?: number): Promise<void>; relaunch(): Promise<void> };
  updater: { check(): Promise<ShellUpdate | ShellManaged | null> };
}

declare global {
  interface Window {
    __QUARROW__?: QuarrowShell;
  }
}

/** The rejection of every command outside the shell. */
export const NO_SHELL_ERROR = 'Quarrow shell unavailable';

export function getShell(): QuarrowShell | null {
  if (typeof window === 'undefined') return null;
  const s = window.__QUARROW__;
  return s && typeof s.invoke === 'function' ? s : null;
}

export function hasShell(): boolean {
  return getShell() !== null;
}

export function callCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const s = getShell();
  if (!s) return Promise.reject(NO_SHELL_ERROR);
  try {
    return s.invoke(name, args) as Promise<T>;
  } catch (e) {
    // A throwing bridge must look like a refused command, not an exception in the caller.
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function onNativeEvent(name: string, handler: (payload: unknown) => void): () => void {
  const s = getShell();
  if (!s) return () => {};
  try {
    const un = s.listen(name, handler);
    return typeof un === 'function' ? un : () => {};
  } catch {
    return () => {};
  }
}

/** Text of a command's failure: the bridge rejects with Errors (a `code` beside the text), test fakes with strings. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return String(e);
  } catch {
    return 'unknown error';
  }
}
