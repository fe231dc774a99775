import { afterEach, describe, expect, it } from 'vitest';
import { placeMenu } from '../../src/app/views';
import { volumeText } from '../../src/app/volumes';
import { setLang } from '../../src/i18n';
import { headerText, isMacOS } from '../../src/app/WinHeader';
import { kitText, REPORT_URL } from '../../src/app/Settings';
import { trayEntries, trayLang, trayTexts } from '../../src/tray/page';

describe('placeMenu', () => {
  it.each([
    ['room enough: at the pointer', [100, 80], { left: 100, top: 80 }],
    ['near the lower right corner: 4 px inside', [790, 590], { left: 800 - 180 - 4, top: 600 - 120 - 4 }],
    ['near the right edge only', [700, 10], { left: 616, top: 10 }],
  ] as const)('%s', (_n, [x, y], want) => {
    expect(placeMenu(x, y, 180, 120, 800, 600)).toEqual(want);
  });
  it('a canvas smaller than the menu keeps its top left corner inside', () => {
    expect(placeMenu(50, 50, 180, 120, 100, 100)).toEqual({ left: 0, top: 0 });
  });
});

describe('volume kinds and labels', () => {
  afterEach(() => setLang('en'));

  // The native values stay Chinese on the wire; the card shows the page's language.
  it.each([
    ['en', ['Local disk', 'System volume', 'Removable', 'Network drive']],
    ['de', ['Lokales Laufwerk', 'Systemvolume', 'Wechseldatenträger', 'Netzlaufwerk']],
    ['ja', ['ローカルディスク', 'システムボリューム', 'リムーバブル', 'ネットワークドライブ']],
    ['es', ['Disco local', 'Volumen del sistema', 'Extraíble', 'Unidad de red']],
    ['zh', ['本地磁盘', '系统卷', '可移动', '网络驱动器']],
  ] as const)('%s', (lang, want) => {
    setLang(lang);
    expect(['本地磁盘', '系统卷', '可移动', '网络驱动器'].map(volumeText)).toEqual(want);
  });

  it.each([
    ['网络', '网络'],
    ['My USB stick', 'My USB stick'],
    ['', ''],
    ['constructor', 'constructor'],
    [undefined, ''],
  ])('an unknown value %j is shown as %j', (value, want) => {
    setLang('de');
    expect(volumeText(value)).toBe(want);
  });
});

describe('window header', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 0, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 5, false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 0, false],
  ])('%s with %d touch points is macOS: %s', (ua, touch, want) => {
    expect(isMacOS({ userAgent: ua, maxTouchPoints: touch })).toBe(want);
  });
  it('falls back to English for a language without a row', () => {
    expect(headerText('de').restore).toBe('Wiederherstellen');
    expect(headerText('fr')).toEqual(headerText('en'));
  });
});

describe('settings texts', () => {
  it('takes the kit row labels from its own table, English for other languages', () => {
    expect(kitText('zh', 'system')).toBe('跟随系统');
    expect(kitText('de', 'theme')).toBe('Erscheinungsbild');
    expect(kitText('fr', 'dark')).toBe('Dark');
  });
  it('encodes the problem report subject', () => {
    expect(REPORT_URL).toBe('mailto:support@quarrow.app?subject=Quarrow%20Problem%20Report');
  });
});

describe('tray language', () => {
  it.each([
    ['zh-CN', 'en-US', 'zh'],
    ['zh-TW', 'en-US', 'zh'],
    ['fr', 'de-DE', 'fr'],
    ['ja', 'de-DE', 'ja'],
    [null, 'de-AT', 'de'],
    ['', 'ZH-HK', 'zh'],
    [null, 'pt-BR', 'en'],
    [null, '', 'en'],
  ])('stored %s, browser %s → %s', (stored, browser, want) => {
    expect(trayLang(stored, browser)).toBe(want);
  });

  it('labels a code outside the five in English', () => {
    expect(trayEntries('fr').map((e) => (e.kind === 'item' ? e.label : '-'))).toEqual(['Preferences...', '-', 'Quit']);
    expect(trayTexts('fr').menu).toBe('Tray menu');
    expect(trayTexts('es')).toEqual({ prefs: 'Preferencias', quit: 'Salir', menu: 'Menú' });
  });
});
