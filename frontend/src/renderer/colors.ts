// Treemap colours. Everything here is pure so that the formulas can be checked
// without a canvas; the painter only ever sees the resulting CSS strings.

export type Theme = 'dark' | 'light';

/** A colour as three 0..255 integer channels. */
export type Rgb = readonly [number, number, number];

export interface Palette {
  background: string;
  tileOutline: string;
  /** Opacity of the black tile outline, the number behind `tileOutline`. */
  tileOutlineAlpha: number;
  highlight: string;
  denied: Rgb;
  /** a folder where another file system is mounted */
  mount: Rgb;
  /** the lines over a folder the scan could not measure */
  hatch: string;
  ruleGreen: Rgb;
  ruleRed: Rgb;
  folded: Rgb;
  free: Rgb;
  unscanned: Rgb;
  bandOutline: string;
  bandLabel: string;
  tileName: string;
  tileSize: string;
}

export const PALETTES: Readonly<Record<Theme, Palette>> = {
  dark: {
    background: '#14181d',
    tileOutline: 'rgba(0,0,0,0.45)',
    tileOutlineAlpha: 0.45,
    highlight: '#ffd700',
    denied: [0x3a, 0x2f, 0x33],
    mount: [0x2f, 0x36, 0x3f],
    hatch: 'rgba(255,255,255,0.42)',
    ruleGreen: [0x3d, 0x7a, 0x3f],
    ruleRed: [0x7a, 0x3f, 0x42],
    folded: [0x3a, 0x41, 0x49],
    free: [0x7d, 0x8a, 0xa0],
    unscanned: [0x54, 0x5d, 0x6b],
    bandOutline: 'rgba(255,255,255,0.14)',
    bandLabel: 'rgba(255,255,255,0.65)',
    tileName: '#ffffff',
    tileSize: 'rgba(255,255,255,0.75)',
  },
  light: {
    background: '#f2f4f7',
    tileOutline: 'rgba(0,0,0,0.18)',
    tileOutlineAlpha: 0.18,
    highlight: '#ffd700',
    denied: [0xe8, 0xd8, 0xdb],
    mount: [0xd5, 0xdb, 0xe3],
    hatch: 'rgba(0,0,0,0.38)',
    ruleGreen: [0x3f, 0x8f, 0x47],
    ruleRed: [0xb0, 0x55, 0x58],
    folded: [0xc6, 0xcd, 0xd6],
    free: [0xa9, 0xb6, 0xc8],
    unscanned: [0x8b, 0x96, 0xa4],
    bandOutline: 'rgba(0,0,0,0.15)',
    bandLabel: 'rgba(20,40,70,0.75)',
    tileName: '#ffffff',
    tileSize: 'rgba(255,255,255,0.75)',
  },
};

export function paletteFor(theme: string): Palette {
  return theme === 'light' ? PALETTES.light : PALETTES.dark;
}

/** Half up: exact halves go towards +infinity, as the colour formulas expect. */
function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

export function dirColor(depth: number): Rgb {
  const k = Math.min(depth, 5) / 6;
  return [roundHalfUp(46 + 18 * k), roundHalfUp(109 + 18 * k), roundHalfUp(180 + 60 * k)];
}

export function fileColor(size: number, theme: string): Rgb {
  const key = fileColorKey(size, theme);
  return [key >> 16, (key >> 8) & 255, key & 255];
}

/**
 * fileColor as one 0xRRGGBB number: the painter asks for the colour of every
 * file tile on every layout, tens of thousands of times, and a number needs
 * no allocation.
 */
export function fileColorKey(size: number, theme: string): number {
  const s = size > 0 ? size : 0;
  const a = Math.min(Math.log10(s + 1) / 12, 1);
  let v: number;
  let b: number;
  if (theme === 'light') {
    v = 215 - 85 * a;
    b = Math.max(v - 8, 40);
  } else {
    v = 140 + 75 * a;
    b = Math.min(v + 8, 235);
  }
  const g = roundHalfUp(v);
  return (g << 16) | (g << 8) | roundHalfUp(b);
}

/** The colour of a tile as one 0xRRGGBB number; see tileColor. */
export function tileColorKey(item: ColorSubject, depth: number, theme: string, untinted: object | null = null): number {
  // The plain file, most tiles of a big folder, without building a colour.
  if (!item.isDir && !item.agg && !item.special && (!item.rule || item.rule === untinted))
    return fileColorKey(item.size, theme);
  const c = tileColor(item, depth, theme, untinted);
  return (c[0] << 16) | (c[1] << 8) | c[2];
}

export function bandColor(depth: number, theme: string): Rgb {
  const k = Math.min(depth, 6) / 9;
  if (theme === 'light') {
    return [roundHalfUp(208 - 22 * k), roundHalfUp(221 - 22 * k), roundHalfUp(236 - 40 * k)];
  }
  return [roundHalfUp(30 + 16 * k), roundHalfUp(66 + 16 * k), roundHalfUp(102 + 40 * k)];
}

/**
 * base + (target − base) × percent / 100, rounded half up. Done in integer
 * hundredths because 0.55 has no exact binary form and would push exact halves
 * (e.g. 10 × 0.55) to the wrong side.
 */
export function mixColor(base: Rgb, target: Rgb, percent: number): Rgb {
  const ch = (b: number, t: number) => Math.floor((b * 100 + (t - b) * percent + 50) / 100);
  return [ch(base[0], target[0]), ch(base[1], target[1]), ch(base[2], target[2])];
}

/** The parts of a display item that decide its colour. */
export interface ColorSubject {
  isDir: boolean;
  size: number;
  denied?: boolean;
  timedOut?: boolean;
  mount?: string;
  agg?: boolean;
  special?: string;
  rule?: { state: string } | null;
}

/**
 * `untinted` is a verdict the whole view shares (the renderer's
 * sharedVerdict): tiles with exactly that verdict keep their base colour, as
 * the legend states it once for all of them.
 */
export function tileColor(item: ColorSubject, depth: number, theme: string, untinted: object | null = null): Rgb {
  const pal = paletteFor(theme);
  if (item.isDir && item.mount !== undefined) return pal.mount;
  if (item.isDir && (item.denied || item.timedOut)) return pal.denied;
  let base: Rgb;
  if (item.agg) base = pal.folded;
  else if (item.special === 'free') base = pal.free;
  else if (item.special === 'unscanned') base = pal.unscanned;
  else if (item.isDir) base = dirColor(depth);
  else base = fileColor(item.size, theme);
  if (item.rule && !item.agg && item.rule !== untinted) {
    // Any state other than green is advice to keep, so it tints like red.
    return item.rule.state === 'green' ? mixColor(base, pal.ruleGreen, 55) : mixColor(base, pal.ruleRed, 50);
  }
  return base;
}

/**
 * The depth a tile's colour follows. Folders lighten level by level down to
 * the sixth; below it, in the nested overview, they alternate between the
 * two deepest shades, so that a folder never takes its parent's colour.
 */
export function shadeDepth(depth: number): number {
  return depth <= 5 ? depth : 4 + (depth & 1);
}

/** Relative luminance of a colour, as the contrast ratio of the web's accessibility guidelines defines it. */
export function luminance(c: Rgb): number {
  const lin = (v: number) => {
    const x = v / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const WHITE: Rgb = [255, 255, 255];
const BLACK: Rgb = [0, 0, 0];

/**
 * The label colour for text on a tile of colour `c`: white or black,
 * whichever stands out more. One of the two is always at least 4.58:1
 * against any colour, so every tile's name meets 4.5:1, tinted or not.
 */
export function labelInk(c: Rgb): string {
  return contrastRatio(WHITE, c) >= contrastRatio(BLACK, c) ? '#ffffff' : '#000000';
}

/** A colour with translucent black laid over it: what the tile outline makes of the tile's colour. */
export function shade(c: Rgb, alpha: number): Rgb {
  const k = 1 - alpha;
  return [roundHalfUp(c[0] * k), roundHalfUp(c[1] * k), roundHalfUp(c[2] * k)];
}

const HEX = '0123456789abcdef';
const cssCache = new Map<number, string>();

/**
 * "#rrggbb", interned: the painter compares fill styles by identity to skip
 * redundant context state changes, and the hex form is the cheapest to parse.
 */
export function rgbCss(c: Rgb): string {
  return keyCss((c[0] << 16) | (c[1] << 8) | c[2]);
}

/** "#rrggbb" of a 0xRRGGBB number, interned like rgbCss. */
export function keyCss(key: number): string {
  let s = cssCache.get(key);
  if (s === undefined) {
    s = '#';
    for (const v of [key >> 16, (key >> 8) & 255, key & 255]) s += HEX[(v >> 4) & 15] + HEX[v & 15];
    cssCache.set(key, s);
  }
  return s;
}
