// The main window's keyboard shortcuts, the ones a Linux desktop user tries
// first. One table says which key does what and where it may act; App owns
// the actions, the window's one key listener (keymap.ts) asks this table
// first, and the about section lists the same table.
//
// Only combinations with Ctrl, and F5, are taken: a plain key is never stolen
// from a text field, and the keys the treemap and lists use for navigation
// (arrows, Enter, Backspace, the menu key, Escape) pass untouched.

export type ShortcutAction =
  | 'quit'
  | 'closeToTray'
  | 'rescan'
  | 'focusAddress'
  | 'focusFilter'
  | 'export'
  | 'settings'
  | 'openScan'
  | 'saveScan'
  | 'find';

export interface Shortcut {
  action: ShortcutAction;
  /** with Ctrl: the character, as the layout gives it; without: the key's name */
  key: string;
  ctrl: boolean;
  /** with Shift too */
  shift?: boolean;
  /** the physical key, for layouts whose letters are not Latin */
  code: string;
  /** dictionary key of what it does */
  text: string;
  /** acts while a modal dialog (drive picker, update) is open */
  overDialog: boolean;
  /** acts while the settings view covers the window */
  overSettings: boolean;
}

export const SHORTCUTS: readonly Shortcut[] = Object.freeze([
  // Quitting is the way out from anywhere, as it is from the tray menu.
  { action: 'quit', key: 'q', ctrl: true, code: 'KeyQ', text: 'key.quit', overDialog: true, overSettings: true },
  {
    action: 'closeToTray',
    key: 'w',
    ctrl: true,
    code: 'KeyW',
    text: 'key.closeToTray',
    overDialog: false,
    overSettings: true,
  },
  { action: 'rescan', key: 'F5', ctrl: false, code: 'F5', text: 'key.rescan', overDialog: false, overSettings: false },
  {
    action: 'focusAddress',
    key: 'l',
    ctrl: true,
    code: 'KeyL',
    text: 'key.focusAddress',
    overDialog: false,
    overSettings: false,
  },
  {
    action: 'focusFilter',
    key: 'f',
    ctrl: true,
    code: 'KeyF',
    text: 'key.focusFilter',
    overDialog: false,
    overSettings: false,
  },
  { action: 'export', key: 'e', ctrl: true, code: 'KeyE', text: 'key.export', overDialog: false, overSettings: false },
  {
    action: 'openScan',
    key: 'o',
    ctrl: true,
    code: 'KeyO',
    text: 'key.openScan',
    overDialog: false,
    overSettings: false,
  },
  {
    action: 'saveScan',
    key: 's',
    ctrl: true,
    code: 'KeyS',
    text: 'key.saveScan',
    overDialog: false,
    overSettings: false,
  },
  {
    action: 'settings',
    key: ',',
    ctrl: true,
    code: 'Comma',
    text: 'key.settings',
    overDialog: false,
    overSettings: true,
  },
  {
    action: 'find',
    key: 'f',
    ctrl: true,
    shift: true,
    code: 'KeyF',
    text: 'key.find',
    overDialog: false,
    overSettings: false,
  },
]);

/**
 * Keys that the list of shortcuts names but that the views handle themselves,
 * each where it applies (a dialog, a menu, the filter field, the settings).
 */
export const LISTED_KEYS: readonly { key: string; text: string }[] = Object.freeze([
  { key: 'Esc', text: 'key.escape' },
]);

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  isComposing?: boolean;
}

/** The shortcut a key press means, or null. Extra modifiers make it another combination. */
export function shortcutOf(e: KeyLike): Shortcut | null {
  if (e.isComposing || e.altKey || e.metaKey) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // A Cyrillic or Greek layout gives its own letter for the key; GTK
  // applications then fall back to the key's place on a Latin layout.
  const latin = /^[a-z,]$/.test(key) || e.key.length !== 1;
  for (const s of SHORTCUTS) {
    if (s.ctrl !== e.ctrlKey || (s.shift ?? false) !== e.shiftKey) continue;
    if (key === s.key || (!latin && e.code === s.code)) return s;
  }
  return null;
}

export interface ShortcutContext {
  /** a modal dialog is open */
  dialogOpen: boolean;
  settingsOpen: boolean;
}

/**
 * Runs the shortcut a key press means, if it may act where the user is, and
 * keeps the key from the page and the webview (F5 would reload it). Returns
 * whether the key was taken. A held key runs its shortcut once.
 */
export function handleShortcutKey(
  e: KeyLike & { preventDefault(): void },
  where: ShortcutContext,
  run: Record<ShortcutAction, () => void>,
): boolean {
  const s = shortcutOf(e);
  if (!s) return false;
  if (where.dialogOpen && !s.overDialog) return false;
  if (where.settingsOpen && !s.overSettings) return false;
  e.preventDefault();
  if (!e.repeat) run[s.action]();
  return true;
}

/** How the about section writes a shortcut: "Ctrl+Q" with the language's names for Ctrl and Shift. */
export function shortcutLabel(s: Shortcut, ctrlName: string, shiftName = 'Shift'): string {
  if (!s.ctrl) return s.key;
  return ctrlName + '+' + (s.shift ? shiftName + '+' : '') + s.key.toUpperCase();
}

/** The root of the scan on screen (the store's root folder carries the scan's path), or null before any scan. */
export function currentScanRoot(store: {
  rootIdx: number | null;
  nodes: Map<number, { name: string }>;
}): string | null {
  if (store.rootIdx === null) return null;
  return store.nodes.get(store.rootIdx)?.name || null;
}

/** Moves the focus into a text field with its text selected, as browsers do for their address bar. */
export function focusField(el: HTMLInputElement | null): void {
  if (!el) return;
  el.focus();
  el.select();
}
