// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { createThemeStore, type ThemeStoreOptions } from '../../src/theme';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => (data.has(k) ? data.get(k)! : null),
    setItem: vi.fn((k: string, v: string) => {
      data.set(k, v);
    }),
  };
}

/** A colour-scheme media query whose answer the test flips. */
function fakeMedia(dark: boolean, api: 'modern' | 'legacy' | 'none' = 'modern') {
  const handlers = new Set<() => void>();
  const mql: Record<string, unknown> = {
    get matches() {
      return dark;
    },
    media: '(prefers-color-scheme: dark)',
  };
  if (api === 'modern') {
    mql.addEventListener = (_: string, h: () => void) => handlers.add(h);
    mql.removeEventListener = (_: string, h: () => void) => handlers.delete(h);
  } else if (api === 'legacy') {
    mql.addListener = (h: () => void) => handlers.add(h);
    mql.removeListener = (h: () => void) => handlers.delete(h);
  }
  const matchMedia = vi.fn(() => mql as unknown as MediaQueryList);
  return {
    matchMedia,
    handlers,
    setDark(v: boolean) {
      dark = v;
      for (const h of [...handlers]) h();
    },
  };
}

function freshDocument(): Document {
  return document.implementation.createHTMLDocument('t');
}

function setup(opts: Partial<ThemeStoreOptions> & { stored?: string; dark?: boolean } = {}) {
  const storage = memoryStorage(opts.stored === undefined ? {} : { quarrow_theme: opts.stored });
  const media = fakeMedia(opts.dark ?? true);
  const doc = freshDocument();
  const store = createThemeStore({
    storageKey: 'quarrow_theme',
    storage,
    matchMedia: media.matchMedia,
    document: doc,
    ...opts,
  });
  const isLight = () => doc.documentElement.classList.contains('light');
  return { store, storage, media, doc, isLight };
}

describe('theme store', () => {
  it.each([
    [undefined, 'system'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Light', 'system'],
    ['blue', 'system'],
    ['', 'system'],
  ])('stored %j is read as %s', (stored, want) => {
    expect(setup({ stored }).store.getPref()).toBe(want);
  });

  it('uses its own default key when none is given', () => {
    const storage = memoryStorage({ 'ozk.theme': 'light', quarrow_theme: 'dark' });
    const store = createThemeStore({ storage, matchMedia: null, document: freshDocument() });
    expect(store.getPref()).toBe('light');
  });

  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ])('preference %s with a dark system = %s is dark: %s', (stored, systemDark, want) => {
    expect(setup({ stored, dark: systemDark }).store.isDark()).toBe(want);
  });

  it('treats "system" as dark without a media-query function', () => {
    const { store } = setup({ matchMedia: null });
    expect(store.isDark()).toBe(true);
  });

  it('leaves the dark tokens in force until init runs', () => {
    const { store, isLight } = setup({ stored: 'light' });
    expect(isLight()).toBe(false);
    store.init();
    expect(isLight()).toBe(true);
  });

  it('setPref applies, notifies and stores a valid preference', () => {
    const { store, storage, isLight } = setup({ dark: true });
    store.init();
    const seen: boolean[] = [];
    store.subscribe(() => seen.push(isLight()));
    store.setPref('light');
    expect(store.getPref()).toBe('light');
    expect(isLight()).toBe(true);
    expect(seen).toEqual([true]);
    expect(storage.data.get('quarrow_theme')).toBe('light');
  });

  it.each(['blue', '', 'LIGHT', 'auto'])('setPref(%j) changes and stores nothing', (bad) => {
    const { store, storage } = setup({ stored: 'dark' });
    const spy = vi.fn();
    store.subscribe(spy);
    store.setPref(bad);
    expect(store.getPref()).toBe('dark');
    expect(storage.setItem).not.toHaveBeenCalled();
    expect(spy).not.toHaveBeenCalled();
  });

  it('keeps working when the storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('no');
      },
      setItem: () => {
        throw new Error('no');
      },
    };
    const { store, isLight } = setup({ storage: broken, dark: false });
    expect(store.getPref()).toBe('system');
    expect(() => store.setPref('dark')).not.toThrow();
    expect(store.getPref()).toBe('dark');
    expect(isLight()).toBe(false);
  });

  it('follows the system only while the preference is "system"', () => {
    const { store, media, isLight } = setup({ stored: 'dark', dark: true });
    store.init();
    const spy = vi.fn();
    store.subscribe(spy);
    media.setDark(false);
    expect(isLight()).toBe(false);
    expect(spy).not.toHaveBeenCalled();

    store.setPref('system');
    spy.mockClear();
    expect(isLight()).toBe(true);
    media.setDark(true);
    expect(isLight()).toBe(false);
    media.setDark(false);
    expect(isLight()).toBe(true);
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it('listens once, hands back the same dispose, and stops on dispose', () => {
    const { store, media, isLight } = setup({ stored: 'system', dark: true });
    const d1 = store.init();
    const d2 = store.init();
    expect(d2).toBe(d1);
    expect(media.handlers.size).toBe(1);
    d1();
    expect(media.handlers.size).toBe(0);
    media.setDark(false);
    expect(isLight()).toBe(false);
    // a fresh init after dispose listens again; the stale dispose leaves it alone
    const d3 = store.init();
    expect(isLight()).toBe(true);
    d1();
    expect(media.handlers.size).toBe(1);
    d3();
    expect(media.handlers.size).toBe(0);
  });

  it('falls back to the legacy listener API, or to a no-op without change events', () => {
    const legacy = fakeMedia(true, 'legacy');
    const a = createThemeStore({ storage: null, matchMedia: legacy.matchMedia, document: freshDocument() });
    const dispose = a.init();
    expect(legacy.handlers.size).toBe(1);
    dispose();
    expect(legacy.handlers.size).toBe(0);

    const none = fakeMedia(false, 'none');
    const doc = freshDocument();
    const b = createThemeStore({ storage: null, matchMedia: none.matchMedia, document: doc });
    expect(() => b.init()()).not.toThrow();
    expect(doc.documentElement.classList.contains('light')).toBe(true);
  });
});
