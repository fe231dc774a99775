// Pure pieces of the scan controller: the progress estimate, the drive lookup,
// the error mapping, the epoch filter and the self-check log sampler. Kept free
// of the DOM and of the controller's state so each can be checked on its own.

/** Ceiling (percent) of the time-based estimate: time alone never claims more. */
export const TIME_SHARE = 20;
/** The time-based estimate reaches its ceiling after this long. */
export const TIME_SPAN_MS = 30000;
/** The native side reports every 200 ms; redrawing the bar that often buys nothing. */
export const PROGRESS_THROTTLE_MS = 450;
/** Every 500th sampled self-check line is written, so a long run keeps a bounded log. */
export const SMOKE_SAMPLE = 500;

export interface DriveInfo {
  letter: string;
  kind: string;
  label: string;
  root: string;
  total: number;
  free: number;
}

export interface ProgressInput {
  elapsedMs: number;
  bytes: number;
  doneDirs: number;
  totalDirs: number;
  driveUsedBytes: number;
  lastShownPct: number;
}

const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};

/**
 * One monotone percentage from two unreliable signals. Bytes against the
 * volume's used space overshoots when the scan root is a sub-folder, and done
 * against known directories undershoots while the walk keeps discovering more,
 * so the data part takes the smaller of the two; the time part keeps the bar
 * moving early on, and the last shown value keeps it from going back.
 */
export function progressPercent(p: ProgressInput): number {
  const timePart = Math.min(TIME_SHARE, (Math.max(0, num(p.elapsedMs)) / TIME_SPAN_MS) * TIME_SHARE);
  const used = num(p.driveUsedBytes);
  const total = num(p.totalDirs);
  const bytePart = used > 0 ? (num(p.bytes) / used) * 100 : 0;
  const dirPart = total > 0 ? (num(p.doneDirs) / total) * 100 : 0;
  const dataPart = Math.min(bytePart, dirPart);
  return Math.min(100, Math.round(Math.max(timePart, dataPart, num(p.lastShownPct))));
}

/**
 * The volume that holds `path`: the matching root with the longest prefix, so a
 * volume mounted below "/" wins over "/" for paths inside it.
 */
export function findDriveForPath(drives: readonly DriveInfo[] | null | undefined, path: string): DriveInfo | null {
  if (!Array.isArray(drives)) return null;
  const p = String(path ?? '').toLowerCase();
  let best: DriveInfo | null = null;
  let bestLen = -1;
  for (const d of drives) {
    if (!d || typeof d.root !== 'string') continue;
    const sep = d.root.includes('/') ? '/' : '\\';
    const prefix = d.root.toLowerCase().replace(/[\\/]+$/, '') + sep;
    const bare = prefix.slice(0, -1);
    if ((p === bare || p.startsWith(prefix)) && prefix.length > bestLen) {
      best = d;
      bestLen = prefix.length;
    }
  }
  return best;
}

/** Native error texts (Chinese) that deserve their own message; tried in order. */
export const SCAN_ERROR_MAP: readonly (readonly [string, string])[] = [['路径不存在', 'err.scanStart']];

/**
 * Native texts of a failed report export, tried in order; each key names the
 * reason shown inside `export.failed`. The patterns are the fixed heads of the
 * native messages, whose tails (paths, system errors) vary.
 */
export const EXPORT_ERROR_MAP: readonly (readonly [string, string])[] = [
  ['尚无扫描树', 'export.err.noScan'],
  ['代次不匹配', 'export.err.stale'],
  ['无法定位文档目录', 'export.err.noDocs'],
  ['CSV 失败', 'export.err.write'],
  ['HTML 失败', 'export.err.write'],
];

function mapError(error: unknown, table: readonly (readonly [string, string])[], fallback: string): string {
  let text: string;
  try {
    text = error instanceof Error ? error.message : String(error);
  } catch {
    text = '';
  }
  for (const [pattern, key] of table) {
    if (text.includes(pattern)) return key;
  }
  return fallback;
}

export function mapScanError(error: unknown): string {
  return mapError(error, SCAN_ERROR_MAP, 'err.generic');
}

export function mapExportError(error: unknown): string {
  return mapError(error, EXPORT_ERROR_MAP, 'export.err.unknown');
}

export interface EpochDecision {
  /** take over a scan the page did not start (or whose start it missed) */
  adopt: boolean;
  /** go on to handle the event by its kind */
  handle: boolean;
}

/**
 * Which scan events the page follows. Events of the current epoch are handled;
 * a start event always is, since it names the scan that now runs. While idle, a
 * progress or done event of a newer epoch means a scan was started without the
 * page (command line, self-check) and is adopted; anything else is stale.
 */
export function epochDecision(curEpoch: number, scanning: boolean, t: unknown, epoch: number): EpochDecision {
  if (epoch === curEpoch) return { adopt: false, handle: true };
  const adopt = !scanning && epoch > curEpoch && (t === 'progress' || t === 'done');
  // An adopted done event is also handled: the scan it ends is complete, and
  // showing it as anything else would leave the window at "Ready", 0 %.
  return { adopt, handle: t === 'start' || (adopt && t === 'done') };
}

/** Whether the self-check sampler writes the call that got counter value `count`. */
export function smokeSampleWrites(count: number, msg: string): boolean {
  return count % SMOKE_SAMPLE === 0 || msg.startsWith('start') || msg.startsWith('done');
}

/** Last component of a path written with either separator. */
export function baseName(path: string): string {
  const parts = String(path).split(/[\\/]/);
  for (let i = parts.length - 1; i >= 0; i--) if (parts[i] !== '') return parts[i];
  return String(path);
}
