// Saved scans on the page: "Open scan…" and "Save scan…" (the desktop's own
// file dialog, then the native open_scan or save_scan on the chosen path,
// which never passes through the page), the progress of either, and where
// the scan on screen came from when it was opened from a file.
//
// An opened scan has no disk behind it: the page shows it like a scan made
// here, with a banner naming its origin, and offers nothing that needs the
// real files (Trash, showing in the file manager, rescanning), each with the
// reason instead. Its epoch comes in as a scan's does (start, then done), so
// the origin is asked for whenever the scan on screen changes, whoever
// opened it: this page, a drop, a launch or a hand-over.

import { formatSize, getLang, t } from '../i18n';
import type { PageStore } from './pageStore';
import { mapScanFileError, nativeFailure } from './nativeErrors';

/** Where an opened scan came from, as `scan_origin` answers. */
export interface ScanOrigin {
  /** the file it was read from ("-" for a pipe) */
  path: string;
  /** the scanned folder */
  root: string;
  host: string;
  progname: string;
  progver: string;
  /** when the walk was made, in seconds since 1970; null when the file does not say */
  timestamp: number | null;
}

/** Reading or writing a scan file, for the progress line. */
export interface FileJob {
  kind: 'import' | 'save';
  done: number;
  total: number;
}

export interface SavedScanDeps {
  page: PageStore;
  call(name: string, args?: Record<string, unknown>): Promise<unknown>;
  toast?(kind: 'ok' | 'err', text: string): void;
  log?(msg: string): void;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A scan_origin answer, or null for a scan of a disk (or an answer that is no origin). */
export function parseOrigin(v: unknown): ScanOrigin | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const ts = typeof o.timestamp === 'number' && Number.isFinite(o.timestamp) && o.timestamp > 0 ? o.timestamp : null;
  return {
    path: str(o.path),
    root: str(o.root),
    host: str(o.host),
    progname: str(o.progname),
    progver: str(o.progver),
    timestamp: ts,
  };
}

/** "2026-12-01 14:02" in local time. */
export function originDate(seconds: number): string {
  const d = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The banner's line: "Scan of /srv on host, 2026-12-01 14:02, written by ncdu 1.18", each part only when known. */
export function originText(o: ScanOrigin): string {
  const parts = [o.host ? t('scanFile.bannerOn', { p: o.root, h: o.host }) : t('scanFile.bannerOf', { p: o.root })];
  if (o.timestamp !== null) parts.push(originDate(o.timestamp));
  const prog = [o.progname, o.progver].filter(Boolean).join(' ');
  if (prog) parts.push(t('scanFile.bannerBy', { w: prog }));
  return parts.join(', ');
}

/** A file name for a saved scan of `root`: its last name and the day, "srv-2026-12-18.json". */
export function suggestedName(root: string | null, now: Date): string {
  const base =
    (root ?? '')
      .replace(/[\\/]+$/, '')
      .split(/[\\/]/)
      .pop() || 'root';
  const two = (n: number) => String(n).padStart(2, '0');
  const day = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${base.replace(/[^\p{L}\p{N}._ -]/gu, '_')}-${day}.json`;
}

export class SavedScans {
  /** the epoch whose origin was last asked for */
  private asked = 0;

  constructor(private readonly deps: SavedScanDeps) {
    // Whoever put a scan on screen, its origin is asked for once.
    deps.page.subscribe(() => this.follow());
  }

  private get session() {
    return this.deps.page.session;
  }

  /** The origin of the scan on screen; null for a scan of a disk. */
  get origin(): ScanOrigin | null {
    return this.session.origin;
  }

  /** Why an action that needs the real files is not offered; null when it is. */
  noDiskReason(): string | null {
    return this.session.origin ? t('scanFile.err.noDisk') : null;
  }

  private follow(): void {
    const epoch = this.session.curEpoch;
    if (epoch === this.asked) return;
    this.asked = epoch;
    if (this.session.origin) this.session.origin = null;
    if (epoch <= 0) return;
    this.deps
      .call('scan_origin', { epoch })
      .then((answer) => {
        if (this.session.curEpoch !== epoch) return;
        this.session.origin = parseOrigin(answer);
      })
      .catch(() => {
        // A scan replaced meanwhile: the next one asks for its own.
      });
  }

  onImportProgress(p: unknown): void {
    const o = (p ?? {}) as Record<string, unknown>;
    const done = Number(o.read_bytes);
    const total = Number(o.total);
    if (!Number.isFinite(done) || done < 0) return;
    this.session.fileJob = { kind: 'import', done, total: Number.isFinite(total) && total > 0 ? total : 0 };
  }

  onImportFailed(p: unknown): void {
    this.session.fileJob = null;
    const o = (p ?? {}) as Record<string, unknown>;
    this.deps.log?.(`scan file not opened: ${str(o.path)}: ${nativeFailure(o.error).text}`);
    this.deps.toast?.('err', t(mapScanFileError(o)));
  }

  onSaveProgress(p: unknown): void {
    const o = (p ?? {}) as Record<string, unknown>;
    const done = Number(o.done);
    const total = Number(o.total);
    if (!Number.isFinite(done) || !Number.isFinite(total)) return;
    this.session.fileJob = { kind: 'save', done, total };
  }

  /** "Open scan…": the scan on screen stays until the chosen file has been read whole. */
  async open(): Promise<void> {
    if (this.session.fileJob) return;
    try {
      await this.deps.call('open_scan_dialog', {
        title: t('scanFile.openTitle'),
        accept: t('scanFile.openAccept'),
        filter: t('scanFile.filter'),
      });
    } catch (err) {
      // import_failed has told the user already; a refusal before reading has not.
      if (this.session.fileJob === null) this.deps.log?.(`open_scan_dialog: ${nativeFailure(err).text}`);
    } finally {
      this.session.fileJob = null;
    }
  }

  /** Whether "Save scan…" can act: a finished scan on screen, nothing being read or written. */
  canSave(): boolean {
    const s = this.session;
    const root = this.deps.page.tree.get(this.deps.page.tree.rootIdx);
    return s.curEpoch > 0 && !s.scanning && !!root && s.fileJob === null;
  }

  /** "Save scan…": lists each folder again for its files, so it takes a while on a big tree. */
  async save(): Promise<void> {
    if (!this.canSave()) return;
    const s = this.session;
    const epoch = s.curEpoch;
    const root = this.deps.page.tree.get(this.deps.page.tree.rootIdx);
    s.fileJob = { kind: 'save', done: 0, total: 0 };
    try {
      const answer = await this.deps.call('save_scan_dialog', {
        epoch,
        name: suggestedName(root?.name ?? null, new Date()),
        title: t('scanFile.saveTitle'),
        accept: t('scanFile.saveAccept'),
        filter: t('scanFile.filter'),
      });
      if (answer && typeof answer === 'object') {
        const a = answer as Record<string, unknown>;
        this.deps.toast?.('ok', t('scanFile.saved', { p: str(a.path), s: formatSize(Number(a.bytes) || 0) }));
      }
    } catch (err) {
      this.deps.log?.(`save_scan_dialog: ${nativeFailure(err).text}`);
      this.deps.toast?.('err', t(mapScanFileError(err)));
    } finally {
      s.fileJob = null;
    }
  }

  /** The progress line of a file being read or written, or null. */
  progressText(): string | null {
    const j = this.session.fileJob;
    if (!j) return null;
    if (j.kind === 'import') {
      const pct = j.total > 0 ? Math.min(100, Math.floor((j.done / j.total) * 100)) : null;
      return pct === null
        ? t('scanFile.reading', { s: formatSize(j.done) })
        : t('scanFile.readingPct', { n: pct.toLocaleString(getLang()) });
    }
    return j.total > 0
      ? t('scanFile.saving', { n: j.done.toLocaleString(getLang()), m: j.total.toLocaleString(getLang()) })
      : t('scanFile.savingStart');
  }
}
