// The volumes the native side lists, and which of them holds a path. The
// welcome overlay and the drive dialog offer the list; the scan controller
// sizes its progress estimate by the used space of the volume being scanned.

export interface DriveInfo {
  letter: string;
  kind: string;
  label: string;
  root: string;
  total: number;
  free: number;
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
