// Rectangle packing for the treemap. The core works on flat typed arrays because
// it runs once per visible directory on every layout, with up to tens of
// thousands of entries; the object-returning wrapper is for callers and tests.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Entries this close to zero area still get half a square pixel, so they stay pickable in theory. */
const MIN_AREA = 0.5;

let orderBuf = new Uint32Array(1024);
/** 0, 1, 2, … — the order of input that is already sorted; never written after it is built. */
let identityBuf = Uint32Array.from({ length: 1024 }, (_, i) => i);
let tmpBuf = new Uint32Array(1024);
let areaBuf = new Float64Array(1024);
let weightBuf = new Float64Array(1024);
let weightBits = new Uint32Array(weightBuf.buffer);
const counts = new Uint32Array(256);

function ensureScratch(n: number): void {
  if (orderBuf.length >= n) return;
  let cap = orderBuf.length;
  while (cap < n) cap *= 2;
  orderBuf = new Uint32Array(cap);
  identityBuf = Uint32Array.from({ length: cap }, (_, i) => i);
  tmpBuf = new Uint32Array(cap);
  areaBuf = new Float64Array(cap);
  weightBuf = new Float64Array(cap);
  weightBits = new Uint32Array(weightBuf.buffer);
}

/** Below this many entries an insertion sort beats the radix passes. */
const SMALL_SORT = 48;

/**
 * Orders order[0..n) by weight, largest first, ties in input order. The weights
 * are non-negative doubles, whose IEEE bit patterns sort like the numbers, so a
 * stable LSD radix sort over the complemented bits does it in linear time. A
 * comparison sort with a callback took over a hundred milliseconds for 50,000
 * entries in Chromium; this takes about one. Byte positions where every key
 * agrees are skipped, which for integer byte counts is most of the low half.
 */
function sortByWeightDesc(n: number): Uint32Array {
  let order: Uint32Array = orderBuf;
  const wt = weightBuf;
  if (n <= SMALL_SORT) {
    for (let k = 1; k < n; k++) {
      const i = order[k];
      const v = wt[i];
      let j = k - 1;
      while (j >= 0 && wt[order[j]] < v) {
        order[j + 1] = order[j];
        j--;
      }
      order[j + 1] = i;
    }
    return order;
  }
  const bits = weightBits;
  let tmp: Uint32Array = tmpBuf;
  for (let pass = 0; pass < 8; pass++) {
    // Little-endian: the low word of entry i is bits[2i], the high word bits[2i + 1].
    const word = pass >> 2;
    const shift = (pass & 3) * 8;
    counts.fill(0);
    for (let k = 0; k < n; k++) counts[(~bits[2 * order[k] + word] >>> shift) & 255]++;
    let single = false;
    for (let d = 0; d < 256; d++) {
      if (counts[d] === n) single = true;
      if (counts[d] !== 0) break;
    }
    if (single) continue;
    let sum = 0;
    for (let d = 0; d < 256; d++) {
      const c = counts[d];
      counts[d] = sum;
      sum += c;
    }
    for (let k = 0; k < n; k++) {
      const i = order[k];
      tmp[counts[(~bits[2 * i + word] >>> shift) & 255]++] = i;
    }
    const swap = order;
    order = tmp;
    tmp = swap;
  }
  return order;
}

function worst(sum: number, aMax: number, aMin: number, l2: number): number {
  const s2 = sum * sum;
  const a = (aMax * l2) / s2;
  const b = s2 / (aMin * l2);
  return a > b ? a : b;
}

/**
 * Packs n weighted entries into (x, y, w, h). Writes entry i's rectangle to
 * out[4i .. 4i+3]; an entry that gets no rectangle is written as NaN in all four
 * slots. Returns the number of entries that got one.
 *
 * Rows run along the longer side of the free rectangle and their quality is
 * judged against that same side. The 0.5 area floor can make the areas add up to
 * a little more than the rectangle; clamping each strip's thickness to what is
 * left keeps every strip inside, at the price of the last entries getting none.
 */
export function squarifyInto(
  weights: ArrayLike<number>,
  n: number,
  x: number,
  y: number,
  w: number,
  h: number,
  out: Float64Array,
): number {
  if (!(w > 0) || !(h > 0) || n === 0) {
    out.fill(NaN, 0, 4 * n);
    return 0;
  }
  ensureScratch(n);
  const area = areaBuf;

  let total = 0;
  let sorted = true;
  let prev = Infinity;
  for (let i = 0; i < n; i++) {
    const v = weights[i];
    // NaN and negatives would poison the sort and the sums; they weigh nothing.
    const c = v > 0 ? v : 0;
    total += c;
    if (c > prev) sorted = false;
    prev = c;
  }
  if (!(total > 0)) {
    out.fill(NaN, 0, 4 * n);
    return 0;
  }
  // Directory pages usually arrive largest first already; a stable sort is only
  // paid for when they do not.
  let order: Uint32Array;
  if (sorted) {
    order = identityBuf;
  } else {
    const wt = weightBuf;
    order = orderBuf;
    for (let i = 0; i < n; i++) {
      const v = weights[i];
      wt[i] = v > 0 ? v : 0;
      order[i] = i;
    }
    order = sortByWeightDesc(n);
  }

  const scale = (w * h) / total;
  for (let k = 0; k < n; k++) {
    const v = weights[order[k]];
    const a = (v > 0 ? v : 0) * scale;
    area[k] = a > MIN_AREA ? a : MIN_AREA;
  }

  let fx = x;
  let fy = y;
  let fw = w;
  let fh = h;
  let placed = 0;

  // The current row is order[rowStart .. k); areas are non-increasing along the
  // sorted order, so its largest is area[rowStart] and its smallest the last one.
  // The row is placed when the next entry would worsen it, or at the end (k = n).
  let rowStart = 0;
  let rowSum = area[0];
  let longer = fw >= fh ? fw : fh;
  let l2 = longer * longer;
  let rowWorst = worst(rowSum, rowSum, rowSum, l2);
  for (let k = 1; ; k++) {
    if (k < n) {
      const a = area[k];
      const withIt = worst(rowSum + a, area[rowStart], a, l2);
      if (withIt <= rowWorst) {
        rowSum += a;
        rowWorst = withIt;
        continue;
      }
    }
    const s = rowSum;
    if (s > 0 && fw > 0 && fh > 0) {
      if (fw >= fh) {
        const t = s / fw < fh ? s / fw : fh;
        let cx = fx;
        for (let j = rowStart; j < k; j++) {
          const len = (area[j] / s) * fw;
          const o = order[j] * 4;
          out[o] = cx;
          out[o + 1] = fy;
          out[o + 2] = len;
          out[o + 3] = t;
          cx += len;
        }
        fy += t;
        fh -= t;
      } else {
        const t = s / fh < fw ? s / fh : fw;
        let cy = fy;
        for (let j = rowStart; j < k; j++) {
          const len = (area[j] / s) * fh;
          const o = order[j] * 4;
          out[o] = fx;
          out[o + 1] = cy;
          out[o + 2] = t;
          out[o + 3] = len;
          cy += len;
        }
        fx += t;
        fw -= t;
      }
      placed += k - rowStart;
    } else {
      for (let j = rowStart; j < k; j++) {
        const o = order[j] * 4;
        out[o] = out[o + 1] = out[o + 2] = out[o + 3] = NaN;
      }
    }
    if (k >= n) break;
    rowStart = k;
    rowSum = area[k];
    longer = fw >= fh ? fw : fh;
    l2 = longer * longer;
    rowWorst = worst(rowSum, rowSum, rowSum, l2);
  }
  return placed;
}

/**
 * Object form of {@link squarifyInto}: result[i] is the rectangle of weights[i],
 * or null when the entry got none.
 */
export function squarify(weights: ArrayLike<number>, rect: Rect): (Rect | null)[] {
  const n = weights.length;
  const out = new Float64Array(4 * n);
  squarifyInto(weights, n, rect.x, rect.y, rect.w, rect.h, out);
  const res: (Rect | null)[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const o = 4 * i;
    res[i] = Number.isNaN(out[o]) ? null : { x: out[o], y: out[o + 1], w: out[o + 2], h: out[o + 3] };
  }
  return res;
}
