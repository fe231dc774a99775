// Label text: fonts, width measurement with a cache, and truncation with "…".

export const FONT_FAMILY = '"Segoe UI", "Microsoft YaHei", sans-serif';
export const TILE_FONT = '11px ' + FONT_FAMILY;
export const BAND_FONT = '9px ' + FONT_FAMILY;
export const ELLIPSIS = '…';

/**
 * Cuts a text to a width: kept whole when it fits, otherwise the longest prefix
 * that still fits with "…" after it, and never less than one character.
 *
 * Works on code points, so an emoji or other astral character is never split
 * into half a surrogate pair. The prefix is found by bisection instead of by
 * dropping one character at a time; prefix widths only grow with length, so
 * both find the same prefix, and long names cost a few measurements, not
 * dozens.
 */
export function truncateText(text: string, maxWidth: number, measure: (s: string) => number): string {
  if (measure(text) <= maxWidth) return text;
  const chars = Array.from(text);
  let lo = 1;
  let hi = chars.length - 1;
  let keep = 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (measure(chars.slice(0, mid).join('') + ELLIPSIS) <= maxWidth) {
      keep = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return chars.slice(0, keep).join('') + ELLIPSIS;
}

/** Widths come from a context of its own, so measuring never changes the font of a context that draws. */
export class TextMeasurer {
  private readonly cache = new Map<string, number>();
  private ctx: CanvasRenderingContext2D | null = null;

  constructor(
    private readonly font: string,
    private readonly makeContext: () => CanvasRenderingContext2D | null = () =>
      document.createElement('canvas').getContext('2d'),
  ) {}

  width = (text: string): number => {
    let w = this.cache.get(text);
    if (w !== undefined) return w;
    if (!this.ctx) {
      this.ctx = this.makeContext();
      if (this.ctx) this.ctx.font = this.font;
    }
    w = this.ctx ? this.ctx.measureText(text).width : text.length * 6;
    // Names come and go with every scan; a bound keeps a long session from hoarding them.
    if (this.cache.size >= 20000) this.cache.clear();
    this.cache.set(text, w);
    return w;
  };

  clear(): void {
    this.cache.clear();
  }
}
