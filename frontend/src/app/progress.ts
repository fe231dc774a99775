// The progress bar's estimate: one monotone percentage from the scan's
// counters, the volume's used space and the time since the scan began. Kept
// free of the DOM and of the controller's state so it can be checked on its own.

/** Ceiling (percent) of the time-based estimate: time alone never claims more. */
export const TIME_SHARE = 20;
/** The time-based estimate reaches its ceiling after this long. */
export const TIME_SPAN_MS = 30000;
/** The native side reports every 200 ms; redrawing the bar that often buys nothing. */
export const PROGRESS_THROTTLE_MS = 450;

export interface ProgressInput {
  elapsedMs: number;
  /** what the scan found on disk so far (allocated, as the volume's used space is) */
  disk: number;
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
 * One monotone percentage from two unreliable signals. The size on disk
 * against the volume's used space (both allocated space) overshoots when the scan root is a sub-folder, and done
 * against known directories undershoots while the walk keeps discovering more,
 * so the data part takes the smaller of the two; the time part keeps the bar
 * moving early on, and the last shown value keeps it from going back.
 */
export function progressPercent(p: ProgressInput): number {
  const timePart = Math.min(TIME_SHARE, (Math.max(0, num(p.elapsedMs)) / TIME_SPAN_MS) * TIME_SHARE);
  const used = num(p.driveUsedBytes);
  const total = num(p.totalDirs);
  const bytePart = used > 0 ? (num(p.disk) / used) * 100 : 0;
  const dirPart = total > 0 ? (num(p.doneDirs) / total) * 100 : 0;
  const dataPart = Math.min(bytePart, dirPart);
  return Math.min(100, Math.round(Math.max(timePart, dataPart, num(p.lastShownPct))));
}
