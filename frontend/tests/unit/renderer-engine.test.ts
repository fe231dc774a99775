import { afterEach, describe, expect, it, vi } from 'vitest';
import { PALETTES } from '../../src/renderer';
import { page, rendererWith } from './renderer-fakes';
import type { DrawCall } from './renderer-fakes';

/** root ─ A(1) ─ A1(3) ─ A11(5);  root ─ B(2) ─ B1(4) */
function tree() {
  const env = rendererWith([
    { n: 'A', d: true, s: 500, idx: 1, files: 2, done: true },
    { n: 'B', d: true, s: 400, idx: 2, files: 2, done: true },
  ]);
  const s = env.store;
  s.attach(page(1, '/r/A', [{ n: 'A1', d: true, s: 500, idx: 3, files: 2, done: true }]));
  s.attach(page(3, '/r/A/A1', [{ n: 'A11', d: true, s: 500, idx: 5, files: 2, done: true }]));
  s.attach(page(5, '/r/A/A1/A11', [{ n: 'leaf', s: 500 }]));
  s.attach(page(2, '/r/B', [{ n: 'B1', d: true, s: 400, idx: 4, files: 2, done: true }]));
  s.attach(page(4, '/r/B/B1', [{ n: 'leaf', s: 400 }]));
  return env;
}

const paints = (calls: DrawCall[]) => calls.filter((c) => c.op === 'drawImage').length;

describe('open folders', () => {
  it('draws the open chain as nested bands, laid out again and painted at once on every change it hears of', () => {
    const { r, expansion, calls } = tree();
    const bandIds = () => r.bands.map((b) => b.id);
    expansion.expand('d1');
    expansion.expand('d3');
    expect(paints(calls)).toBe(2);
    expect(bandIds()).toEqual(['d1', 'd3']);
    // Opening in another branch closes the first.
    expansion.expand('d2');
    expect(bandIds()).toEqual(['d2']);
    expansion.expand('d4');
    expect(bandIds()).toEqual(['d2', 'd4']);
    expect(paints(calls)).toBe(4);
    // A change that changes nothing is not heard.
    expansion.expand('d4');
    expect(paints(calls)).toBe(4);
  });

  it('closing everything or a new tree leaves no band', () => {
    const { r, expansion } = tree();
    expansion.expand('d1');
    expansion.expand('d3');
    expansion.collapseAll();
    expect(r.bands).toEqual([]);

    expansion.expand('d2');
    expect(r.bands).toHaveLength(1);
    expansion.reset();
    expect(r.bands).toEqual([]);
  });
});

describe('paint requests', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('coalesces data changes into one paint at most every 500 ms; an immediate paint cancels the pending one', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { r, calls } = tree();
    r.render();
    expect(paints(calls)).toBe(1);
    vi.advanceTimersByTime(200);
    r.dataChanged();
    r.model.setFilter('A');
    r.setDriveInfo(1, 2);
    vi.advanceTimersByTime(299);
    expect(paints(calls)).toBe(1);
    vi.advanceTimersByTime(1);
    expect(paints(calls)).toBe(2);

    // Long after the last paint the throttled paint comes on the next turn.
    vi.advanceTimersByTime(5000);
    r.dataChanged();
    vi.advanceTimersByTime(0);
    expect(paints(calls)).toBe(3);

    r.dataChanged();
    r.expansionChanged();
    expect(paints(calls)).toBe(4);
    vi.advanceTimersByTime(2000);
    expect(paints(calls)).toBe(4);
  });

  it('paints at once when another view (the list) moves the shared hover or selection, and not for a repeat', () => {
    const { r, calls } = tree();
    r.render();
    r.selection.hover('d0:f:x');
    expect(paints(calls)).toBe(2);
    r.selection.select('d0:f:x');
    r.selection.select('d0:f:x');
    expect(paints(calls)).toBe(3);
    // Only after a new layout or a moved view do the paint listeners hear of something new.
    const heard: unknown[] = [];
    r.onPaint((p) => heard.push(p));
    r.selection.hover(null);
    r.zoomAt(2, 0, 0);
    r.dataChanged();
    r.render();
    expect(heard).toEqual([
      { laidOut: false, viewChanged: false },
      { laidOut: false, viewChanged: true },
      { laidOut: true, viewChanged: false },
    ]);
    r.destroy();
    r.selection.hover('d0:f:x');
    expect(paints(calls)).toBe(6);
  });

  it('changes nothing for an unchanged filter or drive, and destroy cancels a pending paint', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const { r, calls } = tree();
    // An immediate paint also takes the place of the one the pages above asked for.
    r.schedule(true);
    const layouts = vi.spyOn(r, 'layout');
    r.model.setFilter('   ');
    r.setDriveInfo(0, 0);
    vi.advanceTimersByTime(1000);
    r.render();
    expect(layouts).not.toHaveBeenCalled();
    expect(paints(calls)).toBe(2);
    r.dataChanged();
    r.destroy();
    vi.advanceTimersByTime(1000);
    expect(paints(calls)).toBe(2);
  });
});

describe('painting', () => {
  const texts = (calls: DrawCall[]) => calls.filter((c) => c.op === 'fillText').map((c) => c.args[0]);

  it.each([
    // Region = tile + 2 px margin + 2 px inset on each axis.
    ['41 px wide: no label', 45, 30, []],
    ['60 px wide: the name only', 64, 30, ['abc.txt']],
    ['100 px wide: name and size', 104, 40, ['abc.txt', '1.5 KB']],
    ['12 px high: no label', 104, 16, []],
  ])('%s', (_name, w, h, want) => {
    const { r, calls } = rendererWith([{ n: 'abc.txt', s: 1536 }], w, h);
    r.render();
    expect(texts(calls)).toEqual(want);
  });

  it('cuts a name that does not fit, and clips only labels that could spill out', () => {
    // 6 px per character; a 60 px tile leaves 54 px: eight characters and "…".
    const long = rendererWith([{ n: 'abcdefghijklmnop', s: 1 }], 64, 40);
    long.r.render();
    expect(texts(long.calls)).toEqual(['abcdefgh…']);
    expect(long.calls.some((c) => c.op === 'clip')).toBe(false);
    // 14 px high: the 11 px name would cross the bottom edge.
    const low = rendererWith([{ n: 'ab', s: 1 }], 64, 18);
    low.r.render();
    expect(low.calls.filter((c) => c.op === 'clip')).toHaveLength(1);
  });

  it('draws a hovered tile that is also selected once, highlighted, over the copy of a buffer that holds every tile', () => {
    const { r, calls } = rendererWith([
      { n: 'a', s: 300 },
      { n: 'b', s: 200 },
    ]);
    r.render();
    // The buffer: both tiles, each an outer and an inner rectangle.
    expect(calls.filter((c) => c.op === 'rect' && c.target !== 'visible')).toHaveLength(4);

    // A change of hover or selection alone repaints only the copy and the highlight.
    calls.length = 0;
    r.selection.hover('d0:f:b');
    r.selection.select('d0:f:b');
    expect(calls.filter((c) => c.op === 'drawImage')).toHaveLength(2);
    expect(calls.filter((c) => c.target !== 'visible')).toEqual([]);
    calls.length = 0;
    r.render();
    const copy = calls.findIndex((c) => c.op === 'drawImage');
    const after = calls.slice(copy + 1);
    const b = r.items.find((t) => t.item.id === 'd0:f:b')!.rect;
    const at = (op: string) => (c: DrawCall) => c.op === op && c.args[0] === b.x && c.args[1] === b.y;
    expect(after.filter(at('fillRect'))).toHaveLength(1);
    const rings = after.filter((c) => c.op === 'strokeRect');
    expect(rings).toHaveLength(1);
    expect(rings[0]).toMatchObject({ stroke: PALETTES.dark.highlight, lineWidth: 2, target: 'visible' });

    // Anything else paints the buffer again: new data, a moved view.
    for (const change of [() => r.dataChanged(), () => r.panBy(1, 0)]) {
      calls.length = 0;
      change();
      r.render();
      expect(calls.filter((c) => c.op === 'rect' && c.target !== 'visible').length).toBeGreaterThan(0);
    }
  });

  it('highlights every tile that carries the hovered or the selected id', () => {
    // Folder entries without an index share the id "d-1".
    const { r, calls } = rendererWith([
      { n: 'x', d: true, s: 300 },
      { n: 'y', d: true, s: 200 },
      { n: 'f', s: 100 },
      { n: 'g', s: 100 },
    ]);
    r.layout();
    r.selection.hover('d-1');
    r.selection.select('d0:f:g');
    calls.length = 0;
    r.render();
    const copy = calls.findIndex((c) => c.op === 'drawImage');
    const rings = calls.slice(copy).filter((c) => c.op === 'strokeRect');
    const id = (c: DrawCall) =>
      r.items.find((t) => t.rect.x + 0.5 === c.args[0] && t.rect.y + 0.5 === c.args[1])?.item.name;
    expect(rings.map(id)).toEqual(['x', 'y', 'g']);
    r.selection.hover(null);
    r.selection.select(null);
    calls.length = 0;
    r.render();
    expect(calls.filter((c) => c.op === 'strokeRect')).toHaveLength(0);
  });

  it('skips tiles that the view has moved wholly off-screen', () => {
    const { r, calls } = rendererWith([
      { n: 'a', s: 300 },
      { n: 'b', s: 300 },
    ]);
    r.layout();
    const fills = () => calls.filter((c) => c.op === 'fill').length;
    r.render();
    // Same colour: one ring path and one inside path.
    expect(fills()).toBe(2);
    calls.length = 0;
    r.panBy(-1000, 0);
    expect(fills()).toBe(0);
  });
});

describe('view transform', () => {
  it.each([
    [1.15, 200],
    [1 / 1.15, 200],
  ])('zoom stops at its limits by factor %d', (factor, times) => {
    const { r } = rendererWith([{ n: 'a', s: 1 }]);
    for (let i = 0; i < times; i++) r.zoomAt(factor, 100, 100);
    expect(r.view.zoom).toBe(factor > 1 ? 20 : 0.05);
  });

  it('keeps the layout point under the pointer in place, and toWorld inverts toScreen', () => {
    const { r } = rendererWith([{ n: 'a', s: 1 }]);
    r.panBy(30, -20);
    const before = r.toWorld(250, 175);
    r.zoomAt(1.15, 250, 175);
    r.zoomAt(1.15, 250, 175);
    const after = r.toWorld(250, 175);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
    const s = r.toScreen({ x: before.x, y: before.y, w: 10, h: 4 });
    expect(s.x).toBeCloseTo(250, 9);
    expect(s.y).toBeCloseTo(175, 9);
    expect(s.w).toBeCloseTo(10 * r.view.zoom, 9);
    r.resetView();
    expect(r.view).toEqual({ zoom: 1, panX: 0, panY: 0 });
  });
});
