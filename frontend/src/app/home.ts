// The user's home folder on the page: "~" in the address field, and the size
// the welcome list shows for it, which only ever comes from a scan the user
// ran (the list never scans anything by itself).

/** Local storage key of the home folder's size from the latest scan that measured it. */
export const HOME_SIZE_KEY = 'quarrow_home_size';

/** "~" and "~/…" as the shell reads them; "~user" and a "~" elsewhere stay as typed. */
export function expandHome(text: string, home: string | null): string {
  if (!home) return text;
  if (text === '~') return home;
  if (text.startsWith('~/')) return home.replace(/\/+$/, '') + text.slice(1);
  return text;
}

/** A path as the user reads it: the home folder and what lies below it written with "~". */
export function tildePath(path: string, home: string | null): string {
  if (!home || home === '/') return path;
  const h = home.replace(/\/+$/, '');
  if (path === h) return '~';
  return path.startsWith(h + '/') ? '~' + path.slice(h.length) : path;
}

type Store = Pick<Storage, 'getItem' | 'setItem'> | null;

/** The remembered size of `home`, or null when no scan measured this home folder. */
export function readHomeSize(storage: Store, home: string | null): number | null {
  if (!storage || !home) return null;
  try {
    const v = JSON.parse(storage.getItem(HOME_SIZE_KEY) ?? 'null') as { path?: unknown; bytes?: unknown } | null;
    if (!v || v.path !== home || typeof v.bytes !== 'number' || !(v.bytes >= 0)) return null;
    return v.bytes;
  } catch {
    return null;
  }
}

export function writeHomeSize(storage: Store, home: string, bytes: number): void {
  try {
    storage?.setItem(HOME_SIZE_KEY, JSON.stringify({ path: home, bytes }));
  } catch {
    // An unwritable store only loses the figure at the next start.
  }
}

/** The folder that holds `path` and the name of `path` in it; null for the root. */
export function splitParent(path: string): { parent: string; name: string } | null {
  const p = path.replace(/\/+$/, '');
  const i = p.lastIndexOf('/');
  if (i < 0 || p === '') return null;
  return { parent: i === 0 ? '/' : p.slice(0, i), name: p.slice(i + 1) };
}
