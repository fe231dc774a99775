// The tray-menu window's page. Language and theme are read once when the page
// loads (the window is loaded once and only hidden and shown afterwards); the
// native side sizes the window from the height the page reports.

import { render } from 'preact';
import { callCommand, getShell } from '../shell';
import { TrayMenu } from './TrayMenu';
import type { TrayEntry } from './TrayMenu';

type TrayLang = 'zh' | 'en' | 'de' | 'ja' | 'es';

const LABELS: Record<TrayLang, { prefs: string; quit: string; menu: string }> = {
  zh: { prefs: '首选项...', quit: '退出', menu: '菜单' },
  en: { prefs: 'Preferences...', quit: 'Quit', menu: 'Tray menu' },
  de: { prefs: 'Einstellungen', quit: 'Beenden', menu: 'Menü' },
  ja: { prefs: '環境設定', quit: '終了', menu: 'メニュー' },
  es: { prefs: 'Preferencias', quit: 'Salir', menu: 'Menú' },
};

/** The native side sizes the window to this width; the menu's style uses the same. */
export const TRAY_WIDTH = 210;
/** Long enough for the 90 ms fade of `.closing` to end before the window goes. */
export const CLOSE_DELAY_MS = 100;

/** The page's language code from the stored choice, else the browser's language. */
export function trayLang(stored: string | null | undefined, browserLang: string | null | undefined): string {
  const v = stored ?? '';
  if (v.startsWith('zh')) return 'zh';
  if (v !== '') return v;
  const b = String(browserLang ?? '').toLowerCase();
  for (const code of ['de', 'ja', 'es', 'zh']) if (b.startsWith(code)) return code;
  return 'en';
}

export function trayTexts(lang: string): { prefs: string; quit: string; menu: string } {
  return (LABELS as Record<string, (typeof LABELS)['en']>)[lang] ?? LABELS.en;
}

export function trayEntries(lang: string): TrayEntry[] {
  const tx = trayTexts(lang);
  return [
    { kind: 'item', action: 'prefs', label: tx.prefs },
    { kind: 'sep' },
    { kind: 'item', action: 'quit', label: tx.quit },
  ];
}

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

declare global {
  interface Window {
    __qxTrayFit?: () => void;
  }
}

export function startTrayPage(root: HTMLElement): void {
  // 1. Theme, fixed from the preference stored when the page loads.
  const storedTheme = readStored('quarrow_theme');
  const pref = storedTheme === 'light' || storedTheme === 'dark' ? storedTheme : 'system';
  let mql: MediaQueryList | null = null;
  try {
    mql = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  } catch {
    mql = null;
  }
  const applyTheme = () => {
    const dark = pref === 'dark' || (pref === 'system' && !!mql && mql.matches);
    document.documentElement.classList.toggle('light', !dark);
  };
  applyTheme();
  if (mql) {
    if (typeof mql.addEventListener === 'function') mql.addEventListener('change', applyTheme);
    else if (typeof mql.addListener === 'function') mql.addListener(applyTheme);
  }
  const lang = trayLang(readStored('quarrow_lang'), typeof navigator !== 'undefined' ? navigator.language : '');

  const hideWindow = () => {
    const w = getShell()?.window;
    if (!w) return;
    try {
      w.hide().catch(() => {});
    } catch {
      // Nothing to report: the native watchdog covers a window that stays up.
    }
  };

  // 2. The menu.
  const onAction = (action: string) => {
    callCommand('tray_menu_action', { action }).catch(() => {});
  };
  render(<TrayMenu entries={trayEntries(lang)} ariaLabel={trayTexts(lang).menu} onAction={onAction} />, root);

  // 3. Fit: the native side evaluates window.__qxTrayFit() on every showing.
  const fit = () => {
    let height: number;
    try {
      height = Math.ceil(root.scrollHeight) + 2;
    } catch {
      return;
    }
    callCommand('resize_tray_menu', { width: TRAY_WIDTH, height }).catch(() => {});
  };
  window.__qxTrayFit = fit;
  if (typeof ResizeObserver === 'function') {
    // Calls back once when observation starts, then on every size change.
    new ResizeObserver(() => fit()).observe(root);
  } else {
    fit();
  }

  // 4. Closing: fade, then hide.
  let closing: ReturnType<typeof setTimeout> | null = null;
  const close = () => {
    if (closing !== null) return;
    root.classList.add('closing');
    closing = setTimeout(() => {
      closing = null;
      root.classList.remove('closing');
      hideWindow();
    }, CLOSE_DELAY_MS);
  };
  window.addEventListener('blur', close);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') close();
  });

  // 5. The window starts hidden; the tray click shows it. A window that is
  // already on screen while its page loads is a rebuilt menu, which the
  // native side showed at the pointer right after building it: hiding it now
  // would close the menu under the user's eyes.
  if (document.visibilityState !== 'visible') hideWindow();
}
