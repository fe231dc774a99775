// Test page for the treemap engine: exposes the renderer module and a few
// helpers on window so that tests can build scenarios with page.evaluate.

import * as renderer from '../../../src/renderer';
import { Expansion } from '../../../src/expansion';
import { TreeStore, folderId } from '../../../src/store';
import type { ChildrenPage, ChildrenPageItem } from '../../../src/store';

export interface PageItem extends Partial<ChildrenPageItem> {
  n: string;
}

function page(idx: number, path: string, items: PageItem[], extra: Partial<ChildrenPage> = {}): ChildrenPage {
  const full = items.map((it) => ({ d: false, s: 0, ...it }));
  return {
    epoch: 1,
    idx,
    path,
    s: full.reduce((a, it) => a + (it.s ?? 0), 0),
    files: full.filter((it) => !it.d).length,
    dirs: full.filter((it) => it.d).length,
    done: true,
    denied: false,
    timed_out: false,
    items: full,
    files_total: 0,
    ...extra,
  };
}

/**
 * Sizes the canvas region and creates a renderer on #treemap over a new store
 * and set of open folders, which the test owns as the scan controller does in
 * the page. Sets the globals r, store and expansion and returns the renderer.
 */
function setup(width = 800, height = 600): renderer.TreemapRenderer {
  const wrap = document.getElementById('canvas-wrap') as HTMLElement;
  wrap.style.width = width + 'px';
  wrap.style.height = height + 'px';
  const store = new TreeStore();
  const expansion = new Expansion(store);
  const r = new renderer.TreemapRenderer(document.getElementById('treemap') as HTMLCanvasElement, store, expansion);
  Object.assign(window, { r, store, expansion });
  return r;
}

Object.assign(window, { Q: { ...renderer, TreeStore, folderId, page, setup } });
