// Language store, translation and display formatting of the main window.

import { de } from './de';
import { en } from './en';
import { es } from './es';
import { ja } from './ja';
import { zh } from './zh';

export type LangCode = 'zh' | 'en' | 'de' | 'ja' | 'es';

/** In the order the language select shows them. */
export const LANGS: readonly { code: LangCode; name: string }[] = [
  { code: 'zh', name: '中文' },
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'ja', name: '日本語' },
  { code: 'es', name: 'Español' },
];

export const DICTS: Record<LangCode, Record<string, string>> = { zh, en, de, ja, es };

export const LANG_STORAGE_KEY = 'quarrow_lang';

type Listener = (lang: LangCode) => void;

interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** What `init` reads from the page; replaceable so tests need no global stubs. */
export interface I18nEnv {
  storage?: KeyValueStore | null;
  /** the browser's language string (navigator.language) */
  language?: string | null;
  /** the element that gets the lang attribute */
  root?: Element | null;
}

let current: LangCode = 'en';
const listeners = new Set<Listener>();
let env: I18nEnv | null = null;

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

export function isLangCode(code: unknown): code is LangCode {
  return typeof code === 'string' && has(DICTS, code);
}

function defaultStorage(): KeyValueStore | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    // Some webview configurations throw on mere access to localStorage.
    return null;
  }
}

function storage(): KeyValueStore | null {
  return env && env.storage !== undefined ? env.storage : defaultStorage();
}

function rootElement(): Element | null {
  if (env && env.root !== undefined) return env.root;
  return typeof document !== 'undefined' ? document.documentElement : null;
}

function applyLangAttribute(): void {
  rootElement()?.setAttribute('lang', pageLang());
}

export function getLang(): LangCode {
  return current;
}

export function setLang(code: string): void {
  if (!isLangCode(code)) return;
  current = code;
  applyLangAttribute();
  for (const fn of [...listeners]) fn(code);
  try {
    storage()?.setItem(LANG_STORAGE_KEY, code);
  } catch {
    // An unwritable store only loses the choice at the next start.
  }
}

export function subscribe(fn: Listener): () => void {
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

/** Language the browser asks for, mapped onto the five dictionaries. */
export function detectLang(browserLang: string | null | undefined): LangCode {
  if (!browserLang) return 'en';
  const l = String(browserLang).toLowerCase();
  if (l.startsWith('zh')) return 'zh';
  let best: LangCode | null = null;
  for (const { code } of LANGS) {
    if (code === 'zh' || code === 'en') continue;
    if (l.startsWith(code) && (!best || code.length > best.length)) best = code;
  }
  return best ?? 'en';
}

/**
 * Decides the language once at start-up: a stored valid choice, else the
 * browser's language. A detected language is not stored, so a later change of
 * the system language still takes effect until the user picks one.
 */
export function init(options?: I18nEnv): LangCode {
  env = options ?? null;
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(LANG_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  if (isLangCode(stored)) {
    current = stored;
  } else {
    let lang: string | null | undefined = env && env.language !== undefined ? env.language : undefined;
    if (lang === undefined) lang = typeof navigator !== 'undefined' ? navigator.language : null;
    if (lang) current = detectLang(lang);
  }
  applyLangAttribute();
  return current;
}

export type Params = Record<string, string | number | boolean | null | undefined>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * The text of `key` in the current language, else English, else the key itself.
 * Placeholders are filled in one pass over the template, so a value that itself
 * contains "{s}" (a file name, say) is never substituted a second time.
 */
export function t(key: string, params?: Params): string {
  return tIn(current, key, params);
}

/** The text of `key` in `lang` (a report written in another language than the page's), else English. */
export function tIn(lang: LangCode, key: string, params?: Params): string {
  const dict = DICTS[lang];
  let text: string;
  if (has(dict, key)) text = dict[key];
  else if (has(DICTS.en, key)) text = DICTS.en[key];
  else text = key;
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => (has(params, name) ? String(params[name]) : whole));
}

/** The tag the rest of the page works with ("zh-CN" for Chinese). */
export function pageLang(): string {
  return current === 'zh' ? 'zh-CN' : current;
}

export function setPageLang(tag: string): void {
  const code = tag === 'zh-CN' ? 'zh' : tag;
  if (isLangCode(code) && code !== current) setLang(code);
}

const UNITS = ['KB', 'MB', 'GB', 'TB', 'PB'];

export function formatSize(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b < 1024) return Math.floor(b) + ' B';
  let v = b / 1024;
  let u = 0;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  // Decide on the value as it will be shown: 1023.97 KB would print as
  // "1024 KB" and 99.97 KB as "100.0 KB", both outside their own rules.
  if (Math.round(v) >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  const shown = v >= 100 || Math.round(v * 10) / 10 >= 100 ? v.toFixed(0) : v.toFixed(1);
  return shown + ' ' + UNITS[u];
}

/** "1 file" / "12,345 files", digits grouped the user's way. */
export function fileCountText(n: number, locale?: string | string[]): string {
  if (n === 1) return t('unit.file', { n: 1 });
  let text: string;
  try {
    text = new Intl.NumberFormat(locale).format(n);
  } catch {
    text = String(n);
  }
  return t('unit.files', { n: text });
}
