// The treemap engine of the main window: layout, painting and pointer handling.

export { TreemapRenderer, PAINT_THROTTLE_MS, MIN_ZOOM, MAX_ZOOM } from './renderer';
export type { View, PaintInfo } from './renderer';
export { squarify, squarifyInto } from './squarify';
export type { Rect } from './squarify';
export {
  computeLayout,
  ItemMemo,
  childItem,
  childPrefix,
  buildGrid,
  pseudoItems,
  nameFilter,
  bandWidth,
  gridKey,
  pickTile,
  bandAtPoint,
  rectContains,
  NestMemo,
  filesSliceId,
  FREE_ID,
  UNSCANNED_ID,
  FOLDED_NAME,
  TILE_CAP,
  GRID_CELL,
} from './layout';
export type { DisplayItem, Tile, Band, Grid, LayoutInput, LayoutResult } from './layout';
export {
  PALETTES,
  paletteFor,
  dirColor,
  fileColor,
  fileColorKey,
  bandColor,
  mixColor,
  tileColor,
  tileColorKey,
  labelInk,
  contrastRatio,
  shadeDepth,
  rgbCss,
  keyCss,
} from './colors';
export type { Theme, Rgb, Palette, ColorSubject } from './colors';
export { truncateText, TextMeasurer, TILE_FONT, BAND_FONT, ELLIPSIS } from './text';
export {
  escapeHtml,
  ruleClass,
  percentOf,
  tileTooltipHtml,
  bandTooltipHtml,
  tooltipPosition,
  linkText,
} from './tooltip';
export { installPointerHandlers, DRAG_THRESHOLD, WHEEL_ZOOM_STEP } from './interaction';
export type { TreemapActions } from './interaction';
export { neighbourIndex, arrowDirection } from './neighbour';
export type { Direction } from './neighbour';
