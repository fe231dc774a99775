// Benchmark page: runs in headless Chromium, driven by bench/run.mjs.

import { hierarchy, treemap, treemapSquarify } from 'd3-hierarchy';
import type { HierarchyRectangularNode } from 'd3-hierarchy';
import { TreemapRenderer, rgbCss, squarifyInto, tileColor } from '../src/renderer';
import { Expansion } from '../src/expansion';
import { TreeStore } from '../src/store';
import { LevelList } from '../src/app/list';
import type { ChildrenPage, ChildrenPageItem } from '../src/store';
import { Selection } from '../src/selection';
import { ViewModel } from '../src/viewModel';
import { SUBTREE_MAX_NODES, Subtree, SubtreeStore, subtreeMinBytes } from '../src/subtree';
import type { SubtreeRow } from '../src/subtree';

const N = 50000;

/** Deterministic sizes spread log-uniformly over three decades, in no particular order. */
function makeWeights(n: number): Float64Array {
  let s = 0x2545f491;
  const rnd = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
  const w = new Float64Array(n);
  for (let i = 0; i < n; i++) w[i] = Math.floor(Math.pow(10, 4 + 3 * rnd()));
  return w;
}

function median(xs: number[]): number {
  const a = [...xs].sort((p, q) => p - q);
  const m = a.length >> 1;
  return a.length % 2 ? a[m] : (a[m - 1] + a[m]) / 2;
}

/**
 * Per-call times of several functions, sampled in turn (A B C A B C …) so that
 * a busy machine slows all of them alike instead of whichever ran during a
 * burst. Each sample times `batch` calls.
 */
function timeTogether(runs: number, fns: (() => void)[], batch = 1): number[][] {
  for (const fn of fns) for (let i = 0; i < 3 * batch; i++) fn();
  const out: number[][] = fns.map(() => []);
  for (let i = 0; i < runs; i++) {
    fns.forEach((fn, j) => {
      const t0 = performance.now();
      for (let k = 0; k < batch; k++) fn();
      out[j].push((performance.now() - t0) / batch);
    });
  }
  return out;
}

/** Per-call times of `fn`, with `setup` run untimed before each call. */
function timeEach(runs: number, setup: () => void, fn: () => void): number[] {
  for (let i = 0; i < 3; i++) {
    setup();
    fn();
  }
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    setup();
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return out;
}

/**
 * Per-call times of `fn`. Each sample times `batch` calls, because the page's
 * clock is coarsened to a tenth of a millisecond and some figures are below one.
 */
function time(runs: number, fn: () => void, batch = 1): number[] {
  for (let i = 0; i < 3 * batch; i++) fn();
  const out: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    for (let k = 0; k < batch; k++) fn();
    out.push((performance.now() - t0) / batch);
  }
  return out;
}

interface Datum {
  value?: number;
  children?: Datum[];
}

/**
 * The benchmark tree of `make bench` (bench/gen_tree.cpp: 60,000 folders,
 * 600,000 files, each folder below a random earlier one, a fifth of the
 * files in 300 crowded folders, log-uniform sizes up to 4 GiB), built the
 * same way in memory, and the `list_subtree` answer the map would get for
 * its root in a region of width × height: the largest folders first, each
 * after its parent, down to the floor, at most SUBTREE_MAX_NODES.
 */
function benchTree(width: number, height: number): { page: ChildrenPage; answer: SubtreeRow[] } {
  const DIRS = 60000;
  const FILES = 600000;
  let st = 20240611;
  const unit = () => {
    st ^= st << 13;
    st ^= st >>> 17;
    st ^= st << 5;
    return (st >>> 0) / 4294967296;
  };
  const parent = new Int32Array(DIRS).fill(-1);
  for (let i = 1; i < DIRS; i++) parent[i] = Math.floor(unit() * i);
  const own = new Float64Array(DIRS);
  const ownFiles = new Float64Array(DIRS);
  const rootFiles: ChildrenPageItem[] = [];
  const hot = 300;
  for (let f = 0; f < FILES; f++) {
    const d = unit() < 0.8 ? Math.floor(unit() * DIRS) : Math.floor(unit() * hot) * Math.floor(DIRS / hot);
    const size = unit() < 0.03 ? 0 : Math.floor(2 ** (unit() * 32));
    own[d] += size;
    ownFiles[d]++;
    if (d === 0) rootFiles.push({ n: 'file-' + f + '.bin', d: false, s: size });
  }
  const size = Float64Array.from(own);
  const files = Float64Array.from(ownFiles);
  const dirs = new Float64Array(DIRS);
  for (let i = DIRS - 1; i > 0; i--) {
    size[parent[i]] += size[i];
    files[parent[i]] += files[i];
    dirs[parent[i]] += dirs[i] + 1;
  }
  const kids: number[][] = Array.from({ length: DIRS }, () => []);
  for (let i = 1; i < DIRS; i++) kids[parent[i]].push(i);
  const name = (i: number) => 'dir-' + i;
  const row = (i: number): SubtreeRow => ({
    idx: i,
    parent: i === 0 ? null : parent[i],
    n: i === 0 ? '/home/bench/tree' : name(i),
    s: size[i],
    disk: size[i],
    files: files[i],
    dirs: dirs[i],
    own_s: own[i],
    own_disk: own[i],
    flags: 0,
  });
  // A binary heap of folders by size, largest on top: the native answer's order.
  const minBytes = subtreeMinBytes(size[0], width, height);
  const heap: number[] = [];
  const push = (i: number) => {
    heap.push(i);
    for (let k = heap.length - 1; k > 0;) {
      const p = (k - 1) >> 1;
      if (size[heap[p]] >= size[heap[k]]) break;
      [heap[p], heap[k]] = [heap[k], heap[p]];
      k = p;
    }
  };
  const pop = (): number => {
    const top = heap[0];
    const last = heap.pop()!;
    if (heap.length > 0) {
      heap[0] = last;
      for (let k = 0; ;) {
        const a = 2 * k + 1;
        const b = a + 1;
        let m = k;
        if (a < heap.length && size[heap[a]] > size[heap[m]]) m = a;
        if (b < heap.length && size[heap[b]] > size[heap[m]]) m = b;
        if (m === k) break;
        [heap[m], heap[k]] = [heap[k], heap[m]];
        k = m;
      }
    }
    return top;
  };
  const answer = [row(0)];
  for (const k of kids[0]) push(k);
  while (heap.length > 0 && answer.length < SUBTREE_MAX_NODES) {
    const i = pop();
    if (size[i] < minBytes) break;
    answer.push(row(i));
    for (const k of kids[i]) push(k);
  }
  const items: ChildrenPageItem[] = kids[0].map((i) => ({
    n: name(i),
    d: true,
    s: size[i],
    idx: i,
    files: files[i],
    dirs: dirs[i],
    done: true,
  }));
  items.push(...rootFiles);
  items.sort((a, b) => b.s - a.s);
  const page: ChildrenPage = {
    epoch: 1,
    idx: 0,
    path: '/home/bench/tree',
    s: size[0],
    files: files[0],
    dirs: dirs[0],
    done: true,
    denied: false,
    timed_out: false,
    items,
    files_total: rootFiles.length,
  };
  return { page, answer };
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

export interface NestedResult {
  rows: number;
  tiles: number;
  newAnswer: number;
  sameAnswer: number;
  layoutAlone: number;
  parse: number;
  oneLevel: number;
}

/**
 * The nested overview of the 600,000-file tree: layout and a full paint,
 * once for a new answer (as every refresh while scanning brings) and once
 * for a change of view with the same answer.
 */
function runNested(runs: number): NestedResult {
  const wrap = document.getElementById('canvas-wrap') as HTMLElement;
  const W = wrap.clientWidth;
  const H = wrap.clientHeight;
  const canvas = document.getElementById('treemap') as HTMLCanvasElement;
  let sink = 0;
  const tree = benchTree(W, H);
  const nstore = new TreeStore();
  const nexp = new Expansion(nstore);
  const subtrees = new SubtreeStore();
  const nr = new TreemapRenderer(canvas, nstore, nexp, new Selection(), new ViewModel(nstore), subtrees);
  nstore.reset(tree.page.path);
  nstore.attach(tree.page);
  const ask = { epoch: 1, idx: 0, by: 'disk' as const, minBytes: 0 };
  subtrees.set(new Subtree(1, 0, tree.answer), ask);
  const nflush = () => {
    sink += nr.ctx.getImageData(0, 0, 1, 1).data[0];
  };
  // expansionChanged lays out and paints at once, as a folder opened does.
  const newAnswer = timeEach(
    runs,
    () => subtrees.set(new Subtree(1, 0, tree.answer), ask),
    () => {
      nr.expansionChanged();
      nflush();
    },
  );
  const sameAnswer = time(runs, () => {
    nr.expansionChanged();
    nflush();
  });
  const layoutAlone = time(runs, () => nr.layout());
  const parse = time(Math.max(5, runs >> 1), () => {
    sink += new Subtree(1, 0, tree.answer).count;
  });
  const nestedTiles = nr.items.length;
  nr.setNested(false);
  const oneLevel = time(runs, () => {
    nr.expansionChanged();
    nflush();
  });
  nr.destroy();
  (window as unknown as { nestedSink: number }).nestedSink = sink;
  return {
    rows: tree.answer.length,
    tiles: nestedTiles,
    newAnswer: median(newAnswer),
    sameAnswer: median(sameAnswer),
    layoutAlone: median(layoutAlone),
    parse: median(parse),
    oneLevel: median(oneLevel),
  };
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
  const data: Datum = { children: Array.from(weights, (value) => ({ value })) };
  const [oursFromWeights, d3FromWeights] = timeTogether(runs, [
    () => {
      squarifyInto(weights, N, 0, 0, W, H, out);
      sink += out[0];
    },
    () => {
      const root = hierarchy(data)
        .sum((d) => d.value ?? 0)
        .sort((a, b) => (b.value ?? 0) - (a.value ?? 0));
      treemap<Datum>().tile(treemapSquarify).size([W, H])(root);
      sink += (root.children?.[0] as unknown as { x0: number }).x0;
    },
  ]);

  // Tiling alone, on input that is already sorted largest first.
  const sortedRoot = hierarchy<Datum>({ children: Array.from(sortedWeights, (value) => ({ value })) }).sum(
    (d) => d.value ?? 0,
  );
  const [oursTiling, d3Tiling] = timeTogether(
    runs,
    [
      () => {
        squarifyInto(sortedWeights, N, 0, 0, W, H, out);
        sink += out[0];
      },
      () => {
        treemapSquarify(sortedRoot as unknown as HierarchyRectangularNode<Datum>, 0, 0, W, H);
        sink += (sortedRoot.children?.[0] as unknown as { x0: number }).x0;
      },
    ],
    20,
  );

  // The engine's whole layout pass over one folder of N files: items, rules,
  // packing, grid and the paint data. The folder lies in a home folder, so
  // every path is asked of the home-folder rules as well as of the others.
  const ROOT = '/home/bench/Downloads';
  const canvas = document.getElementById('treemap') as HTMLCanvasElement;
  const store = new TreeStore();
  const expansion = new Expansion(store);
  const r = new TreemapRenderer(canvas, store, expansion);
  store.reset(ROOT);
  const items = Array.from(weights, (s, i) => ({ n: 'file-' + i + '.bin', d: false, s }));
  const page: ChildrenPage = {
    epoch: 1,
    idx: 0,
    path: ROOT,
    s: weights.reduce((a, b) => a + b, 0),
    files: N,
    dirs: 0,
    done: true,
    denied: false,
    timed_out: false,
    items,
    files_total: N,
  };
  store.attach(page);
  // A change of view (a folder opened elsewhere, a resize, the theme): same data.
  const viewLayout = time(runs, () => r.layout());
  // The page refreshed, as every 2 s during a scan: a new children array of the same entries.
  const refreshLayout = timeEach(
    runs,
    () => store.attach(page),
    () => r.layout(),
  );
  // The first layout of a folder: no verdict remembered yet.
  let fresh = r;
  const firstLayout = timeEach(
    Math.max(5, runs >> 2),
    () => {
      if (fresh !== r) fresh.destroy();
      fresh = new TreemapRenderer(canvas, store, expansion);
    },
    () => fresh.layout(),
  );
  if (fresh !== r) fresh.destroy();

  // The sorted list's rows of the same folder: filter, items, verdicts, sort.
  const level = new LevelList({ store, expansion }, () => r);
  const listRows = timeEach(
    runs,
    () => store.attach(page),
    () => {
      sink += level.rows().length;
    },
  );

  // Paint: the engine's render with the layout already done, against bare loops
  // over the same on-screen rectangles. getImageData forces the recorded drawing
  // to be rasterized, so each figure includes the real pixel work.
  r.invalidateLayout();
  const ctx = r.ctx;
  const flush = () => {
    sink += ctx.getImageData(0, 0, 1, 1).data[0];
  };
  // The floors fill exactly the rectangles that the render fills (tiles of at
  // least one pixel each way), so both sides put the same tiles on screen.
  const dpr = window.devicePixelRatio || 1;
  const drawnRects: number[] = [];
  const drawnFills: string[] = [];
  r.items.forEach((t) => {
    const q = t.rect;
    if (q.w < 1 || q.h < 1) return;
    drawnRects.push(q.x, q.y, q.w, q.h);
    drawnFills.push(rgbCss(tileColor(t.item, t.depth, r.theme)));
  });
  const drawn = drawnFills.length;
  const [paint, floorTileColours, floorOneColour] = timeTogether(runs, [
    () => {
      // Everything painted again, with the layout done; a render with nothing
      // changed would only copy the buffer.
      r.repaint();
      flush();
    },
    () => {
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      let f = '';
      for (let i = 0; i < drawn; i++) {
        if (drawnFills[i] !== f) ctx.fillStyle = f = drawnFills[i];
        const k = 4 * i;
        ctx.fillRect(drawnRects[k], drawnRects[k + 1], drawnRects[k + 2], drawnRects[k + 3]);
      }
      flush();
    },
    () => {
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.fillStyle = '#3070c0';
      for (let k = 0; k < drawnRects.length; k += 4)
        ctx.fillRect(drawnRects[k], drawnRects[k + 1], drawnRects[k + 2], drawnRects[k + 3]);
      flush();
    },
  ]);
  // A hover moving from tile to tile, as the pointer crossing the list's rows makes it.
  const hoverIds = [r.items[0].item.id, r.items[1].item.id];
  let turn = 0;
  const hover = time(runs, () => {
    r.selection.hover(hoverIds[turn++ & 1]);
    flush();
  });
  r.destroy();

  (window as unknown as { sink: number }).sink = sink;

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
      viewLayout: median(viewLayout),
      refreshLayout: median(refreshLayout),
      firstLayout: median(firstLayout),
      listRows: median(listRows),
    },
    paint: {
      render: median(paint),
      floorOneColour: median(floorOneColour),
      floorTileColours: median(floorTileColours),
      hover: median(hover),
    },
    tiles: r.items.length,
    drawn,
  };
}

Object.assign(window, { runBench: run, runNested });
