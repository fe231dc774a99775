// A stand-in canvas for unit tests: records what the engine draws, with the
// fill style in force at each call, and measures text at 6 px per character.

import { TreemapRenderer } from '../../src/renderer';
import { Expansion } from '../../src/expansion';
import { TreeStore } from '../../src/store';
import type { ChildrenPage, ChildrenPageItem } from '../../src/store';

export interface DrawCall {
  op: string;
  args: unknown[];
  fill: string;
  stroke: string;
  lineWidth: number;
  target: string;
}

export const CHAR_W = 6;

export function fakeContext(calls: DrawCall[], target: string) {
  const state = {
    fillStyle: '#000',
    strokeStyle: '#000',
    lineWidth: 1,
    font: '',
    textBaseline: 'alphabetic',
    globalCompositeOperation: 'source-over',
  };
  const rec =
    (op: string) =>
    (...args: unknown[]) => {
      calls.push({
        op,
        args,
        fill: String(state.fillStyle),
        stroke: String(state.strokeStyle),
        lineWidth: state.lineWidth,
        target,
      });
    };
  return Object.assign(state, {
    fillRect: rec('fillRect'),
    strokeRect: rec('strokeRect'),
    fillText: rec('fillText'),
    rect: rec('rect'),
    beginPath: rec('beginPath'),
    moveTo: rec('moveTo'),
    lineTo: rec('lineTo'),
    stroke: rec('stroke'),
    fill: rec('fill'),
    clip: rec('clip'),
    save: rec('save'),
    restore: rec('restore'),
    setTransform: rec('setTransform'),
    drawImage: rec('drawImage'),
    measureText: (s: string) => ({ width: Array.from(s).length * CHAR_W }),
  });
}

export interface FakeCanvas {
  canvas: HTMLCanvasElement;
  calls: DrawCall[];
  region: { clientWidth: number; clientHeight: number };
}

export function fakeCanvas(width = 800, height = 600): FakeCanvas {
  const calls: DrawCall[] = [];
  const region = { clientWidth: width, clientHeight: height };
  let made = 0;
  const make = (target: string): HTMLCanvasElement => {
    const ctx = fakeContext(calls, target);
    const c = {
      width: 300,
      height: 150,
      style: {} as Record<string, string>,
      parentElement: region,
      getContext: () => ctx,
      ownerDocument: { createElement: () => make('scratch' + ++made) },
    };
    return c as unknown as HTMLCanvasElement;
  };
  return { canvas: make('visible'), calls, region };
}

export type Item = Partial<ChildrenPageItem> & { n: string };

export function page(idx: number, path: string, items: Item[], extra: Partial<ChildrenPage> = {}): ChildrenPage {
  const full = items.map((it) => ({ d: false, s: 0, ...it }));
  return {
    epoch: 1,
    idx,
    path,
    s: full.reduce((a, it) => a + (it.s ?? 0), 0),
    files: 0,
    dirs: 0,
    done: true,
    denied: false,
    timed_out: false,
    items: full,
    files_total: 0,
    ...extra,
  };
}

/**
 * A renderer over a fake canvas, drawing a store that holds the root "/r" with
 * the given children; the test owns the store and the open folders, as the
 * scan controller does in the page.
 */
export function rendererWith(items: Item[], width = 800, height = 600) {
  const fake = fakeCanvas(width, height);
  const store = new TreeStore();
  const expansion = new Expansion(store);
  const r = new TreemapRenderer(fake.canvas, store, expansion);
  store.reset('/r');
  store.attach(page(0, '/r', items));
  return { r, store, expansion, ...fake };
}
