// Moving through the tree by keyboard, the same way in the sorted list and on
// the treemap: the selection moves within the current level (the list by
// rank, the map by geometry), Enter opens the selected folder full-size (or
// shows a file in the file manager), Backspace closes the deepest folder
// opened in place, or with none open goes to the view root's parent, and
// keeps the folder just left selected, the context-menu key opens the entry's menu, and Delete
// asks whether to move the selected entry to the Trash (it never moves
// anything without that dialog; Shift+Delete, a permanent delete elsewhere,
// does nothing here).
//
// Ctrl, Alt and Meta chords are left alone: the window's global shortcuts own
// them.

import { useEffect } from 'preact/hooks';
import type { RefObject } from 'preact';
import { arrowDirection, neighbourIndex } from '../renderer';
import type { Direction, DisplayItem, Tile, TreemapRenderer } from '../renderer';
import type { ScanController } from './controller';
import type { LevelList, MoveKey } from './list';
import { parseFolderId } from '../store';
import type { Keymap } from './keymap';
import { moveIndex } from './list';

export interface NavigatorDeps {
  ctl: ScanController;
  level: LevelList;
  renderer(): TreemapRenderer | null;
  /** Opens the context menu of a tile at a point of the canvas, focus to go back to `from` on close. */
  openMapMenu(x: number, y: number, tile: Tile, from: HTMLElement | null): void;
  /** Opens the Trash confirmation for an entry; false when it may not go. Focus goes back to `from`. */
  askTrash?(item: DisplayItem, from: HTMLElement | null): boolean;
}

/** How long a context-menu event after the context-menu key counts as that key's own. */
const KEY_MENU_ECHO_MS = 400;

export class Navigator {
  constructor(private readonly deps: NavigatorDeps) {}

  private get ctl(): ScanController {
    return this.deps.ctl;
  }

  /** The selected entry's row in the current level, or -1. */
  selectedRow(): number {
    return this.deps.level.indexOf(this.ctl.selection.selectedId);
  }

  /** The selected entry as the list or the map knows it. */
  selectedItem(): DisplayItem | null {
    const id = this.ctl.selection.selectedId;
    if (id === null) return null;
    const rows = this.deps.level.rows();
    const i = this.deps.level.indexOf(id);
    if (i >= 0) return rows[i];
    return this.deps.renderer()?.itemById(id)?.item ?? null;
  }

  selectRow(i: number): void {
    const rows = this.deps.level.rows();
    if (i < 0 || i >= rows.length) return;
    this.ctl.selectTile({ item: rows[i] });
  }

  /** A list key: returns the row now selected, or -1. */
  moveInList(key: MoveKey, pageRows: number): number {
    const rows = this.deps.level.rows();
    const next = moveIndex(this.selectedRow(), key, rows.length, pageRows);
    this.selectRow(next);
    return next;
  }

  /**
   * An arrow key on the map: to the neighbouring tile of the current level in
   * that direction. Without a selected tile there, the level's first entry
   * that has a tile is selected. Returns whether the selection moved.
   */
  moveOnMap(dir: Direction): boolean {
    const r = this.deps.renderer();
    if (!r) return false;
    const ids = new Set(this.deps.level.rows().map((row) => row.id));
    const tiles = r.items.filter((t) => ids.has(t.item.id));
    if (tiles.length === 0) return false;
    const from = tiles.findIndex((t) => t.item.id === this.ctl.selection.selectedId);
    let to: number;
    if (from < 0) {
      const first = this.deps.level.rows().find((row) => tiles.some((t) => t.item.id === row.id));
      to = first ? tiles.findIndex((t) => t.item.id === first.id) : 0;
    } else {
      to = neighbourIndex(
        tiles.map((t) => t.rect),
        from,
        dir,
      );
    }
    if (to < 0) return false;
    this.ctl.selectTile(tiles[to]);
    this.reveal(r, tiles[to]);
    return true;
  }

  /** Pans a zoomed or panned view just enough to show a tile that keys moved to off screen. */
  private reveal(r: TreemapRenderer, tile: Tile): void {
    const s = r.toScreen(tile.rect);
    const { w: W, h: H } = r.regionSize();
    let dx = 0;
    let dy = 0;
    if (s.x < 0) dx = -s.x;
    else if (s.x + s.w > W) dx = Math.max(W - (s.x + s.w), -s.x);
    if (s.y < 0) dy = -s.y;
    else if (s.y + s.h > H) dy = Math.max(H - (s.y + s.h), -s.y);
    if (dx !== 0 || dy !== 0) r.panBy(dx, dy);
  }

  /**
   * Enter: opens the selected folder full-size and selects its largest entry,
   * or shows the selected file in the file manager. Returns whether Enter was used.
   */
  activate(): boolean {
    const item = this.selectedItem();
    if (!item) return false;
    if (item.isDir) {
      void this.open(item.id);
      return true;
    }
    if (item.special) return false;
    this.ctl.openInFileManager(item);
    return true;
  }

  async open(id: string): Promise<void> {
    const idx = parseFolderId(id);
    if (idx < 0) return;
    await this.ctl.openFullSize(idx);
    // A folder that does not open (empty, unreadable, a refused page) keeps the selection.
    if (this.ctl.expansion.viewRoot !== idx || this.ctl.expansion.size > 0) return;
    this.selectRow(0);
  }

  /**
   * Shows the entry at `path` where it lies: the folders above it open, and
   * it selected in the level that lists it. Resolves with whether it is.
   */
  async showPath(path: string): Promise<boolean> {
    if (!(await this.ctl.openLevelOf(path))) return false;
    const i = this.deps.level.rows().findIndex((row) => row.path === path);
    if (i < 0) return false;
    this.selectRow(i);
    return true;
  }

  /**
   * Backspace: closes the deepest folder open in place and selects it in the
   * level shown now; with none open, the view root's parent full-size, the
   * folder left selected there.
   */
  up(): boolean {
    const from = this.ctl.expansion.last;
    if (from === null) {
      if (!this.ctl.canGoUp()) return false;
      void this.ctl.openParent();
      return true;
    }
    this.ctl.up();
    const i = this.deps.level.indexOf(from);
    if (i >= 0) this.selectRow(i);
    return true;
  }

  /** Delete: the confirmation for the selected entry. Returns whether it opened. */
  trashSelected(from: HTMLElement | null): boolean {
    const item = this.selectedItem();
    return item !== null && this.deps.askTrash !== undefined && this.deps.askTrash(item, from);
  }

  /** The context-menu key on the map: the selected tile's menu, at the tile. */
  menuOnMap(from: HTMLElement | null): boolean {
    const r = this.deps.renderer();
    const id = this.ctl.selection.selectedId;
    const tile = r && id !== null ? r.itemById(id) : null;
    if (!r || !tile) return false;
    const s = r.toScreen(tile.rect);
    const { w: W, h: H } = r.regionSize();
    // The middle of the part of the tile that is on screen.
    const x0 = Math.max(0, s.x);
    const y0 = Math.max(0, s.y);
    const x1 = Math.min(W, s.x + s.w);
    const y1 = Math.min(H, s.y + s.h);
    this.deps.openMapMenu(Math.round((x0 + Math.max(x0, x1)) / 2), Math.round((y0 + Math.max(y0, y1)) / 2), tile, from);
    return true;
  }
}

/**
 * Remembers that the context-menu key just opened a menu, so that the
 * context-menu event some platforms send after the key (at a position of
 * their own choosing) neither closes nor moves it.
 */
export class KeyMenuEcho {
  private until = 0;

  keyed(): void {
    this.until = performance.now() + KEY_MENU_ECHO_MS;
  }

  /** True once for the first context-menu event within the window after the key. */
  swallow(): boolean {
    if (performance.now() > this.until) return false;
    this.until = 0;
    return true;
  }
}

/**
 * The map's keys: its actions in the keymap (keymap.ts) for the window's
 * life, and the swallowing of the context-menu event that may echo the
 * context-menu key.
 */
export function useMapKeyboard(canvasRef: RefObject<HTMLCanvasElement>, nav: Navigator, keymap: Keymap): void {
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    const echo = new KeyMenuEcho();
    const offKeys = keymap.register('map', {
      move: (e) => {
        const dir = arrowDirection(e.key);
        if (dir) nav.moveOnMap(dir);
        return dir !== null;
      },
      activate: () => nav.activate(),
      up: () => {
        nav.up();
        // Always used, so that Backspace never reaches the webview.
        return true;
      },
      menu: () => {
        const used = nav.menuOnMap(canvas);
        if (used) echo.keyed();
        return used;
      },
      trash: () => nav.trashSelected(canvas),
    });
    // Capture, so that the echo never reaches the treemap's own handler, which
    // would take the menu to whatever tile lies under the event's position.
    const onMenu = (e: MouseEvent): void => {
      if (!echo.swallow()) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    canvas.addEventListener('contextmenu', onMenu, true);
    return () => {
      offKeys();
      canvas.removeEventListener('contextmenu', onMenu, true);
    };
  }, []);
}

/**
 * Lays the treemap out again when its region changes size without a window
 * resize: the list panel opening or closing beside it.
 */
export function useRegionResize(
  canvasRef: RefObject<HTMLCanvasElement>,
  rendererRef: RefObject<TreemapRenderer | null>,
): void {
  useEffect(() => {
    const region = canvasRef.current?.parentElement;
    if (!region || typeof ResizeObserver === 'undefined') return undefined;
    const ro = new ResizeObserver(() => rendererRef.current?.fitRegion());
    ro.observe(region);
    return () => ro.disconnect();
  }, []);
}

/**
 * Mouse buttons 8 and 9 (the browser's back and forward buttons, 3 and 4 to
 * the page) walk the window's history, as Alt+Left and Alt+Right do. Their
 * default (the webview's own history) is kept from the page.
 */
export function useMouseHistory(ctl: ScanController, blocked: () => boolean): void {
  useEffect(() => {
    const onUp = (e: MouseEvent): void => {
      if (e.button !== 3 && e.button !== 4) return;
      e.preventDefault();
      if (blocked()) return;
      if (e.button === 3) ctl.back();
      else ctl.forward();
    };
    const onDown = (e: MouseEvent): void => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    window.addEventListener('mouseup', onUp);
    window.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('mouseup', onUp);
      window.removeEventListener('mousedown', onDown);
    };
  }, []);
}
