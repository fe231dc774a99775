// Benchmark page: runs in headless Chromium, driven by bench/run.mjs.

import { hierarchy, treemap, treemapSquarify } from 'd3-hierarchy';
import type { HierarchyRectangularNode } from 'd3-hierarchy';
import { TreemapRenderer, squarifyInto } from '../src/renderer';
import type { ChildrenPage } from '../src/store';

const N = 50000;

/** Deterministic sizes spread over five decades, like the files of a real folder, shuffled. */
function makeWeights(n: number): Float64Array {
  let s = 0x2545f491;
  const rnd = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
  const w = new Float64Array(n);
  for (let i = 0; i < n; i++) w[i] = Math.floor(Math.pow(10, 2 + 5 * rnd() * rnd())) + 1;
  return w;
}

function median(xs: number[]): number {
  const a = [...xs].sort((p, q) => p - q);
  const m = a.length >> 1;
  return a.length % 2 ? a[m] : (a[m - 1] + a[m]) / 2;
}

function time(runs: number, fn: () => void): number[] {
  for (let i = 0; i < 3; i++) fn();
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return out;
}

interface Datum {
  value?: number;
  children?: Datum[];
}

export interface BenchResult {
  n: number;
  width: number;
  height: number;
  dpr: number;
  layout: Record<string, number>;
  paint: Record<string, number>;
  tiles: number;
  drawn: number;
}

function run(runs: number): BenchResult {
  const wrap = document.getElementById('canvas-wrap') as HTMLElement;
  const W = wrap.clientWidth;
  const H = wrap.clientHeight;
  const weights = makeWeights(N);
  const sortedWeights = Float64Array.from(weights).sort().reverse();
  const out = new Float64Array(4 * N);
  let sink = 0;

  // Layout from unsorted weights: both sides sort.
  const oursFromWeights = time(runs, () => {
    squarifyInto(weights, N, 0, 0, W, H, out);
    sink += out[0];
  });
  const data: Datum = { children: Array.from(weights, (value) => ({ value })) };
  const d3FromWeights = time(runs, () => {
    const root = hierarchy(data)
      .sum((d) => d.value ?? 0)
      .sort((a, b) => (b.value ?? 0) - (a.value ?? 0));
    treemap<Datum>().tile(treemapSquarify).size([W, H])(root);
    sink += (root.children?.[0] as unknown as { x0: number }).x0;
  });

  // Tiling alone, on input that is already sorted largest first.
  const oursTiling = time(runs, () => {
    squarifyInto(sortedWeights, N, 0, 0, W, H, out);
    sink += out[0];
  });
  const sortedRoot = hierarchy<Datum>({ children: Array.from(sortedWeights, (value) => ({ value })) }).sum((d) => d.value ?? 0);
  const d3Tiling = time(runs, () => {
    treemapSquarify(sortedRoot as unknown as HierarchyRectangularNode<Datum>, 0, 0, W, H);
    sink += (sortedRoot.children?.[0] as unknown as { x0: number }).x0;
  });

  // The engine's whole layout pass over one folder of N files: items, rules, packing, grid.
  const r = new TreemapRenderer(document.getElementById('treemap') as HTMLCanvasElement);
  r.store.reset('/bench');
  const items = Array.from(weights, (s, i) => ({ n: 'file-' + i + '.bin', d: false, s }));
  const page: ChildrenPage = {
    epoch: 1,
    idx: 0,
    path: '/bench',
    s: weights.reduce((a, b) => a + b, 0),
    files: N,
    dirs: 0,
    done: true,
    denied: false,
    timed_out: false,
    items,
    files_total: N,
  };
  r.store.attach(page);
  const fullLayout = time(runs, () => r.layout());

  // Paint: the engine's render with the layout already done, against bare loops
  // over the same on-screen rectangles. getImageData forces the recorded drawing
  // to be rasterized, so each figure includes the real pixel work.
  r.layoutDirty = true;
  r.render();
  const ctx = r.ctx;
  const flush = () => {
    sink += ctx.getImageData(0, 0, 1, 1).data[0];
  };
  const paint = time(runs, () => {
    r.render();
    flush();
  });
  const dpr = window.devicePixelRatio || 1;
  const rects = r.items.map((t) => t.rect);
  const fills = (r as unknown as { fills: string[] }).fills;
  const floorOneColour = time(runs, () => {
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#3070c0';
    for (const q of rects) ctx.fillRect(q.x, q.y, q.w, q.h);
    flush();
  });
  const floorTileColours = time(runs, () => {
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    let f = '';
    for (let i = 0; i < rects.length; i++) {
      const q = rects[i];
      if (fills[i] !== f) ctx.fillStyle = f = fills[i];
      ctx.fillRect(q.x, q.y, q.w, q.h);
    }
    flush();
  });
  let drawn = 0;
  for (const q of rects) if (q.w >= 1 && q.h >= 1) drawn++;
  (window as unknown as { sink: number }).sink = sink;
  r.destroy();

  return {
    n: N,
    width: W,
    height: H,
    dpr,
    layout: {
      oursFromWeights: median(oursFromWeights),
      d3FromWeights: median(d3FromWeights),
      oursTiling: median(oursTiling),
      d3Tiling: median(d3Tiling),
      fullLayout: median(fullLayout),
    },
    paint: {
      render: median(paint),
      floorOneColour: median(floorOneColour),
      floorTileColours: median(floorTileColours),
    },
    tiles: rects.length,
    drawn,
  };
}

Object.assign(window, { runBench: run });
