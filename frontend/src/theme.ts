// Theme preference store. The dark tokens are the default; the light theme is the
// same tokens redefined under the class "light" on the root element.

export type ThemePref = 'system' | 'light' | 'dark';

export const THEME_PREFS: readonly ThemePref[] = ['system', 'light', 'dark'];

const DARK_QUERY = '(prefers-color-scheme: dark)';

interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

type MediaQueryFn = (query: string) => MediaQueryList;

export interface ThemeStoreOptions {
  storageKey?: string;
  storage?: KeyValueStore | null;
  matchMedia?: MediaQueryFn | null;
  document?: Document | null;
}

export interface ThemeStore {
  getPref(): ThemePref;
  setPref(pref: string): void;
  subscribe(listener: () => void): () => void;
  isDark(): boolean;
  apply(): void;
  init(): () => void;
}

export function isThemePref(v: unknown): v is ThemePref {
  return v === 'system' || v === 'light' || v === 'dark';
}

function pageStorage(): KeyValueStore | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

function pageMatchMedia(): MediaQueryFn | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia.bind(window);
}

export function createThemeStore(opts: ThemeStoreOptions = {}): ThemeStore {
  const key = opts.storageKey ?? 'ozk.theme';
  const storage = opts.storage !== undefined ? opts.storage : pageStorage();
  const matchMedia = opts.matchMedia !== undefined ? opts.matchMedia : pageMatchMedia();
  const doc = opts.document !== undefined ? opts.document : typeof document !== 'undefined' ? document : null;
  const listeners = new Set<() => void>();

  let pref: ThemePref = 'system';
  try {
    const stored = storage?.getItem(key);
    if (isThemePref(stored)) pref = stored;
  } catch {
    // Unreadable storage: the default preference applies.
  }

  let dispose: (() => void) | null = null;

  const notify = () => {
    for (const fn of [...listeners]) fn();
  };

  const isDark = (): boolean => {
    if (pref === 'dark') return true;
    if (pref === 'light') return false;
    // Without a media query there is nothing to follow; dark is the default look.
    if (!matchMedia) return true;
    try {
      return matchMedia(DARK_QUERY).matches;
    } catch {
      return true;
    }
  };

  const apply = () => {
    doc?.documentElement?.classList.toggle('light', !isDark());
  };

  return {
    getPref: () => pref,
    setPref(next: string) {
      if (!isThemePref(next)) return;
      pref = next;
      // The class is set before subscribers run, so one that reads the page's
      // computed colours already sees the new theme.
      apply();
      notify();
      try {
        storage?.setItem(key, next);
      } catch {
        // An unwritable store only loses the choice at the next start.
      }
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    isDark,
    apply,
    init() {
      apply();
      if (dispose) return dispose;
      let mql: MediaQueryList | null = null;
      try {
        mql = matchMedia ? matchMedia(DARK_QUERY) : null;
      } catch {
        mql = null;
      }
      const onChange = () => {
        if (pref !== 'system') return;
        apply();
        notify();
      };
      let detach: () => void;
      if (mql && typeof mql.addEventListener === 'function') {
        const q = mql;
        q.addEventListener('change', onChange);
        detach = () => q.removeEventListener('change', onChange);
      } else if (mql && typeof mql.addListener === 'function') {
        // Older WebKit only has the deprecated listener API.
        const q = mql;
        q.addListener(onChange);
        detach = () => q.removeListener(onChange);
      } else {
        return () => {};
      }
      // Disposing twice, or an old dispose after a fresh init, must not detach the
      // listener of the newer init.
      const self = () => {
        if (dispose !== self) return;
        detach();
        dispose = null;
      };
      dispose = self;
      return dispose;
    },
  };
}
