// Pointer, wheel and window handling of the treemap canvas. The renderer knows
// nothing about navigation history or menus: what a click means for the page
// goes through the actions the view supplies.

import { bandTooltipHtml, tileTooltipHtml, tooltipPosition } from './tooltip';
import type { Tile } from './layout';
import type { TreemapRenderer } from './renderer';

export interface TreemapActions {
  expandFolder(id: string): void;
  /** a double click on a folder: it fills the map */
  openFullSize?(id: string): void;
  collapseFolder(id: string): void;
  selectTile(tile: Tile | null): void;
  openContextMenu(x: number, y: number, tile: Tile): void;
  closeContextMenu(): void;
}

/** Movement (horizontal plus vertical) beyond which a press turns into a drag. */
export const DRAG_THRESHOLD = 4;
export const WHEEL_ZOOM_STEP = 1.15;

interface Drag {
  startX: number;
  startY: number;
  lastX: number;
  lastY: number;
  active: boolean;
}

/**
 * Installs the handlers on the canvas, the window and the document. Returns a
 * function that removes every one of them; the renderer's destroy() calls it
 * too, so a view that only destroys the renderer leaks nothing.
 */
export function installPointerHandlers(
  renderer: TreemapRenderer,
  canvas: HTMLCanvasElement,
  actions: TreemapActions,
  tooltip: HTMLElement | null = null,
): () => void {
  let drag: Drag | null = null;
  let swallowClick = false;
  let tipHtml = '';
  /** The measured size of the tooltip with the text `tipHtml`. */
  let tipSize = { w: 0, h: 0 };
  /** Whether the tooltip was last shown (true) or hidden (false) by this handler. */
  let tipShown = false;
  /** The pointer's last position over the canvas; null while it is elsewhere. */
  let pointer: { x: number; y: number } | null = null;
  /**
   * What the first click of a double click hit. Its own click already opened
   * the folder in place, so at the double click the point may lie on a tile
   * inside it: the double click means the folder first clicked.
   */
  let firstClick: { id: string; isDir: boolean } | null = null;

  const local = (e: MouseEvent): { x: number; y: number } => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const showTip = (html: string, x: number, y: number): void => {
    if (!tooltip) return;
    // Rewriting the markup on every move would re-parse it for nothing; the
    // size is measured once per new text, at the region's top left, where
    // the box has all the width it may take (its CSS caps it).
    if (html !== tipHtml || tooltip.style.display === 'none') {
      if (html !== tipHtml) tooltip.innerHTML = html;
      tipHtml = html;
      tooltip.style.left = '0px';
      tooltip.style.top = '0px';
      tooltip.style.display = 'block';
      tipSize = { w: tooltip.offsetWidth, h: tooltip.offsetHeight };
    }
    const pos = tooltipPosition(x, y, tipSize.w, tipSize.h, canvas.clientWidth, canvas.clientHeight);
    tooltip.style.left = pos.left + 'px';
    tooltip.style.top = pos.top + 'px';
    tooltip.style.display = 'block';
    tipShown = true;
  };

  const hideTip = (): void => {
    if (tooltip) tooltip.style.display = 'none';
    tipShown = false;
  };

  const onDown = (e: MouseEvent): void => {
    // A new gesture: whatever the previous drag left to swallow belonged to it,
    // even when its release happened outside the canvas and produced no click.
    swallowClick = false;
    if (e.button !== 0) return;
    const p = local(e);
    drag = { startX: p.x, startY: p.y, lastX: p.x, lastY: p.y, active: false };
  };

  // Dragging follows the pointer across the whole window, so a pan does not stall
  // when the pointer leaves the canvas with the button held.
  const onWindowMove = (e: MouseEvent): void => {
    if (!drag) return;
    const p = local(e);
    if (!drag.active && Math.abs(p.x - drag.startX) + Math.abs(p.y - drag.startY) > DRAG_THRESHOLD) {
      drag.active = true;
    }
    if (drag.active) renderer.panBy(p.x - drag.lastX, p.y - drag.lastY);
    drag.lastX = p.x;
    drag.lastY = p.y;
  };

  /**
   * Hover and tooltip for a canvas point. `show` false keeps the tooltip
   * hidden: something else (the context menu) hid it and only the next real
   * pointer movement may bring it back.
   */
  const hoverAt = (x: number, y: number, show: boolean): void => {
    const band = renderer.bandAt(x, y);
    if (band) {
      const changed = renderer.hoverBandId !== band.id;
      renderer.hoverBandId = band.id;
      // A hover change repaints through the shared selection; a band change alone does not.
      if (!renderer.selection.hover(null) && changed) renderer.schedule(true);
      if (show) showTip(bandTooltipHtml(band), x, y);
      return;
    }
    renderer.hoverBandId = null;
    const tile = renderer.pick(x, y);
    renderer.selection.hover(tile ? tile.item.id : null);
    if (tile && show)
      showTip(tileTooltipHtml(tile.item, renderer.rootSize(), renderer.model.compare?.time ?? null), x, y);
    else if (!tile) hideTip();
  };

  const onCanvasMove = (e: MouseEvent): void => {
    const { x, y } = local(e);
    pointer = { x, y };
    if (drag) return;
    hoverAt(x, y, true);
  };

  // What lies under a still pointer changes when the layout or the view does
  // (a folder opened or closed, a zoom, new data): hover and tooltip follow at
  // once instead of waiting for the pointer to move.
  const offPaint = renderer.onPaint((p) => {
    if (!pointer || drag || !(p.laidOut || p.viewChanged)) return;
    const suppressed = tooltip !== null && tipShown && tooltip.style.display === 'none';
    hoverAt(pointer.x, pointer.y, !suppressed);
  });

  const onUp = (): void => {
    if (drag && drag.active) swallowClick = true;
    drag = null;
  };

  const onWheel = (e: WheelEvent): void => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    // A sideways swipe with Ctrl held has no up or down to zoom by.
    if (e.deltaY === 0) return;
    const { x, y } = local(e);
    renderer.zoomAt(e.deltaY < 0 ? WHEEL_ZOOM_STEP : 1 / WHEEL_ZOOM_STEP, x, y);
  };

  const onLeave = (): void => {
    pointer = null;
    renderer.hoverBandId = null;
    hideTip();
    if (!renderer.selection.hover(null)) renderer.schedule(true);
  };

  const onClick = (e: MouseEvent): void => {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    // The second click of a double click on a folder: the first one opened it
    // in place, so this one would land on what it holds; the double click acts.
    if (e.detail >= 2 && firstClick?.isDir) return;
    const { x, y } = local(e);
    const band = renderer.bandAt(x, y);
    firstClick = band ? { id: band.id, isDir: true } : null;
    if (band) {
      hideTip();
      actions.collapseFolder(band.id);
      return;
    }
    const tile = renderer.pick(x, y);
    if (tile) firstClick = { id: tile.item.id, isDir: tile.item.isDir };
    if (tile && tile.item.isDir) actions.expandFolder(tile.item.id);
    else actions.selectTile(tile);
  };

  const onContextMenu = (e: MouseEvent): void => {
    e.preventDefault();
    const { x, y } = local(e);
    const tile = renderer.pick(x, y);
    if (tile) actions.openContextMenu(x, y, tile);
    else actions.closeContextMenu();
  };

  const onDblClick = (e: MouseEvent): void => {
    const { x, y } = local(e);
    const picked = renderer.pick(x, y);
    const hit = firstClick ?? (picked ? { id: picked.item.id, isDir: picked.item.isDir } : null);
    firstClick = null;
    if (hit && hit.isDir && actions.openFullSize) {
      hideTip();
      actions.openFullSize(hit.id);
    } else if (!hit) renderer.resetView();
  };

  const onResize = (): void => renderer.invalidateLayout();
  // The webview may have dropped what the canvas showed while the window was
  // hidden or in the background: everything is painted again, not only copied.
  const onFocus = (): void => renderer.repaint();
  const onVisibility = (): void => {
    if (document.visibilityState === 'visible') renderer.repaint();
  };

  canvas.addEventListener('mousedown', onDown);
  canvas.addEventListener('mousemove', onCanvasMove);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('mouseleave', onLeave);
  canvas.addEventListener('click', onClick);
  canvas.addEventListener('contextmenu', onContextMenu);
  canvas.addEventListener('dblclick', onDblClick);
  window.addEventListener('mousemove', onWindowMove);
  window.addEventListener('mouseup', onUp);
  window.addEventListener('resize', onResize);
  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisibility);

  let removed = false;
  const remove = (): void => {
    if (removed) return;
    removed = true;
    offPaint();
    canvas.removeEventListener('mousedown', onDown);
    canvas.removeEventListener('mousemove', onCanvasMove);
    canvas.removeEventListener('wheel', onWheel);
    canvas.removeEventListener('mouseleave', onLeave);
    canvas.removeEventListener('click', onClick);
    canvas.removeEventListener('contextmenu', onContextMenu);
    canvas.removeEventListener('dblclick', onDblClick);
    window.removeEventListener('mousemove', onWindowMove);
    window.removeEventListener('mouseup', onUp);
    window.removeEventListener('resize', onResize);
    window.removeEventListener('focus', onFocus);
    document.removeEventListener('visibilitychange', onVisibility);
    hideTip();
  };
  renderer.addDisposer(remove);
  return remove;
}
