// The treemap engine: one imperative object owned by the treemap view. The view
// pushes changes in through the setters; each setter marks what went stale and
// asks for one paint, either at once (the user did something) or through the
// 500 ms throttle (data arrived). Painting reads flat arrays prepared by the
// layout so that a frame allocates nothing per tile.
//
// The engine draws a tree it does not own: the page store holds the tree and
// the open folders, and the engine subscribes to both (a new page lays out
// again through the throttle, a folder opened or closed at once) and only
// reads them, when it lays out. Hover and selection live in the shared
// Selection, which other views write too; the engine repaints at once when it
// changes.

import type { TreeStore } from '../store';
import type { Expansion } from '../expansion';
import { Selection } from '../selection';
import type { RuleEngine } from '../rules';
import { ViewModel } from '../viewModel';
import { formatSize } from '../i18n';
import { changeColorKey, comparedTile } from '../compare';
import { bandColor, keyCss, labelInk, paletteFor, rgbCss, shade, shadeDepth, tileColorKey } from './colors';
import type { Theme } from './colors';
import { bandAtPoint, computeLayout, pickTile, unmeasured } from './layout';
import type { Band, Grid, Rect, Tile } from './layout';
import { nodeSize } from '../sizes';
import type { SizeBy } from '../sizes';
import { BAND_FONT, TILE_FONT, TextMeasurer, truncateText } from './text';
import { SubtreeStore } from '../subtree';

/** Data-driven repaints come at most this often. */
export const PAINT_THROTTLE_MS = 500;
export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 20;

/** Below this on-screen size a tile gets no label. */
const LABEL_MIN_W = 42;
const LABEL_MIN_H = 13;
/** Wider than this, a tile also shows its size. */
const SIZE_LINE_MIN_W = 90;
/** Heights at which the 11px lines end inside the tile, so that no clip is needed. */
const NAME_FITS_H = 17;
const SIZE_FITS_H = 30;
const BAND_LABEL_MIN_RING = 10;
const BAND_LABEL_MIN_W = 70;
const BAND_LABEL_MAX_W = 220;
/** Distance between the hatch lines of a folder the scan could not measure. */
const HATCH_STEP = 5;

export interface View {
  zoom: number;
  panX: number;
  panY: number;
}

/** What a paint showed anew: a new layout (data, folders, filter, size, theme) or a moved view. */
export interface PaintInfo {
  laidOut: boolean;
  viewChanged: boolean;
}

export class TreemapRenderer {
  readonly canvas: HTMLCanvasElement;
  readonly ctx: CanvasRenderingContext2D;

  /** the layers shown: the volume's free space, and what the scan did not count (setLayers) */
  private showFreeSpace = false;
  private showUnscanned = false;
  driveUsed = 0;
  driveFree = 0;

  theme: Theme = 'dark';
  view: View = { zoom: 1, panX: 0, panY: 0 };
  hoverBandId: string | null = null;
  readonly selection: Selection;

  // The last layout; read through `items` and `bands`.
  private tiles: Tile[] = [];
  private bandList: Band[] = [];
  private grid: Grid = new Map();
  private layoutDirty = true;
  /** the size the last layout followed: a switch lays out at once */
  private laidOutBy: SizeBy;

  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRender = 0;
  /** The off-screen paint buffer, of the visible canvas's backing size. */
  private bg: HTMLCanvasElement | null = null;
  private bgCtx: CanvasRenderingContext2D | null = null;
  private disposers: (() => void)[] = [];
  private readonly paintListeners = new Set<(p: PaintInfo) => void>();
  /** What changed since the last paint that listeners care about. */
  private laidOutSincePaint = false;
  private viewChangedSincePaint = false;
  private destroyed = false;
  private cssW = -1;
  private cssH = -1;
  /** The buffer must be painted again before it is copied: set by everything but hover and selection. */
  private bufferDirty = true;
  private bufferW = -1;
  private bufferH = -1;
  private bufferDpr = -1;
  /** The region size the last layout was made for. */
  private layoutW = -1;
  private layoutH = -1;

  // Per-tile paint data, rebuilt with every layout.
  private rects = new Float64Array(0);
  /** Index of each tile's colour in `colorFills` / `colorRings`. */
  private colorOf = new Uint16Array(0);
  /** Per tile: 0 plain, 1 hatched as unreadable, 2 hatched as another file system. */
  private hatchOf = new Uint8Array(0);
  private hatched = 0;
  private colorFills: string[] = [];
  /** Per colour: the label ink that reads best on it (white or black), at least 4.5:1 either way. */
  private colorInks: string[] = [];
  /**
   * Per tile: the layer it is painted in. Folders of the nested overview hold
   * tiles inside them, so tiles are painted level by level (a folder under its
   * contents) and by colour within a level; without nesting all share layer 0.
   */
  private layerOf = new Uint16Array(0);
  private layers = 1;
  /** whether folder tiles show their subfolders nested (the subtree's answer) or one level */
  private nested = true;
  /** the folder the last layout drew from; null before there was one */
  layoutRoot: number | null = null;
  /** Each colour with the outline laid over it, for the one-pixel ring. */
  private colorRings: string[] = [];
  // Scratch of the tile pass: on-screen rectangles, visible tiles, colour buckets.
  private screen = new Float64Array(0);
  private visible = new Int32Array(0);
  private bucketed = new Int32Array(0);
  private bucketStart = new Int32Array(0);
  private slots = new Int32Array(0);
  private highlighted: number[] = [];
  private labelFor = new Float64Array(0);
  private labelText: string[] = [];
  private labelClip = new Uint8Array(0);
  private sizeText: (string | undefined)[] = [];
  /** Tiles that passed the label thresholds in the current paint. */
  private labelQueue = new Int32Array(0);
  private clipQueue = new Int32Array(0);
  private readonly tileText: TextMeasurer;
  private readonly bandText: TextMeasurer;

  constructor(
    canvas: HTMLCanvasElement,
    private readonly store: TreeStore,
    private readonly expansion: Expansion,
    selection: Selection = new Selection(),
    /** what the map shows of the tree: filter, size, verdicts, items; the sorted list reads it too */
    readonly model: ViewModel = new ViewModel(store),
    /** the folders below the root in one answer, which the nested overview draws */
    readonly subtree: SubtreeStore = new SubtreeStore(),
  ) {
    this.canvas = canvas;
    this.selection = selection;
    this.laidOutBy = model.sizeBy;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('2D canvas context unavailable');
    this.ctx = ctx;
    const scratch = () => this.newCanvas().getContext('2d');
    this.tileText = new TextMeasurer(TILE_FONT, scratch);
    this.bandText = new TextMeasurer(BAND_FONT, scratch);
    this.disposers.push(selection.subscribe(() => this.schedule(true)));
    this.disposers.push(store.subscribe(() => this.dataChanged()));
    // A switch of size is the user's: shown at once; a filter or new rules through the throttle.
    this.disposers.push(
      model.subscribe(() => {
        if (model.sizeBy === this.laidOutBy) return this.dataChanged();
        this.laidOutBy = model.sizeBy;
        this.layoutDirty = true;
        this.schedule(true);
      }),
    );
    this.disposers.push(expansion.subscribe(() => this.expansionChanged()));
    this.disposers.push(subtree.subscribe(() => this.dataChanged()));
  }

  /** The tile under the pointer, or under the list's pointer: the shared hover, which the selection holds. */
  get hoverId(): string | null {
    return this.selection.hoverId;
  }

  get selectedId(): string | null {
    return this.selection.selectedId;
  }

  /**
   * Calls `fn` after every paint, with what changed since the previous one.
   * Returns the function that stops it. A listener may ask for another paint.
   */
  onPaint(fn: (p: PaintInfo) => void): () => void {
    this.paintListeners.add(fn);
    return () => {
      this.paintListeners.delete(fn);
    };
  }

  /** Canvases come from the canvas's own document, which also keeps the engine testable with a stand-in. */
  private newCanvas(): HTMLCanvasElement {
    return this.canvas.ownerDocument.createElement('canvas');
  }

  // ---- the last layout, and the open folders --------------------------------

  /** The tiles of the last layout, in layout order. */
  get items(): readonly Tile[] {
    return this.tiles;
  }

  /** The bands of the last layout; a band comes before the bands nested in it. */
  get bands(): readonly Band[] {
    return this.bandList;
  }

  /** The open folders changed: lay out again and paint at once, as the user is watching. */
  expansionChanged(): void {
    this.layoutDirty = true;
    this.schedule(true);
  }

  /** Size of the scan root in the size shown, 0 before the first page; tooltips give shares of it. */
  rootSize(): number {
    const root = this.store.get(this.store.rootIdx);
    return root ? nodeSize(root, this.sizeBy) : 0;
  }

  // ---- data and settings -------------------------------------------------

  // What the map shows lives in the view-model, which its writers set
  // directly; the map reads it.

  get filterText(): string {
    return this.model.filterText;
  }
  get ruleEngine(): RuleEngine {
    return this.model.ruleEngine;
  }
  get sizeBy(): SizeBy {
    return this.model.sizeBy;
  }
  get verdict() {
    return this.model.verdict;
  }

  setLayers(freeSpace: boolean, unscanned: boolean): void {
    if (freeSpace === this.showFreeSpace && unscanned === this.showUnscanned) return;
    this.showFreeSpace = freeSpace;
    this.showUnscanned = unscanned;
    this.dataChanged();
  }

  /** Nested overview on, or one level: the user's switch, shown at once. */
  setNested(on: boolean): void {
    if (on === this.nested) return;
    this.nested = on;
    this.layoutDirty = true;
    this.schedule(true);
  }

  get isNested(): boolean {
    return this.nested;
  }

  setDriveInfo(used: number, free: number): void {
    if (used === this.driveUsed && free === this.driveFree) return;
    this.driveUsed = used;
    this.driveFree = free;
    this.dataChanged();
  }

  dataChanged(): void {
    this.layoutDirty = true;
    this.schedule();
  }

  /**
   * The region changed size. Also drops the paint buffer; a plain re-layout
   * keeps it, since rebuilding a canvas of the full backing size on every data
   * refresh would cost far more than it could save.
   */
  invalidateLayout(): void {
    this.layoutDirty = true;
    this.bufferDirty = true;
    this.bg = null;
    this.bgCtx = null;
    this.schedule(true);
  }

  setTheme(theme: Theme): void {
    if (theme === this.theme) return;
    this.theme = theme;
    this.layoutDirty = true;
    this.schedule(true);
  }

  /** The region changed size for a reason of its own (a panel beside it): lay out again if the layout no longer fits. */
  fitRegion(): void {
    const { w, h } = this.regionSize();
    if (w !== this.layoutW || h !== this.layoutH) this.invalidateLayout();
  }

  /** The size of the canvas region in CSS pixels, never below 1 × 1. */
  regionSize(): { w: number; h: number } {
    const p = this.canvas.parentElement;
    return { w: Math.max(1, p ? p.clientWidth : 0), h: Math.max(1, p ? p.clientHeight : 0) };
  }

  layout(): void {
    const { w, h } = this.regionSize();
    this.layoutW = w;
    this.layoutH = h;
    const res = computeLayout({
      store: this.store,
      memo: this.model.memo,
      width: w,
      height: h,
      expanded: this.expansion.ids,
      filterText: this.filterText,
      evaluate: this.verdict,
      showFreeSpace: this.showFreeSpace,
      showUnscanned: this.showUnscanned,
      driveUsed: this.driveUsed,
      driveFree: this.driveFree,
      by: this.sizeBy,
      viewRoot: this.expansion.viewRoot,
      subtree: this.nested ? this.subtree.current : null,
      nestMemo: this.model.nestMemo,
    });
    this.layoutRoot = res.root ?? null;
    this.tiles = res.items;
    this.bandList = res.bands;
    this.grid = res.grid;
    this.preparePaint();
  }

  private preparePaint(): void {
    const n = this.tiles.length;
    const pal = paletteFor(this.theme);
    const theme = this.theme;
    const rects = new Float64Array(4 * n);
    const colorOf = new Uint16Array(n);
    const hatchOf = new Uint8Array(n);
    let hatched = 0;
    // Colours by 0xRRGGBB: no string or array per tile, only per distinct colour.
    const index = new Map<number, number>();
    const colorFills: string[] = [];
    const colorRings: string[] = [];
    const colorInks: string[] = [];
    let nestedAny = false;
    const shared = this.model.sharedVerdict();
    // Compared with an earlier scan, folders take the colour of their change instead of their depth and advice.
    const compared = this.model.compare !== null;
    for (let i = 0; i < n; i++) {
      const t = this.tiles[i];
      const r = t.rect;
      rects[4 * i] = r.x;
      rects[4 * i + 1] = r.y;
      rects[4 * i + 2] = r.w;
      rects[4 * i + 3] = r.h;
      const key =
        compared && comparedTile(t.item)
          ? changeColorKey(t.item, theme)
          : tileColorKey(t.item, shadeDepth(t.depth), theme, shared);
      let c = index.get(key);
      if (c === undefined) {
        c = colorFills.length;
        index.set(key, c);
        const rgb = [key >> 16, (key >> 8) & 255, key & 255] as const;
        colorFills.push(keyCss(key));
        colorRings.push(rgbCss(shade(rgb, pal.tileOutlineAlpha)));
        colorInks.push(labelInk(rgb));
      }
      colorOf[i] = c;
      if (t.nested) nestedAny = true;
      // The lines of a folder the scan could not measure would cross the tiles nested in it.
      else if (unmeasured(t.item)) {
        hatchOf[i] = t.item.mount !== undefined ? 2 : 1;
        hatched++;
      }
    }
    this.rects = rects;
    this.colorOf = colorOf;
    this.hatchOf = hatchOf;
    this.hatched = hatched;
    this.colorFills = colorFills;
    this.colorRings = colorRings;
    this.colorInks = colorInks;
    const layerOf = new Uint16Array(n);
    let layers = 1;
    if (nestedAny) {
      for (let i = 0; i < n; i++) {
        const d = Math.min(this.tiles[i].depth, 4095);
        layerOf[i] = d;
        if (d + 1 > layers) layers = d + 1;
      }
    }
    this.layerOf = layerOf;
    this.layers = layers;
    this.labelFor = new Float64Array(n).fill(-1);
    this.labelText = new Array(n);
    this.labelClip = new Uint8Array(n);
    this.sizeText = new Array(n);
    if (this.visible.length < n) {
      this.screen = new Float64Array(4 * n);
      this.visible = new Int32Array(n);
      this.bucketed = new Int32Array(n);
      this.labelQueue = new Int32Array(n);
      this.clipQueue = new Int32Array(n);
    }
    this.bucketStart = new Int32Array(colorFills.length * layers + 1);
    this.highlighted.length = 0;
  }

  // ---- painting ----------------------------------------------------------

  /** Paints everything again now, the buffer too: for when what is on screen may have been lost. */
  repaint(): void {
    this.bufferDirty = true;
    this.schedule(true);
  }

  schedule(immediate = false): void {
    if (this.destroyed) return;
    if (immediate) {
      if (this.timer !== null) {
        clearTimeout(this.timer);
        this.timer = null;
      }
      this.render();
      return;
    }
    if (this.timer !== null) return;
    const wait = Math.max(0, PAINT_THROTTLE_MS - (performance.now() - this.lastRender));
    this.timer = setTimeout(() => {
      this.timer = null;
      this.render();
    }, wait);
  }

  render(): void {
    if (this.destroyed) return;
    if (this.layoutDirty) {
      this.layout();
      this.layoutDirty = false;
      this.laidOutSincePaint = true;
    }
    this.lastRender = performance.now();

    const dpr = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
    const { w: W, h: H } = this.regionSize();
    const bw = Math.round(W * dpr);
    const bh = Math.round(H * dpr);
    const canvas = this.canvas;
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
    }
    if (this.cssW !== W || this.cssH !== H) {
      canvas.style.width = W + 'px';
      canvas.style.height = H + 'px';
      this.cssW = W;
      this.cssH = H;
    }

    if (!this.bg || this.bg.width !== bw || this.bg.height !== bh) {
      this.bg = this.newCanvas();
      this.bg.width = bw;
      this.bg.height = bh;
      this.bgCtx = this.bg.getContext('2d', { alpha: false });
      this.bufferDirty = true;
    }
    const bctx = this.bgCtx;
    if (!bctx) return;
    // The buffer holds every tile in its plain look. When only the hover or the
    // selection changed, which the list beside the map does on every row the
    // pointer crosses, it is still right and the paint is a copy plus the
    // highlights, instead of all tiles again.
    if (
      this.bufferDirty ||
      this.laidOutSincePaint ||
      this.viewChangedSincePaint ||
      this.bufferW !== W ||
      this.bufferH !== H ||
      this.bufferDpr !== dpr
    ) {
      const pal = paletteFor(this.theme);
      bctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      bctx.fillStyle = pal.background;
      bctx.fillRect(0, 0, W, H);
      this.paintBands(bctx, W, H);
      this.paintTiles(bctx, W, H);
      this.bufferDirty = false;
      this.bufferW = W;
      this.bufferH = H;
      this.bufferDpr = dpr;
    }

    // Hover and selection are drawn last, on top, each tile once even when both name it.
    const hl = this.markHighlighted();

    // The buffer is opaque and covers the whole backing store, so copying it
    // also stands in for clearing the visible canvas to the background.
    const ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(this.bg, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    for (const i of hl) this.paintHighlighted(ctx, i, W, H);

    const info: PaintInfo = { laidOut: this.laidOutSincePaint, viewChanged: this.viewChangedSincePaint };
    this.laidOutSincePaint = false;
    this.viewChangedSincePaint = false;
    for (const fn of [...this.paintListeners]) fn(info);
  }

  /** The tiles whose id is the hovered or the selected one, in layout order. */
  private markHighlighted(): number[] {
    const out = this.highlighted;
    out.length = 0;
    const a = this.hoverId;
    const b = this.selectedId;
    if (a === null && b === null) return out;
    const items = this.tiles;
    for (let i = 0; i < items.length; i++) {
      const id = items[i].item.id;
      if (id === a || id === b) out.push(i);
    }
    return out;
  }

  /** Index of the first tile with that id, or -1. */
  private indexOfId(id: string): number {
    const items = this.tiles;
    for (let i = 0; i < items.length; i++) if (items[i].item.id === id) return i;
    return -1;
  }

  private paintBands(c: CanvasRenderingContext2D, W: number, H: number): void {
    const { zoom, panX, panY } = this.view;
    const pal = paletteFor(this.theme);
    c.lineWidth = 1;
    c.strokeStyle = pal.bandOutline;
    c.font = BAND_FONT;
    c.textBaseline = 'top';
    for (const b of this.bandList) {
      const x = b.rect.x * zoom + panX;
      const y = b.rect.y * zoom + panY;
      const w = b.rect.w * zoom;
      const h = b.rect.h * zoom;
      if (x >= W || y >= H || x + w <= 0 || y + h <= 0) continue;
      c.fillStyle = rgbCss(bandColor(b.depth, this.theme));
      c.fillRect(x, y, w, h);
      c.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
      if (b.band >= BAND_LABEL_MIN_RING && w > BAND_LABEL_MIN_W) {
        const max = Math.min(w - 2 * b.band - 6, BAND_LABEL_MAX_W);
        c.fillStyle = pal.bandLabel;
        c.fillText(truncateText(b.name, max, this.bandText.width), x + b.band + 3, y + 1);
      }
    }
  }

  /**
   * Fills and outlines of all tiles, in their plain look; the highlighted ones are drawn again over the copy.
   *
   * Tiles of one layer never overlap and each outline lies inside its own
   * tile, so the order in which a layer's tiles reach the canvas does not
   * show (a nested folder is a layer under the tiles inside it). That allows
   * drawing them by colour: one path of rectangles per colour, filled once, instead of a
   * fillRect and a strokeRect per tile; with tens of thousands of tiles the
   * per-call cost of the canvas dominated everything else. The outline, a
   * one-pixel ring of translucent black, is drawn as the whole tile in the
   * colour that ring produces, with the tile's own colour filled inside it:
   * the same pixels as a stroke along (x + 0.5, y + 0.5, w − 1, h − 1).
   */
  private paintTiles(c: CanvasRenderingContext2D, W: number, H: number): void {
    const { zoom, panX, panY } = this.view;
    const rects = this.rects;
    const scr = this.screen;
    const vis = this.visible;
    const colorOf = this.colorOf;
    const layerOf = this.layerOf;
    const start = this.bucketStart;
    const colors = this.colorFills.length;
    const buckets = colors * this.layers;
    const queue = this.labelQueue;
    const n = this.tiles.length;
    let nv = 0;
    let labels = 0;
    start.fill(0);

    for (let i = 0; i < n; i++) {
      const o = 4 * i;
      const w = rects[o + 2] * zoom;
      const h = rects[o + 3] * zoom;
      if (w < 1 || h < 1) continue;
      const x = rects[o] * zoom + panX;
      const y = rects[o + 1] * zoom + panY;
      if (x >= W || y >= H || x + w <= 0 || y + h <= 0) continue;
      scr[o] = x;
      scr[o + 1] = y;
      scr[o + 2] = w;
      scr[o + 3] = h;
      vis[nv++] = i;
      start[layerOf[i] * colors + colorOf[i] + 1]++;
      if (w >= LABEL_MIN_W && h >= LABEL_MIN_H && (!this.tiles[i].nested || (this.tiles[i].head ?? 0) * zoom >= 12))
        queue[labels++] = i;
    }

    // Counting sort of the visible tiles by layer, then colour.
    for (let k = 0; k < buckets; k++) start[k + 1] += start[k];
    const bucketed = this.bucketed;
    const next = this.nextSlots(buckets);
    for (let k = 0; k < nv; k++) {
      const i = vis[k];
      bucketed[next[layerOf[i] * colors + colorOf[i]]++] = i;
    }

    for (let bucket = 0; bucket < buckets; bucket++) {
      const from = start[bucket];
      const to = start[bucket + 1];
      if (from === to) continue;
      const col = bucket % colors;
      c.beginPath();
      for (let k = from; k < to; k++) {
        const i = bucketed[k];
        const o = 4 * i;
        const x = scr[o];
        const y = scr[o + 1];
        const w = scr[o + 2];
        const h = scr[o + 3];
        // A nested folder's ring is drawn as its four sides: its inside is
        // filled anyway, and on a deep map filling every folder whole twice
        // cost more than all the rest of the paint.
        if (this.tiles[i].nested && w > 2 && h > 2) {
          c.rect(x, y, w, 1);
          c.rect(x, y + h - 1, w, 1);
          c.rect(x, y + 1, 1, h - 2);
          c.rect(x + w - 1, y + 1, 1, h - 2);
        } else c.rect(x, y, w, h);
      }
      c.fillStyle = this.colorRings[col];
      c.fill();
      c.beginPath();
      let inner = 0;
      for (let k = from; k < to; k++) {
        const o = 4 * bucketed[k];
        const w = scr[o + 2];
        const h = scr[o + 3];
        if (w <= 2 || h <= 2) continue;
        c.rect(scr[o] + 1, scr[o + 1] + 1, w - 2, h - 2);
        inner++;
      }
      if (inner > 0) {
        c.fillStyle = this.colorFills[col];
        c.fill();
      }
    }

    if (this.hatched > 0) {
      for (let k = 0; k < nv; k++) {
        const i = vis[k];
        if (this.hatchOf[i] === 0) continue;
        const o = 4 * i;
        this.paintHatch(c, i, scr[o], scr[o + 1], scr[o + 2], scr[o + 3]);
      }
    }
    if (labels > 0) this.paintLabels(c, queue, labels);
  }

  /**
   * Diagonal lines over a folder the scan could not measure, so that its
   * sliver reads as "not counted" and not as a small folder: rising for an
   * unreadable one, falling for another file system.
   */
  private paintHatch(c: CanvasRenderingContext2D, i: number, x: number, y: number, w: number, h: number): void {
    const pal = paletteFor(this.theme);
    const rising = this.hatchOf[i] === 1;
    c.save();
    c.beginPath();
    c.rect(x, y, w, h);
    c.clip();
    c.beginPath();
    for (let d = -h; d < w; d += HATCH_STEP) {
      if (rising) {
        c.moveTo(x + d, y + h);
        c.lineTo(x + d + h, y);
      } else {
        c.moveTo(x + d, y);
        c.lineTo(x + d + h, y + h);
      }
    }
    c.lineWidth = 1;
    c.strokeStyle = pal.hatch;
    c.stroke();
    c.restore();
  }

  /** Write positions per bucket, starting at each bucket's start. */
  private nextSlots(buckets: number): Int32Array {
    if (this.slots.length < buckets + 1) this.slots = new Int32Array(buckets + 1);
    this.slots.set(this.bucketStart.subarray(0, buckets + 1));
    return this.slots;
  }

  /**
   * Name and size lines of the queued tiles. Names first, then sizes, so the fill
   * colour changes twice rather than per tile; the few tiles whose text could
   * spill out are drawn afterwards, each under its own clip.
   */
  private paintLabels(c: CanvasRenderingContext2D, queue: Int32Array, count: number): void {
    const { zoom, panX, panY } = this.view;
    const rects = this.rects;
    const clipQueue = this.clipQueue;
    c.font = TILE_FONT;
    c.textBaseline = 'top';
    const inks = this.colorInks;
    const colorOf = this.colorOf;
    let ink = '';
    let plain = 0;
    let clipped = 0;
    for (let k = 0; k < count; k++) {
      const i = queue[k];
      const o = 4 * i;
      if (this.prepareLabel(i, rects[o + 2] * zoom, rects[o + 3] * zoom)) {
        clipQueue[clipped++] = i;
        continue;
      }
      // Compacting in place is safe: the write index never passes the read index.
      queue[plain++] = i;
      if (inks[colorOf[i]] !== ink) c.fillStyle = ink = inks[colorOf[i]];
      c.fillText(this.labelText[i], rects[o] * zoom + panX + 3, rects[o + 1] * zoom + panY + 3);
    }
    for (let k = 0; k < plain; k++) {
      const i = queue[k];
      const o = 4 * i;
      // A nested folder's one line holds its size; below it lie its contents.
      if (rects[o + 2] * zoom <= SIZE_LINE_MIN_W || this.tiles[i].nested) continue;
      if (inks[colorOf[i]] !== ink) c.fillStyle = ink = inks[colorOf[i]];
      c.fillText(this.sizeText[i] as string, rects[o] * zoom + panX + 3, rects[o + 1] * zoom + panY + 16);
    }
    for (let k = 0; k < clipped; k++) {
      const i = clipQueue[k];
      const o = 4 * i;
      this.drawLabel(
        c,
        i,
        rects[o] * zoom + panX,
        rects[o + 1] * zoom + panY,
        rects[o + 2] * zoom,
        rects[o + 3] * zoom,
      );
    }
  }

  /**
   * Caches the truncated name for the tile's current on-screen width and
   * returns whether its label must be clipped.
   */
  private prepareLabel(i: number, w: number, h: number): boolean {
    if (this.labelFor[i] !== w) {
      const tile = this.tiles[i];
      const item = tile.item;
      const max = w - 6;
      if (tile.nested) {
        // One line in the strip along the top: the name, and the size when there is room.
        const s = this.sizeText[i] ?? (this.sizeText[i] = formatSize(item.size));
        const whole = item.name + '  ' + s;
        const line = this.tileText.width(whole) <= max ? whole : truncateText(item.name, max, this.tileText.width);
        this.labelText[i] = line;
        this.labelClip[i] = this.tileText.width(line) > max ? 1 : 0;
        this.labelFor[i] = w;
        return this.labelClip[i] === 1;
      }
      const name = truncateText(item.name, max, this.tileText.width);
      let clip = this.tileText.width(name) > max;
      if (w > SIZE_LINE_MIN_W) {
        const s = this.sizeText[i] ?? (this.sizeText[i] = formatSize(item.size));
        clip = clip || this.tileText.width(s) > max;
      }
      this.labelText[i] = name;
      this.labelClip[i] = clip ? 1 : 0;
      this.labelFor[i] = w;
    }
    if (this.tiles[i].nested) return this.labelClip[i] === 1;
    return this.labelClip[i] === 1 || h < (w > SIZE_LINE_MIN_W ? SIZE_FITS_H : NAME_FITS_H);
  }

  private drawLabel(c: CanvasRenderingContext2D, i: number, x: number, y: number, w: number, h: number): void {
    const nested = this.tiles[i].nested === true;
    c.save();
    c.beginPath();
    // A nested folder's label stays in its strip, off the tiles inside.
    c.rect(x, y, w, nested ? Math.min(h, (1 + (this.tiles[i].head ?? 0)) * this.view.zoom) : h);
    c.clip();
    c.font = TILE_FONT;
    c.textBaseline = 'top';
    c.fillStyle = this.colorInks[this.colorOf[i]];
    c.fillText(this.labelText[i], x + 3, y + 3);
    if (w > SIZE_LINE_MIN_W && !nested) {
      c.fillText(this.sizeText[i] ?? formatSize(this.tiles[i].item.size), x + 3, y + 16);
    }
    c.restore();
  }

  private paintHighlighted(c: CanvasRenderingContext2D, i: number, W: number, H: number): void {
    const { zoom, panX, panY } = this.view;
    const o = 4 * i;
    const w = this.rects[o + 2] * zoom;
    const h = this.rects[o + 3] * zoom;
    if (w < 1 || h < 1) return;
    const x = this.rects[o] * zoom + panX;
    const y = this.rects[o + 1] * zoom + panY;
    if (x >= W || y >= H || x + w <= 0 || y + h <= 0) return;
    const pal = paletteFor(this.theme);
    const nested = this.tiles[i].nested === true;
    // A nested folder keeps what is drawn inside it: only its outline is marked.
    if (!nested) {
      c.fillStyle = this.colorFills[this.colorOf[i]];
      c.fillRect(x, y, w, h);
      if (this.hatchOf[i] !== 0) this.paintHatch(c, i, x, y, w, h);
    }
    c.lineWidth = 2;
    c.strokeStyle = pal.highlight;
    c.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
    if (w >= LABEL_MIN_W && h >= LABEL_MIN_H && (!nested || (this.tiles[i].head ?? 0) * zoom >= 12)) {
      this.prepareLabel(i, w, h);
      this.drawLabel(c, i, x, y, w, h);
    }
  }

  // ---- view transform and hit-testing ------------------------------------

  resetView(): void {
    const v = this.view;
    if (v.zoom === 1 && v.panX === 0 && v.panY === 0) return;
    this.view = { zoom: 1, panX: 0, panY: 0 };
    this.viewChangedSincePaint = true;
    this.schedule(true);
  }

  zoomAt(factor: number, x: number, y: number): void {
    const v = this.view;
    const z = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, v.zoom * factor));
    const r = z / v.zoom;
    v.panX = x - (x - v.panX) * r;
    v.panY = y - (y - v.panY) * r;
    v.zoom = z;
    this.viewChangedSincePaint = true;
    this.schedule(true);
  }

  panBy(dx: number, dy: number): void {
    this.view.panX += dx;
    this.view.panY += dy;
    this.viewChangedSincePaint = true;
    this.schedule(true);
  }

  toScreen(r: Rect): Rect {
    const { zoom, panX, panY } = this.view;
    return { x: r.x * zoom + panX, y: r.y * zoom + panY, w: r.w * zoom, h: r.h * zoom };
  }

  toWorld(x: number, y: number): { x: number; y: number } {
    const { zoom, panX, panY } = this.view;
    return { x: (x - panX) / zoom, y: (y - panY) / zoom };
  }

  pick(x: number, y: number): Tile | null {
    const p = this.toWorld(x, y);
    return pickTile(this.tiles, this.grid, p.x, p.y);
  }

  bandAt(x: number, y: number): Band | null {
    const p = this.toWorld(x, y);
    return bandAtPoint(this.bandList, p.x, p.y);
  }

  itemById(id: string): Tile | null {
    const i = this.indexOfId(id);
    return i < 0 ? null : this.tiles[i];
  }

  // ---- lifetime ------------------------------------------------------------

  /** Registers teardown work (listeners installed on the renderer's behalf) for destroy(). */
  addDisposer(fn: () => void): void {
    this.disposers.push(fn);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    for (const fn of this.disposers.splice(0)) fn();
    this.paintListeners.clear();
    this.bg = null;
    this.bgCtx = null;
  }
}
