// Every key the main window handles, in one table, dispatched by where the
// focus is. A key press is looked up once, by one window listener: first the
// shortcuts (shortcuts.ts: Ctrl chords and F5, which act wherever they are
// allowed to), then the bindings of the focused region, then, when the
// region's action did not use the key, those of the window.
//
// Regions:
//   map      the treemap canvas
//   list     the sorted list
//   address  the address field
//   filter   the name filter
//   find     the find panel's pattern field and buttons
//   results  the find panel's results
//   dialog   a context menu, a modal dialog, the hand-over question: their
//            keys are their own (views.tsx, the dialogs), none of the window's act
//   window   anything else
//
// Enter means "open the selected folder, or show the selected file" on the
// map and in the list, "scan this path" in the address field, and "show the
// selected entry in the file manager" elsewhere: three regions, not three
// handlers racing for one event. The view that owns a region supplies its
// actions (register); the table says which key runs which.

import { useEffect } from 'preact/hooks';
import { handleShortcutKey } from './shortcuts';
import type { ShortcutAction, ShortcutContext } from './shortcuts';

export type Region = 'map' | 'list' | 'address' | 'filter' | 'find' | 'results' | 'dialog' | 'window';

export type KeyAction =
  | 'move'
  | 'activate'
  | 'up'
  | 'menu'
  | 'trash'
  | 'scanAddress'
  | 'clearFilter'
  | 'revealSelected'
  | 'closeOverlay'
  | 'findRun'
  | 'closeFind';

export interface KeyBinding {
  regions: readonly Region[];
  keys: readonly string[];
  /** Shift held (true), not held (false), either (left out) */
  shift?: boolean;
  /** Ctrl, Alt and Meta chords are left to the shortcuts */
  plain?: boolean;
  action: KeyAction;
  /** what it does, for the next reader */
  does: string;
}

const SELECTION = ['map', 'list'] as const;

export const KEYMAP: readonly KeyBinding[] = Object.freeze([
  {
    regions: ['map'],
    keys: ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'],
    plain: true,
    action: 'move',
    does: 'the selection to the nearest tile that way',
  },
  {
    regions: ['list'],
    keys: ['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'],
    plain: true,
    action: 'move',
    does: 'the selection along the list',
  },
  {
    regions: SELECTION,
    keys: ['Enter'],
    plain: true,
    action: 'activate',
    does: 'open the selected folder, or show the selected file',
  },
  { regions: SELECTION, keys: ['Backspace'], plain: true, action: 'up', does: 'up one level' },
  { regions: SELECTION, keys: ['ContextMenu'], plain: true, action: 'menu', does: "the selected entry's menu" },
  { regions: SELECTION, keys: ['F10'], shift: true, plain: true, action: 'menu', does: "the selected entry's menu" },
  // With Shift, Delete means a permanent delete elsewhere, which Quarrow never does.
  {
    regions: SELECTION,
    keys: ['Delete'],
    shift: false,
    plain: true,
    action: 'trash',
    does: 'ask to move the selected entry to the Trash',
  },
  { regions: ['address'], keys: ['Enter'], action: 'scanAddress', does: 'scan the path typed' },
  { regions: ['filter'], keys: ['Escape'], action: 'clearFilter', does: 'empty the filter and leave it' },
  {
    regions: ['window'],
    keys: ['Enter'],
    action: 'revealSelected',
    does: 'show the selected entry in the file manager',
  },
  { regions: ['window'], keys: ['Escape'], action: 'closeOverlay', does: 'close the settings, or the welcome overlay' },
  // The find panel.
  { regions: ['find'], keys: ['Enter'], plain: true, action: 'findRun', does: 'find the pattern typed' },
  { regions: ['find', 'results'], keys: ['Escape'], action: 'closeFind', does: 'stop the find and close its panel' },
  {
    regions: ['results'],
    keys: ['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'],
    plain: true,
    action: 'move',
    does: 'the active result along the results',
  },
  {
    regions: ['results'],
    keys: ['Enter'],
    plain: true,
    action: 'activate',
    does: "open the active result's folder with the result selected",
  },
  { regions: ['results'], keys: ['ContextMenu'], plain: true, action: 'menu', does: "the active result's menu" },
  { regions: ['results'], keys: ['F10'], shift: true, plain: true, action: 'menu', does: "the active result's menu" },
] satisfies KeyBinding[]);

/** The region an element belongs to, for the keys. */
export function regionOf(target: EventTarget | null): Region {
  const el = typeof Element !== 'undefined' && target instanceof Element ? target : null;
  if (!el) return 'window';
  if (el.closest('#ctxmenu, #handover, dialog')) return 'dialog';
  if (el.closest('#find-results')) return 'results';
  if (el.closest('#findpanel')) return 'find';
  if (el.id === 'treemap') return 'map';
  if (el.closest('#list')) return 'list';
  if (el.id === 'addr') return 'address';
  if (el.id === 'filter') return 'filter';
  return 'window';
}

/** The binding a key press means in a region, if any. */
export function bindingOf(
  e: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>,
  region: Region,
): KeyBinding | null {
  const chord = e.ctrlKey || e.altKey || e.metaKey;
  for (const b of KEYMAP) {
    if (!b.regions.includes(region) || !b.keys.includes(e.key)) continue;
    if (b.shift !== undefined && b.shift !== e.shiftKey) continue;
    if (b.plain && chord) continue;
    return b;
  }
  return null;
}

/** What a region does for an action: whether the key was used. */
export type KeyHandler = (e: KeyboardEvent) => boolean;

export class Keymap {
  private readonly handlers = new Map<Region, Partial<Record<KeyAction, KeyHandler>>>();

  /** The actions of a region, supplied by the view that owns it; returns the function that withdraws them. */
  register(region: Region, actions: Partial<Record<KeyAction, KeyHandler>>): () => void {
    this.handlers.set(region, actions);
    return () => {
      if (this.handlers.get(region) === actions) this.handlers.delete(region);
    };
  }

  /** Runs what a key press means where it happened; whether it was used (and kept from the page and the webview). */
  dispatch(e: KeyboardEvent): boolean {
    const region = regionOf(e.target);
    if (region === 'dialog') return false;
    for (const where of region === 'window' ? (['window'] as const) : ([region, 'window'] as const)) {
      const b = bindingOf(e, where);
      const run = b ? this.handlers.get(where)?.[b.action] : undefined;
      if (run && run(e)) {
        e.preventDefault();
        return true;
      }
    }
    return false;
  }
}

/**
 * The window's one key listener for its life: the shortcuts first (where
 * `where` allows them), then the keymap.
 */
export function useKeys(
  keymap: Keymap,
  where: () => ShortcutContext,
  shortcuts: Record<ShortcutAction, () => void>,
): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (handleShortcutKey(e, where(), shortcuts)) return;
      keymap.dispatch(e);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
