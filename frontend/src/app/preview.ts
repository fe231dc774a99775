// Preview mode: the page opened outside the shell (a plain browser, a design
// review) gets a fixed sample tree instead of an empty canvas, plus globals to
// drive it from the developer console: __demoFeed plays scan events, __rd is
// the treemap, and __store the controller's tree, to shape by hand (followed
// by __rd.dataChanged()).

import type { ChildEntry, TreeStore } from '../store';
import type { ScanController, ScanEventPayload } from './controller';
import type { TreemapRenderer } from '../renderer';

declare global {
  interface Window {
    __demoFeed?: (events: ScanEventPayload[]) => void;
    __rd?: TreemapRenderer;
    __store?: TreeStore;
  }
}

const GB = 1e9;

// The folders carry the sizes that make up the root's total (141 GB); with size
// 0 they would get no tile at all and the sample would show only three files.
export const PREVIEW_CHILDREN: readonly ChildEntry[] = [
  { n: 'Windows', d: true, s: 25 * GB, idx: 1, done: true },
  { n: 'Users', d: true, s: 80 * GB, idx: 2, done: true },
  { n: 'Program Files', d: true, s: 15 * GB, idx: 3, done: true },
  { n: 'pagefile.sys', d: false, s: 8.5 * GB },
  { n: 'hiberfil.sys', d: false, s: 12 * GB },
  { n: 'swapfile.sys', d: false, s: 0.5 * GB },
];

export function enterPreview(r: TreemapRenderer, ctl: ScanController, win: Window = window): void {
  const root = ctl.store.reset('C:\\');
  root.loaded = true;
  root.children = PREVIEW_CHILDREN.map((c) => ({ ...c }));
  root.size = 141 * GB;
  root.files = 440e3;
  root.dirs = 800e3;
  r.dataChanged();
  win.__demoFeed = (events) => {
    for (const e of Array.isArray(events) ? events : []) ctl.onScanEvent(e);
  };
  win.__rd = r;
  win.__store = ctl.store;
}
