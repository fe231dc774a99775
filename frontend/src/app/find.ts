// Find in the whole scan: the panel's state (part of the page store) and the
// one writer of it, which asks the native side and follows its events.
//
// The native side answers `find_entries {epoch, pattern, by}` with
// {find_id} at once and then streams `find_result {find_id, items}` batches
// and one `find_done {find_id, found, capped, stopped}`. A newer find stops
// the older one there; here, every event carries its find_id and only the
// latest find's are taken. Its events may come before its answer (a small
// tree is searched before the answer is read), so until the answer names the
// id, events are held, and those of the id it names are taken once it does.
//
// The native side keeps the FIND_LIMIT largest matches but streams each as it
// is found, so a sent match may later be pushed out by larger ones: the page
// keeps the FIND_LIMIT largest of what came, by the same size.
//
// A find belongs to the scan it searched: another scan on screen, or a scan
// started, stops it and clears its results.

import { Announcer } from '../observable';
import { folderId } from '../store';
import type { SizeBy } from '../sizes';
import type { DisplayItem } from '../renderer/layout';
import type { PageStore } from './pageStore';

/** The matches a find keeps, as the native side does. */
export const FIND_LIMIT = 10000;

/** One match, as the native side sends it. */
export interface FindItem {
  /** name (invalid UTF-8 shown with replacement characters) */
  n: string;
  path: string;
  d: boolean;
  s: number;
  disk: number;
  /** the node of the folder holding it */
  parent: number;
  /** a folder's own node */
  idx?: number;
}

/** A match as the panel shows it: the native item, its entry id and the size it is ranked by. */
export interface FindResult {
  id: string;
  item: FindItem;
  key: number;
}

export type FindStatus = 'idle' | 'running' | 'done' | 'stopped' | 'failed';

export interface FindState {
  open: boolean;
  status: FindStatus;
  /** counts the finds started: a new one starts the results over */
  run: number;
  /** the pattern of the find shown */
  pattern: string;
  /** the scan it searched */
  epoch: number;
  /** the size it ranks by */
  by: SizeBy;
  /** the kept matches, largest first; replaced, never changed in place */
  results: FindResult[];
  /** matches the native side found: what came while it runs, its count once done */
  found: number;
  /** more matched than are kept */
  capped: boolean;
}

export function createFindState(): FindState {
  return {
    open: false,
    status: 'idle',
    run: 0,
    pattern: '',
    epoch: 0,
    by: 'disk',
    results: [],
    found: 0,
    capped: false,
  };
}

/** A match's entry id: a folder's own, else a file's in its folder (`d<parent>:f:<name>`). */
export function resultId(it: FindItem): string {
  return it.d && typeof it.idx === 'number' ? folderId(it.idx) : folderId(it.parent) + ':f:' + it.n;
}

const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

/** A native item, checked: null for anything not in the shape the native side sends. */
export function parseFindItem(raw: unknown): FindItem | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.n !== 'string' || typeof r.path !== 'string' || typeof r.d !== 'boolean') return null;
  if (!count(r.s) || !count(r.disk) || !count(r.parent)) return null;
  if (r.d && !count(r.idx)) return null;
  const it: FindItem = { n: r.n, path: r.path, d: r.d, s: r.s, disk: r.disk, parent: r.parent };
  if (r.d) it.idx = r.idx as number;
  return it;
}

/**
 * The kept matches with a batch taken in: the `limit` largest, largest
 * first; of equal sizes the one that came first stays, as on the native side.
 * A path already kept is not kept twice.
 */
export function mergeResults(
  kept: readonly FindResult[],
  batch: readonly FindItem[],
  by: SizeBy,
  limit = FIND_LIMIT,
): FindResult[] {
  const seen = new Set(kept.map((r) => r.item.path));
  const all = kept.slice();
  for (const it of batch) {
    if (seen.has(it.path)) continue;
    seen.add(it.path);
    all.push({ id: resultId(it), item: it, key: by === 'disk' ? it.disk : it.s });
  }
  // Stable: equal sizes keep the order they came in.
  all.sort((a, b) => b.key - a.key);
  if (all.length > limit) all.length = limit;
  return all;
}

/** A match as the entry menu and the Trash take it. */
export function resultEntry(r: FindResult, by: SizeBy): DisplayItem {
  const it = r.item;
  return {
    id: r.id,
    name: it.n,
    path: it.path,
    isDir: it.d,
    size: by === 'disk' ? it.disk : it.s,
    files: 0,
    dirs: 0,
    denied: false,
    timedOut: false,
    done: true,
  };
}

/** The find panel's part of the page store: a record whose writes announce. */
export class FindStore extends Announcer {
  private s: FindState = createFindState();

  get state(): Readonly<FindState> {
    return this.s;
  }

  set(part: Partial<FindState>): void {
    this.s = { ...this.s, ...part };
    this.announce();
  }
}

export interface FinderDeps {
  page: PageStore;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** a refused find_entries: told once, the controller's way */
  failed(command: string, about: string, err: unknown): void;
}

interface Held {
  findId: number;
  kind: 'result' | 'done';
  payload: Record<string, unknown>;
}

/** Events held while no answer names the find: bounded, as a page that never gets its answer must not grow. */
const HELD_LIMIT = 1000;

/** The find panel's writer: starts, stops and follows finds, and clears them when the scan goes. */
export class Finder {
  /** The latest find asked for; an answer to an older ask is stale. */
  private asked = 0;
  /** The find whose events are taken, once its answer came; null before and after. */
  private findId: number | null = null;
  /** Asked for and not yet answered: events wait in `held`. */
  private waiting = false;
  private held: Held[] = [];
  /** Stopped before its answer came: the answer's find is stopped at once. */
  private stopAsked = false;
  private readonly off: () => void;

  constructor(private readonly deps: FinderDeps) {
    // A find belongs to the scan it searched.
    this.off = deps.page.subscribe(() => this.settle());
  }

  get store(): FindStore {
    return this.deps.page.find;
  }

  dispose(): void {
    this.off();
  }

  /** Whether a find can run now: a finished scan on screen. */
  canFind(): boolean {
    const s = this.deps.page.session;
    return s.curEpoch !== 0 && !s.scanning;
  }

  open(): void {
    this.store.set({ open: true });
  }

  /** Closes the panel; a running find is stopped and its results stay for the next opening. */
  close(): void {
    this.stop();
    this.store.set({ open: false });
  }

  /** Starts a find of `pattern` over the scan on screen; the one before is stopped and its results dropped. */
  start(pattern: string): void {
    const p = pattern.trim();
    if (!p || !this.canFind()) return;
    const epoch = this.deps.page.session.curEpoch;
    const by = this.deps.page.view.sizeBy;
    const ask = ++this.asked;
    this.stopRunning();
    this.waiting = true;
    this.held = [];
    this.stopAsked = false;
    this.store.set({
      status: 'running',
      run: this.store.state.run + 1,
      pattern: p,
      epoch,
      by,
      results: [],
      found: 0,
      capped: false,
    });
    this.deps.call('find_entries', { epoch, pattern: p, by }).then(
      (res) => {
        if (ask !== this.asked) return;
        this.waiting = false;
        const id = Number((res as { find_id?: unknown } | null)?.find_id);
        const held = this.held;
        this.held = [];
        if (!Number.isSafeInteger(id) || id <= 0) {
          this.store.set({ status: 'failed' });
          return;
        }
        if (this.stopAsked) {
          this.deps.call('cancel_find', { find_id: id }).catch(() => {});
          return;
        }
        this.findId = id;
        for (const h of held) if (h.findId === id) this.take(h.kind, h.payload);
      },
      (err) => {
        if (ask !== this.asked) return;
        this.waiting = false;
        this.held = [];
        this.deps.failed('find_entries', p, err);
        this.store.set({ status: 'failed' });
      },
    );
  }

  /** Stops the running find; what it found so far stays. */
  stop(): void {
    if (this.store.state.status !== 'running') return;
    this.stopRunning();
    this.store.set({ status: 'stopped' });
  }

  private stopRunning(): void {
    if (this.waiting) this.stopAsked = true;
    this.waiting = false;
    this.held = [];
    if (this.findId !== null) this.deps.call('cancel_find', { find_id: this.findId }).catch(() => {});
    this.findId = null;
  }

  /** An entry that went to the Trash: it, and whatever was inside it, are no longer results. */
  forget(path: string): void {
    const st = this.store.state;
    const inside = path.endsWith('/') ? path : path + '/';
    const kept = st.results.filter((r) => r.item.path !== path && !r.item.path.startsWith(inside));
    if (kept.length !== st.results.length) this.store.set({ results: kept });
  }

  onResult(payload: unknown): void {
    this.event('result', payload);
  }

  onDone(payload: unknown): void {
    this.event('done', payload);
  }

  private event(kind: Held['kind'], payload: unknown): void {
    if (!payload || typeof payload !== 'object') return;
    const p = payload as Record<string, unknown>;
    const id = Number(p.find_id);
    if (!Number.isSafeInteger(id)) return;
    if (this.waiting) {
      if (this.held.length < HELD_LIMIT) this.held.push({ findId: id, kind, payload: p });
      return;
    }
    if (id === this.findId) this.take(kind, p);
  }

  private take(kind: Held['kind'], p: Record<string, unknown>): void {
    const st = this.store.state;
    if (kind === 'result') {
      const items = Array.isArray(p.items) ? p.items.map(parseFindItem).filter((x): x is FindItem => x !== null) : [];
      if (items.length === 0) return;
      this.store.set({ results: mergeResults(st.results, items, st.by), found: st.found + items.length });
      return;
    }
    this.findId = null;
    const found = count(p.found) ? p.found : st.found;
    this.store.set({ status: p.stopped === true ? 'stopped' : 'done', found, capped: p.capped === true });
  }

  /** A find of a scan no longer on screen, or while a scan runs, is over and its results gone. */
  private settle(): void {
    const st = this.store.state;
    const s = this.deps.page.session;
    if (st.epoch === 0 || (st.epoch === s.curEpoch && !s.scanning)) return;
    this.asked++;
    this.stopRunning();
    this.store.set({ ...createFindState(), open: st.open, run: st.run + 1 });
  }
}
