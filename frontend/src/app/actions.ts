// Actions on the scan on screen: moving an entry to the Trash and putting it
// back (Undo), the report, showing an entry in the file manager. Each asks
// the native side, tells a refusal one way (the native text to the log, its
// meaning to the user: ScanController.failed). A move or an Undo runs as a
// change of the page's own (TreeSync.own) and answers with the refresh it
// asks for, which the tree sync applies. The heartbeat and the list of
// unreadable folders are asked here too.

import { folderId } from '../store';
import { getLang, formatSize } from '../i18n';
import type { LangCode } from '../i18n';
import { ruleTextIn } from '../rules';
import { exportErrorText, mapRestoreError, mapTrashError } from './nativeErrors';
import { goneWith, movedSize, parseMoved, parsePreview, trashTarget, trashable } from './trash';
import type { TrashCandidate, TrashContext, TrashPreview, TrashTarget } from './trash';
import type { ControllerDeps, ControllerRenderer, TileLike } from './controller';
import type { PageStore, UnreadableFolder, UnreadableList } from './pageStore';
import type { Refresh, TreeSync } from './treeSync';

/** What the actions need of the window's controller. */
export interface ActionsHost {
  readonly page: PageStore;
  readonly deps: ControllerDeps;
  readonly sync: TreeSync;
  readonly renderer: ControllerRenderer | null;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  log(msg: string): void;
  /** a call whose failure is of no interest to anyone */
  quiet(name: string, args?: Record<string, unknown>): void;
  failed(command: string, about: string, err: unknown, toast?: string): void;
  tr(): (key: string, params?: Record<string, string | number>) => string;
  selectTile(tile: TileLike | null): void;
  /** a view root that went away gives way to its nearest surviving ancestor */
  settleViewRoot(): void;
}

/** The native watchdog counts a page silent after 8 s; four beats fit in that. */
export const HEARTBEAT_MS = 2000;

const NOTHING: Refresh = { what: 'nothing' };

export class Actions {
  constructor(private readonly host: ActionsHost) {}

  private get deps(): ControllerDeps {
    return this.host.deps;
  }
  private get state() {
    return this.host.page.session;
  }
  private get store() {
    return this.host.page.tree;
  }
  private get expansion() {
    return this.host.page.expansion;
  }
  private get history() {
    return this.host.page.history;
  }
  private get selection() {
    return this.host.page.selection;
  }
  private get moved() {
    return this.host.page.moved;
  }
  private get sizeBy() {
    return this.host.page.view.sizeBy;
  }
  private get renderer() {
    return this.host.renderer;
  }
  private get sync() {
    return this.host.sync;
  }
  private call(name: string, args?: Record<string, unknown>): Promise<unknown> {
    return this.host.call(name, args);
  }
  private log(msg: string): void {
    this.host.log(msg);
  }
  private failed(command: string, about: string, err: unknown, toast?: string): void {
    this.host.failed(command, about, err, toast);
  }
  private tr() {
    return this.host.tr();
  }
  private selectTile(tile: TileLike | null): void {
    this.host.selectTile(tile);
  }

  openInFileManager(entry: { path: string } | null | undefined): void {
    if (!this.deps.inShell || !entry || !entry.path) return;
    if (this.noDisk()) return;
    this.reveal(entry.path);
  }

  /** Shows a path in the file manager; a refusal is told in the page's language, its text logged. */
  private reveal(path: string): void {
    this.call('open_explorer', { path }).then(
      (res) => void this.offerUnshown(res),
      (err) => {
        this.failed('open_explorer', path, err, this.tr()('reveal.failed'));
      },
    );
  }

  /**
   * The native side's answer when no program here could show a folder (none
   * but Quarrow opens folders, and Quarrow never opens itself): a toast that
   * names the folder and offers its path. True when the answer was such.
   */
  offerUnshown(res: unknown): boolean {
    const folder = res && typeof res === 'object' ? (res as { folder?: unknown }).folder : undefined;
    if (typeof folder !== 'string' || !folder) return false;
    const tr = this.tr();
    this.log(`no program to show the folder ${folder}`);
    this.deps.toast?.('err', tr('reveal.noProgram', { p: folder }), {
      label: tr('ctx.copyPath'),
      run: () => this.deps.copy?.(folder),
    });
    return true;
  }

  // ---- the Trash ---------------------------------------------------------------

  trashContext(): TrashContext {
    const root = this.store.get(this.store.rootIdx);
    return {
      inShell: this.deps.inShell,
      scanning: this.state.scanning,
      epoch: this.state.curEpoch,
      rootPath: root ? root.name : null,
    };
  }

  /**
   * An opened scan has no files here to act on: says so (a toast) and
   * answers true, instead of a refusal from the native side.
   */
  noDisk(): boolean {
    if (!this.host.page.session.origin) return false;
    this.deps.toast?.('err', this.tr()('scanFile.err.noDisk'));
    return true;
  }

  /** Whether "Move to Trash" is offered for an entry now. */
  canTrash(item: TrashCandidate): boolean {
    if (this.host.page.session.origin) return false;
    return trashable(item, this.trashContext());
  }

  /** The dialog's subject, fixed when the user asks: the scan and the entry's place in it. */
  trashTargetOf(item: TrashCandidate): TrashTarget {
    return trashTarget(this.store, item, this.state.curEpoch);
  }

  /**
   * What moving an entry would change, asked before the confirmation is
   * offered: the native side measures it through the same checks as the
   * move and moves nothing. A refusal is told as a refused move would be,
   * and answers null; so does an answer about a scan no longer on screen.
   */
  async previewTrash(target: TrashTarget): Promise<TrashPreview | null> {
    const tr = this.tr();
    const { epoch, path } = target;
    let res: unknown;
    try {
      res = await this.call('trash_preview', { epoch, path });
    } catch (err) {
      this.failed('trash_preview', path, err, tr('trash.failed', { n: target.name, e: tr(mapTrashError(err)) }));
      return null;
    }
    const preview = parsePreview(res);
    if (!preview) {
      this.log(`trash_preview answered without figures for ${path}: ${safeJson(res)}`);
      this.deps.toast?.('err', tr('trash.failed', { n: target.name, e: tr('trash.err.unknown') }));
      return null;
    }
    return epoch === this.state.curEpoch ? preview : null;
  }

  /**
   * Moves a confirmed entry to the Trash. On success the entry leaves the
   * page's tree at once, with the figures its row counted, and a toast
   * offers Undo; the exact figures follow with the pages fetched on
   * `tree_changed`. When the selection was on the entry it moves to
   * `neighbour` (the next row of the list), else it is cleared. Resolves with
   * whether the entry was moved.
   */
  async trashEntry(target: TrashTarget, neighbour: TileLike | null = null): Promise<boolean> {
    const tr = this.tr();
    const { epoch, path } = target;
    return this.sync.own(path, epoch, async () => {
      let res: unknown;
      try {
        res = await this.call('trash_entry', { epoch, path });
      } catch (err) {
        this.failed('trash_entry', path, err, tr('trash.failed', { n: target.name, e: tr(mapTrashError(err)) }));
        return { result: false, refresh: NOTHING };
      }
      const moved = parseMoved(res);
      if (!moved) this.log(`trash_entry answered without figures for ${path}: ${safeJson(res)}`);
      // A scan started meanwhile has its own tree and status line, which the answer is not about.
      const current = epoch === this.state.curEpoch;
      let onNeighbour = false;
      if (current) {
        if (moved) this.moved.trashed(epoch, moved);
        onNeighbour = this.applyRemoval(target, neighbour);
      }
      const size = formatSize(moved ? movedSize(moved, this.sizeBy) : target.size);
      // The status line named the entry; now it says where the entry went, unless it names the neighbour selected instead.
      if (current && !onNeighbour) this.state.status = { key: 'trash.moved', params: { n: target.name, s: size } };
      this.deps.toast?.('ok', tr('trash.moved', { n: target.name, s: size }), {
        label: tr('trash.undo'),
        run: () => void this.restoreEntry(target),
      });
      // The exact figures of the way to it and of what lay in it.
      return { result: true, refresh: { what: 'entry', path } };
    });
  }

  /**
   * Puts an entry moved to the Trash back (Undo). The entry reappears with
   * the pages fetched on `tree_changed`: a folder that comes back is a new
   * node of the native tree, which only its parent's page can name.
   */
  async restoreEntry(target: TrashTarget): Promise<boolean> {
    const tr = this.tr();
    const { epoch, path } = target;
    return this.sync.own(path, epoch, async () => {
      let res: unknown;
      try {
        res = await this.call('restore_entry', { epoch, path });
      } catch (err) {
        this.failed('restore_entry', path, err, tr('restore.failed', { n: target.name, e: tr(mapRestoreError(err)) }));
        return { result: false, refresh: NOTHING };
      }
      const back = parseMoved(res);
      if (!back) this.log(`restore_entry answered without figures for ${path}: ${safeJson(res)}`);
      else this.moved.restored(epoch, back);
      const size = formatSize(back ? movedSize(back, this.sizeBy) : target.size);
      this.deps.toast?.('ok', tr('trash.restored', { n: target.name, s: size }));
      if (epoch === this.state.curEpoch)
        this.state.status = { key: 'trash.restored', params: { n: target.name, s: size } };
      // A folder that comes back is a new node of the native tree, which only its parent's page names.
      return { result: true, refresh: { what: 'parent', path } };
    });
  }

  /**
   * The entry leaves the page's tree, the views and the steps that could lead
   * back into it. Returns whether the selection moved to the neighbour.
   */
  private applyRemoval(target: TrashTarget, neighbour: TileLike | null): boolean {
    const r = this.renderer;
    // The nested overview drops it at once too; the next answer has the exact figures.
    if (target.idx !== undefined) this.host.page.subtree.remove(target.idx);
    const dropped = this.store.removeEntry(target.parentIdx, {
      name: target.name,
      idx: target.idx,
      isDir: target.isDir,
    });
    // Not in the listing any more: a page fetched after the change already shows it gone.
    if (dropped === null || !r) return false;
    const gone = new Set(dropped.map(folderId));
    for (const id of [...this.expansion.ids]) if (gone.has(id)) this.expansion.collapse(id);
    this.history.forget(gone);
    this.host.settleViewRoot();
    if (goneWith(this.selection.hoverId, target.id, gone)) this.selection.hover(null);
    let onNeighbour = false;
    if (goneWith(this.selection.selectedId, target.id, gone)) {
      onNeighbour = neighbour !== null && !goneWith(neighbour.item.id, target.id, gone);
      this.selectTile(onNeighbour ? neighbour : null);
    }
    // The user is watching the tile go: paint now, not after the data throttle.
    r.schedule(true);
    return onNeighbour;
  }

  /** Keeps the native watchdog fed, scanning or not, for the window's life. Returns the stop function. */
  startHeartbeat(): () => void {
    const beat = setInterval(() => this.host.quiet('scan_heartbeat'), HEARTBEAT_MS);
    return () => clearInterval(beat);
  }

  /** The folders of the scan on screen that could not be read; null when the native side refused. */
  async listUnreadable(): Promise<UnreadableList | null> {
    const epoch = this.state.curEpoch;
    let res: unknown;
    try {
      res = await this.host.call('list_unreadable', { epoch });
    } catch (err) {
      this.host.failed('list_unreadable', '', err);
      return null;
    }
    if (epoch !== this.state.curEpoch) return null;
    return parseUnreadable(res);
  }

  canExport(): boolean {
    return !this.state.scanning && this.state.curEpoch !== 0;
  }

  /**
   * Writes the report. The advice in its Status column is the page's own (the
   * rules live here), so the page first asks which folders the report lists
   * and then sends its verdicts for them, in the report's language.
   */
  async exportReport(): Promise<void> {
    if (!this.canExport()) return;
    const tr = this.deps.t ?? ((k: string) => k);
    const lang = getLang() === 'zh' ? 'zh' : 'en';
    const epoch = this.state.curEpoch;
    const by = this.sizeBy;
    let verdicts: Record<string, { state: string; text: string }> = {};
    try {
      verdicts = this.reportVerdicts(await this.call('report_rows', { epoch, by }), lang);
    } catch (err) {
      // The export below meets the same cause and names it; without advice the report still tells the sizes.
      this.failed('report_rows', '', err);
    }
    try {
      const res = await this.call('export_scan_report', { epoch, lang, by, verdicts });
      const path = String(res ?? '');
      this.deps.toast?.('ok', tr('export.saved', { n: baseName(path) }));
      this.reveal(path);
    } catch (err) {
      // The native text is Chinese and technical: the log keeps it, the user
      // reads what it means in the page's language.
      this.failed('export_scan_report', '', err, tr('export.failed', { e: exportErrorText(err, tr) }));
    }
  }

  /** The advice the window shows for each folder the report lists, as the report prints it. */
  private reportVerdicts(rows: unknown, lang: LangCode): Record<string, { state: string; text: string }> {
    const out: Record<string, { state: string; text: string }> = {};
    const engine = this.host.page.model.ruleEngine;
    const paths = rows && typeof rows === 'object' ? (rows as { paths?: unknown }).paths : null;
    if (!engine || !Array.isArray(paths)) return out;
    for (const path of paths) {
      if (typeof path !== 'string') continue;
      const v = engine.evaluate(path);
      if (v) out[path] = { state: v.state, text: ruleTextIn(lang, v.reason) + ' · ' + ruleTextIn(lang, v.action) };
    }
    return out;
  }
}

/** The answer of `list_unreadable`, rows that are not folders left out; null when it is no list. */
export function parseUnreadable(value: unknown): UnreadableList | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (!Array.isArray(v.items)) return null;
  const items: UnreadableFolder[] = [];
  for (const raw of v.items) {
    if (!raw || typeof raw !== 'object') continue;
    const r = raw as Record<string, unknown>;
    if (typeof r.path !== 'string' || typeof r.idx !== 'number' || !Number.isSafeInteger(r.idx)) continue;
    items.push({ idx: r.idx, path: r.path, reason: r.reason === 'timed_out' ? 'timed_out' : 'denied' });
  }
  const total =
    typeof v.total === 'number' && Number.isSafeInteger(v.total) ? Math.max(v.total, items.length) : items.length;
  return { items, total };
}

function safeJson(v: unknown): string {
  try {
    return JSON.stringify(v) ?? String(v);
  } catch {
    return String(v);
  }
}

/** Last component of a path written with either separator. */
export function baseName(path: string): string {
  const parts = String(path).split(/[\\/]/);
  for (let i = parts.length - 1; i >= 0; i--) if (parts[i] !== '') return parts[i];
  return String(path);
}
