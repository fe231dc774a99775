// "What grew?": the scan on screen beside an earlier one (a history entry
// of the same folder, or a saved scan). The native side matches the folders
// and adds to each folder row what it held then (`was`), `new: true`, or a
// row of its own for a folder gone since; this module is the page's
// arithmetic and colours for it, pure so that both can be checked without a
// window. Files are not kept in the history, so a file has no change.

import type { Rgb } from './renderer/colors';
import { mixColor } from './renderer/colors';
import { formatSize, getLang, t } from './i18n';
import type { ChildEntry } from './store';
import type { SizeBy } from './sizes';

/** A folder's figures in the base, as the native rows carry them. */
export interface WasFigures {
  bytes: number;
  disk: number;
  files: number;
}

/** One history entry as `scan_history` lists it, newest first. */
export interface HistoryEntry {
  id: number;
  root: string;
  /** when the scan began, seconds since 1970 */
  time: number;
  oneFileSystem: boolean;
  sizeMode: string;
  bytes: number;
  disk: number;
  files: number;
  dirs: number;
}

/** What the scan on screen is compared with, as set_compare answered. */
export interface CompareBase {
  epoch: number;
  /** a history entry's id, or the saved scan's path */
  from: { history: number } | { file: string };
  /** when the base was made, seconds since 1970 (0 when the file did not say) */
  time: number;
  bytes: number;
  disk: number;
  files: number;
}

/** What compare colours, the list and the tooltips need of an item. */
export interface ChangeSubject {
  isDir: boolean;
  size: number;
  /** the base's figure in the size shown */
  was?: number;
  isNew?: boolean;
  gone?: boolean;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/** A row's `was`, or undefined when it carries none that reads as one. */
export function parseWas(v: unknown): WasFigures | undefined {
  if (!v || typeof v !== 'object') return undefined;
  const o = v as Record<string, unknown>;
  if (typeof o.bytes !== 'number' && typeof o.disk !== 'number') return undefined;
  const bytes = num(o.bytes);
  return { bytes, disk: typeof o.disk === 'number' ? num(o.disk) : bytes, files: num(o.files) };
}

export function wasIn(w: WasFigures, by: SizeBy): number {
  return by === 'disk' ? w.disk : w.bytes;
}

/** A `scan_history` answer; rows that are not entries are left out. */
export function parseHistory(v: unknown): HistoryEntry[] {
  if (!Array.isArray(v)) return [];
  const out: HistoryEntry[] = [];
  for (const r of v) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    if (typeof o.id !== 'number' || !Number.isSafeInteger(o.id)) continue;
    out.push({
      id: o.id,
      root: typeof o.root === 'string' ? o.root : '',
      time: num(o.time),
      oneFileSystem: o.one_file_system !== false,
      sizeMode: typeof o.size_mode === 'string' ? o.size_mode : 'disk',
      bytes: num(o.bytes),
      disk: typeof o.disk === 'number' ? num(o.disk) : num(o.bytes),
      files: num(o.files),
      dirs: num(o.dirs),
    });
  }
  // Newest first, whatever order the answer had.
  out.sort((a, b) => b.time - a.time || b.id - a.id);
  return out;
}

/** How an entry's totals changed since the entry before it of the same folder. */
export interface TotalsChange {
  bytes: number;
  disk: number;
  files: number;
}

/** The newest entry of each folder, newest first, and how many entries are kept in all. */
export interface LatestHistory {
  entries: { entry: HistoryEntry; change: TotalsChange | null }[];
  stored: number;
}

const signed = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A `scan_history` answer without a folder; null when it is none. */
export function parseLatestHistory(v: unknown): LatestHistory | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const rows = Array.isArray(o.entries) ? o.entries : [];
  const entries: LatestHistory['entries'] = [];
  for (const r of rows) {
    const [entry] = parseHistory([r]);
    if (!entry) continue;
    const c = (r as Record<string, unknown>).change;
    let change: TotalsChange | null = null;
    if (c && typeof c === 'object') {
      const d = c as Record<string, unknown>;
      change = {
        bytes: signed(d.bytes),
        disk: typeof d.disk === 'number' ? signed(d.disk) : signed(d.bytes),
        files: signed(d.files),
      };
    }
    entries.push({ entry, change });
  }
  entries.sort((a, b) => b.entry.time - a.entry.time || b.entry.id - a.entry.id);
  return { entries, stored: num(o.stored) };
}

/** A change of totals in the size shown. */
export function totalsChangeIn(c: TotalsChange, by: SizeBy): number {
  return by === 'disk' ? c.disk : c.bytes;
}

/** A set_compare answer for `from`; null when it names no base. */
export function parseCompareAnswer(v: unknown, from: CompareBase['from']): CompareBase | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const b = o.base;
  if (typeof o.epoch !== 'number' || !b || typeof b !== 'object') return null;
  const base = b as Record<string, unknown>;
  return {
    epoch: o.epoch,
    from,
    time: num(base.time),
    bytes: num(base.bytes),
    disk: typeof base.disk === 'number' ? num(base.disk) : num(base.bytes),
    files: num(base.files),
  };
}

/** The change since the base, in the size shown; null for what has none (files, a folder not matched yet). */
export function changeOf(it: ChangeSubject): number | null {
  if (it.gone) return -(it.was ?? 0);
  if (it.isNew) return it.size;
  if (it.was === undefined) return null;
  return it.size - it.was;
}

/**
 * What a folder's own files (not its subfolders) changed by: its change less
 * its subfolders' changes, the gone ones counted with all they held. From a
 * listing with every subfolder (`children`); null when the folder or one of
 * its subfolders has no base figure.
 */
export function ownFilesChange(
  folderChange: number | null,
  children: readonly ChildEntry[],
  by: SizeBy,
): number | null {
  if (folderChange === null) return null;
  let sub = 0;
  for (const c of children) {
    if (!c.d || typeof c.link === 'string') continue;
    if (c.mount !== undefined) continue;
    const size = by === 'disk' ? (c.disk ?? c.s ?? 0) : (c.s ?? 0);
    if (c.gone) sub -= c.was ? wasIn(c.was, by) : 0;
    else if (c.isNew) sub += size;
    else if (c.was) sub += size - wasIn(c.was, by);
    else return null;
  }
  return folderChange - sub;
}

export type ChangeKind = 'grew' | 'shrank' | 'new' | 'same';

/** Amounts at which a change is drawn one step deeper: 1 MiB, 64 MiB, 1 GiB. */
export const CHANGE_STEPS = [1 << 20, 64 * (1 << 20), 1 << 30] as const;

/** Kind and depth (1..4; 0 for none) of a change: depth follows the amount. */
export function changeShade(it: ChangeSubject): { kind: ChangeKind; level: number } {
  const d = changeOf(it);
  if (d === null || d === 0) return { kind: 'same', level: 0 };
  const amount = Math.abs(d);
  let level = 1;
  for (const step of CHANGE_STEPS) if (amount >= step) level++;
  return { kind: it.isNew ? 'new' : d > 0 ? 'grew' : 'shrank', level };
}

/** Neutral for unchanged folders; the full colour of each kind, reached at the deepest level. */
const CHANGE_PALETTE: Record<'dark' | 'light', Record<ChangeKind, Rgb>> = {
  dark: {
    same: [0x45, 0x4d, 0x57],
    grew: [0xe0, 0x4a, 0x2c],
    shrank: [0x2e, 0xa8, 0x6c],
    new: [0xa3, 0x62, 0xe8],
  },
  light: {
    same: [0xc4, 0xcb, 0xd3],
    grew: [0xc9, 0x2a, 0x22],
    shrank: [0x1d, 0x8a, 0x4e],
    new: [0x7d, 0x3f, 0xc8],
  },
};

/** How far from neutral each level goes, in percent. */
const LEVEL_MIX = [0, 35, 60, 82, 100];

export function changeRgb(kind: ChangeKind, level: number, theme: string): Rgb {
  const pal = CHANGE_PALETTE[theme === 'light' ? 'light' : 'dark'];
  if (kind === 'same') return pal.same;
  const l = Math.max(1, Math.min(4, Math.round(level)));
  return mixColor(pal.same, pal[kind], LEVEL_MIX[l]);
}

/** The colour of a folder (or of a folder's own files) in compare mode, as one 0xRRGGBB number. */
export function changeColorKey(it: ChangeSubject, theme: string): number {
  const { kind, level } = changeShade(it);
  const c = changeRgb(kind, level, theme);
  return (c[0] << 16) | (c[1] << 8) | c[2];
}

/**
 * Whether a tile takes a change colour: a folder measured whole, or a
 * folder's own files when their change is known. Files never do (the
 * history keeps no files), nor what the scan could not measure.
 */
export function comparedTile(it: {
  isDir: boolean;
  agg?: boolean;
  special?: string;
  mount?: string;
  denied?: boolean;
  timedOut?: boolean;
  was?: number;
  isNew?: boolean;
}): boolean {
  if (it.special) return false;
  if (it.isDir) return it.mount === undefined && !it.denied && !it.timedOut;
  return it.agg === true && (it.was !== undefined || it.isNew === true);
}

/** "+2.2 GB", "−300 MB", "0 B". */
export function changeText(d: number): string {
  if (d === 0 || !Number.isFinite(d)) return formatSize(0);
  return (d > 0 ? '+' : '\u2212') + formatSize(Math.abs(d));
}

/** "1 Dec" in the page's language; "" when the time is not known. */
export function shortDate(seconds: number, lang: string = getLang()): string {
  if (!(seconds > 0)) return '';
  const locale = lang === 'en' ? 'en-GB' : lang === 'zh' ? 'zh-CN' : lang;
  try {
    return new Date(seconds * 1000).toLocaleDateString(locale, { day: 'numeric', month: 'short' });
  } catch {
    return new Date(seconds * 1000).toISOString().slice(0, 10);
  }
}

/** The tooltip's line: "was 1.2 GB on 1 Dec, now 3.4 GB (+2.2 GB)"; null for what has no change. */
export function changeTip(it: ChangeSubject & { agg?: boolean }, baseTime: number): string | null {
  const d = changeOf(it);
  if (d === null) return null;
  const on = shortDate(baseTime);
  if (it.agg) return t('cmp.tipFiles', { c: changeText(d) });
  if (it.gone) return t(on ? 'cmp.tipGone' : 'cmp.tipGoneNoDate', { w: formatSize(it.was ?? 0), d: on });
  if (it.isNew) return t(on ? 'cmp.tipNew' : 'cmp.tipNewNoDate', { n: formatSize(it.size), d: on });
  return t(on ? 'cmp.tip' : 'cmp.tipNoDate', {
    w: formatSize(it.was ?? 0),
    d: on,
    n: formatSize(it.size),
    c: changeText(d),
  });
}

/**
 * The list's order in compare mode: what grew most first, what shrank most
 * (gone folders included) last; entries with no change (files) count as
 * unchanged, and equal changes go largest first.
 */
export function byGrowth(a: ChangeSubject, b: ChangeSubject): number {
  const da = changeOf(a) ?? 0;
  const db = changeOf(b) ?? 0;
  if (da !== db) return db - da;
  return b.size - a.size;
}
