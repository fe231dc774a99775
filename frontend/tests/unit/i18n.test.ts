// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DICTS,
  LANGS,
  detectLang,
  fileCountText,
  formatSize,
  getLang,
  init,
  pageLang,
  setLang,
  setPageLang,
  subscribe,
  t,
  type LangCode,
} from '../../src/i18n';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => (data.has(k) ? data.get(k)! : null),
    setItem: (k: string, v: string) => {
      data.set(k, v);
    },
  };
}

const throwingStorage = {
  getItem(): string | null {
    throw new Error('denied');
  },
  setItem(): void {
    throw new Error('denied');
  },
};

beforeEach(() => {
  init({ storage: memoryStorage(), language: null, root: document.documentElement });
  setLang('en');
});

describe('dictionaries', () => {
  const codes = LANGS.map((l) => l.code);
  const placeholders = (s: string) => (s.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();

  it('lists the five languages in the select order with their native names', () => {
    expect(LANGS).toEqual([
      { code: 'zh', name: '中文' },
      { code: 'en', name: 'English' },
      { code: 'de', name: 'Deutsch' },
      { code: 'ja', name: '日本語' },
      { code: 'es', name: 'Español' },
    ]);
  });

  it('all carry the same 403 keys (123, the export and reveal failure texts, the volume names, the POSIX rule texts, the keyboard shortcuts, the list and map texts, the Trash texts and its refusal of entries inside a Trash, the package-manager update text, the drop refusal, the two sizes and what a scan could not count, the project build output, the shared-advice legend, the link texts, the paused status, the Escape key, the home card, the hand-over question, the folder nothing here can show, the tray notice, the file a failed export could not write, the restore whose original place is not unique by name, what opening or saving a scan file can fail on, opening, saving and showing saved scans, and the find panel, the Fit control and the keys that open folders full-size and walk the history, with the names of Enter, Backspace and Home, and the scan history and comparison), 98 of them rule texts', () => {
    const en = Object.keys(DICTS.en).sort();
    expect(en).toHaveLength(403);
    expect(en.filter((k) => k.startsWith('rule.reason.') || k.startsWith('rule.action.'))).toHaveLength(98);
    for (const code of codes) expect(Object.keys(DICTS[code]).sort()).toEqual(en);
  });

  it('use the same placeholders for every key in every language, and no empty texts', () => {
    const problems: string[] = [];
    for (const key of Object.keys(DICTS.en)) {
      const want = placeholders(DICTS.en[key]).join(',');
      for (const code of codes) {
        const text = DICTS[code][key];
        if (!text || !text.trim()) problems.push(`${code}:${key} is empty`);
        else if (placeholders(text).join(',') !== want)
          problems.push(`${code}:${key} has ${placeholders(text)} not ${want}`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('holds the given texts byte for byte', () => {
    expect(DICTS.en['addr.placeholder']).toBe('Enter a path, e.g. / or /home');
    expect(DICTS.zh['btn.exportTitle']).toBe('导出扫描报告——HTML + CSV 存到「文档」文件夹');
    expect(DICTS.zh['rule.reason.installedApps32']).toBe('已安装软件（32 位）');
    expect(DICTS.zh['set.openLogsFail']).toBe('日志文件夹不可用(日志未初始化)');
    expect(DICTS.de['tip.pct']).toBe('{p} % der gescannten Gesamtmenge');
    expect(DICTS.ja['item.moreFiles']).toBe('ほか {n} ファイル');
    expect(DICTS.es['drive.capacity']).toBe('Total {t} · Libre {f}');
  });
});

describe('wording for a POSIX desktop', () => {
  // Only the rule texts of the drive-letter rows may speak of Windows.
  const WINDOWS_WORDS = /C:\\|Explorer|Explorador|エクスプローラー|资源管理器/;

  it.each(LANGS.map((l) => l.code))('%s: the address field suggests POSIX paths and no text names Explorer', (code) => {
    const dict = DICTS[code];
    expect(dict['addr.placeholder']).toMatch(/ \/ .* \/home/);
    const windowsy = Object.keys(dict).filter((k) => !k.startsWith('rule.') && WINDOWS_WORDS.test(dict[k]));
    expect(windowsy).toEqual([]);
  });
});

describe('language detection at start-up', () => {
  it.each([
    ['zh-TW', 'zh'],
    ['zh', 'zh'],
    ['de-AT', 'de'],
    ['ja-JP', 'ja'],
    ['es-419', 'es'],
    ['pt-BR', 'en'],
    ['EN-gb', 'en'],
    ['DE', 'de'],
    ['', 'en'],
  ])('browser language %j gives %s', (browser, want) => {
    expect(detectLang(browser)).toBe(want);
    expect(init({ storage: memoryStorage(), language: browser, root: null })).toBe(want);
  });

  it('a stored valid code wins over the browser language', () => {
    expect(init({ storage: memoryStorage({ quarrow_lang: 'ja' }), language: 'de-DE', root: null })).toBe('ja');
  });

  it.each(['fr', 'zh-CN', 'EN', ''])('a stored invalid value %j is ignored', (stored) => {
    expect(init({ storage: memoryStorage({ quarrow_lang: stored }), language: 'es-ES', root: null })).toBe('es');
  });

  it('keeps the current language without stored value or browser language', () => {
    setLang('de');
    expect(init({ storage: memoryStorage(), language: null, root: null })).toBe('de');
  });

  it('does not store a detected language', () => {
    const storage = memoryStorage();
    init({ storage, language: 'ja', root: null });
    expect(storage.data.size).toBe(0);
  });

  it('survives storage that throws', () => {
    expect(init({ storage: throwingStorage, language: 'de', root: null })).toBe('de');
    expect(() => setLang('ja')).not.toThrow();
    expect(getLang()).toBe('ja');
  });

  it('sets the lang attribute of the root element', () => {
    init({ storage: memoryStorage({ quarrow_lang: 'zh' }), language: null, root: document.documentElement });
    expect(document.documentElement.getAttribute('lang')).toBe('zh-CN');
    setLang('de');
    expect(document.documentElement.getAttribute('lang')).toBe('de');
  });
});

describe('setLang and subscribers', () => {
  it('ignores invalid codes, notifies, stores and unsubscribes', () => {
    const storage = memoryStorage();
    init({ storage, language: null, root: null });
    const seen: LangCode[] = [];
    const off = subscribe((l) => seen.push(l));
    setLang('xx');
    setLang('zh-CN');
    expect(getLang()).toBe('en');
    expect(storage.data.size).toBe(0);
    setLang('es');
    expect(seen).toEqual(['es']);
    expect(storage.data.get('quarrow_lang')).toBe('es');
    off();
    setLang('ja');
    expect(seen).toEqual(['es']);
  });

  it('subscribers already see the new language', () => {
    const spy = vi.fn(() => getLang());
    const off = subscribe(spy);
    setLang('ja');
    off();
    expect(spy).toHaveReturnedWith('ja');
  });

  it('maps page language tags both ways', () => {
    setLang('zh');
    expect(pageLang()).toBe('zh-CN');
    setLang('en');
    expect(pageLang()).toBe('en');

    const spy = vi.fn();
    const off = subscribe(spy);
    setPageLang('zh-CN');
    expect(getLang()).toBe('zh');
    setPageLang('zh-CN'); // unchanged: no second notification
    setPageLang('fr');
    off();
    expect(spy).toHaveBeenCalledTimes(1);
    expect(getLang()).toBe('zh');
  });
});

describe('t', () => {
  afterEach(() => setLang('en'));

  it('fills placeholders, repeated ones too, and ignores extra parameters', () => {
    expect(t('status.scanning', { p: '/Users' })).toBe('Scanning: /Users');
    expect(t('drive.capacity', { t: '1.0 TB', f: '12 GB', unused: 'x' })).toBe('Total 1.0 TB · Free 12 GB');
    expect(t('sel.statusLine', { p: 'a', s: 'b', f: '' })).toBe('a · b');
    expect(t('status.scanning')).toBe('Scanning: {p}');
    expect(t('unit.files', { n: 0 })).toBe('0 files');
  });

  it('replaces a placeholder that occurs twice', () => {
    const restore = DICTS.en['upd.checking'];
    DICTS.en['upd.checking'] = '{p} and {p}';
    try {
      expect(t('upd.checking', { p: 'x' })).toBe('x and x');
    } finally {
      DICTS.en['upd.checking'] = restore;
    }
  });

  it('never substitutes inside an inserted value', () => {
    expect(t('sel.selected', { n: 'report{s}.txt', s: '1.0 KB' })).toBe('Selected: report{s}.txt (1.0 KB)');
  });

  it('falls back to English, then to the key', () => {
    setLang('de');
    expect(t('status.scanning', { p: '/x' })).toBe('Scan läuft: /x');
    const saved = DICTS.de['status.done'];
    delete DICTS.de['status.done'];
    try {
      expect(t('status.done')).toBe('Scan complete');
    } finally {
      DICTS.de['status.done'] = saved;
    }
    expect(t('no.such.key')).toBe('no.such.key');
    expect(t('toString')).toBe('toString');
  });
});

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [102400, '100 KB'],
    [102399, '100 KB'], // 99.999 KB is shown as 100, so without a decimal
    [1048575, '1.0 MB'], // 1023.999 KB rounds into the next unit
    [1048576, '1.0 MB'],
    [150000000, '143 MB'],
    [1024 ** 3 * 5.25, '5.3 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 ** 5, '1.0 PB'],
    [1024 ** 6, '1024 PB'],
    [1024 ** 6 * 3, '3072 PB'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
  ])('%d bytes -> %s', (bytes, want) => {
    expect(formatSize(bytes)).toBe(want);
  });
});

describe('file count text', () => {
  afterEach(() => setLang('en'));

  it.each([
    [1, '1 file'],
    [0, '0 files'],
    [2, '2 files'],
    [12345, '12,345 files'],
  ])('%d in an English locale -> %s', (n, want) => {
    expect(fileCountText(n, 'en-US')).toBe(want);
  });

  it('groups digits the user’s way by default and follows the language', () => {
    expect(fileCountText(1234567)).toBe(`${new Intl.NumberFormat().format(1234567)} files`);
    expect(fileCountText(12345, 'de-DE')).toBe('12.345 files');
    setLang('zh');
    expect(fileCountText(1, 'en-US')).toBe('1 个文件');
    expect(fileCountText(3, 'en-US')).toBe('3 文件');
  });
});
