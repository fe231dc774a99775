// The settings view: preferences (theme, language, the size shown, whether
// scans stay on one file system) and the about section.

import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { LANGS, getLang, setLang, t } from '../i18n';
import { THEME_PREFS } from '../theme';
import type { ThemePref, ThemeStore } from '../theme';
import { getShell } from '../shell';
import type { SizeBy } from '../sizes';
import { WinHeader } from './WinHeader';
import { ShortcutList } from './ShortcutList';
import { readTrayNotice, writeTrayNotice } from './trayNotice';

declare const __QUARROW_TERMS_URL__: string;
declare const __QUARROW_PRIVACY_URL__: string;
declare const __QUARROW_SUPPORT_MAIL__: string;

// The maker's addresses are settings of the build (esbuild `define`); a bundle
// made without them (tests) falls back to the product's own addresses.
export const TERMS_URL =
  typeof __QUARROW_TERMS_URL__ === 'string' ? __QUARROW_TERMS_URL__ : 'https://quarrow.app/terms';
export const PRIVACY_URL =
  typeof __QUARROW_PRIVACY_URL__ === 'string' ? __QUARROW_PRIVACY_URL__ : 'https://quarrow.app/privacy';
export const SUPPORT_MAIL =
  typeof __QUARROW_SUPPORT_MAIL__ === 'string' ? __QUARROW_SUPPORT_MAIL__ : 'mailto:support@quarrow.app';
export const REPORT_URL = SUPPORT_MAIL + '?subject=' + encodeURIComponent('Quarrow Problem Report');

type KitKey = 'theme' | 'language' | ThemePref;

/** The kit's own texts for its settings rows. */
export const KIT_TEXT: Record<string, Partial<Record<KitKey, string>>> = {
  en: { theme: 'Theme', language: 'Language', system: 'System', light: 'Light', dark: 'Dark' },
  zh: { theme: '主题', language: '语言', system: '跟随系统', light: '浅色', dark: '深色' },
  de: { theme: 'Erscheinungsbild', language: 'Sprache', system: 'System', light: 'Hell', dark: 'Dunkel' },
  ja: { theme: 'テーマ', language: '言語', system: 'システムに従う', light: 'ライト', dark: 'ダーク' },
  es: { theme: 'Tema', language: 'Idioma', system: 'Sistema', light: 'Claro', dark: 'Oscuro' },
};

export function kitText(lang: string, key: KitKey): string {
  return KIT_TEXT[lang]?.[key] ?? (KIT_TEXT.en[key] as string);
}

type Section = 'general' | 'about';
const SECTIONS: readonly { id: Section; label: string }[] = [
  { id: 'general', label: 'set.general' },
  { id: 'about', label: 'set.about' },
];

export interface SettingsProps {
  theme: ThemeStore;
  inShell: boolean;
  version: string;
  updateBusy: boolean;
  /** the package manager updates the program: the button says so and does nothing */
  updateManaged: boolean;
  onCheckUpdate: () => void;
  onOpenLogs: () => void;
  onClose: () => void;
  /** the size the window shows, and the choice of it */
  sizeBy: SizeBy;
  onSizeBy: (by: SizeBy) => void;
  /** whether the scans the page starts stay on one file system, and the choice of it */
  oneFileSystem: boolean;
  onOneFileSystem: (on: boolean) => void;
  /** where the tray notice's setting is kept */
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** the scan history's rows, which follow the store themselves */
  history?: JSX.Element;
}

const SIZE_OPTIONS: readonly { by: SizeBy; label: string }[] = [
  { by: 'disk', label: 'set.sizesDisk' },
  { by: 'bytes', label: 'set.sizesBytes' },
];

function openUrl(url: string): void {
  const opener = getShell()?.opener;
  if (!opener) return;
  try {
    opener.openUrl(url).catch(() => {});
  } catch {
    // A link the opener refuses is ignored.
  }
}

function ExtIcon(): JSX.Element {
  return (
    <svg class="ozk-ext" viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <path d="M5 2H2v8h8V7M7 2h3v3M10 2L5.5 6.5" fill="none" stroke="currentColor" stroke-width="1.2" />
    </svg>
  );
}

function BackArrow(): JSX.Element {
  return (
    <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
      <path d="M10 3L5 8l5 5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
    </svg>
  );
}

export function Settings(props: SettingsProps): JSX.Element {
  const [section, setSection] = useState<Section>('general');
  const [trayNotice, setTrayNotice] = useState(() => readTrayNotice(props.storage ?? null));
  const lang = getLang();
  const pref = props.theme.getPref();

  const links: [string, string][] = [
    ['about.terms', TERMS_URL],
    ['about.privacy', PRIVACY_URL],
    ['about.contact', SUPPORT_MAIL],
    ['about.report', REPORT_URL],
  ];

  return (
    <div id="settings">
      <WinHeader lang={lang} onClose={props.onClose} />
      <aside class="set-nav">
        <nav class="set-nav-list" role="navigation">
          {SECTIONS.map((s) => (
            <button
              type="button"
              key={s.id}
              class={'set-nav-item' + (s.id === section ? ' on' : '')}
              aria-current={s.id === section ? 'page' : undefined}
              data-section={s.id}
              onClick={() => setSection(s.id)}
            >
              {t(s.label)}
            </button>
          ))}
        </nav>
        {/* The way back for a mouse, apart from the header's ×, which looks like the window's own. */}
        <button
          type="button"
          id="set-close"
          class="ozk-btn set-close"
          title={t('set.close') + ' (Esc)'}
          onClick={props.onClose}
        >
          <BackArrow />
          {t('set.close')}
        </button>
      </aside>
      <main class="set-content">
        <h1 class="set-pref-title">{t('set.prefs')}</h1>
        <section data-section="general" hidden={section !== 'general'}>
          <h2>{t('set.general')}</h2>
          <div class="card-group">
            <div class="ozk-general">
              <div class="ozk-row ozk-setrow">
                <label class="ozk-label" id="set-theme-label">
                  {kitText(lang, 'theme')}
                </label>
                <div class="ozk-control">
                  <div class="ozk-seg" role="group" aria-labelledby="set-theme-label">
                    {THEME_PREFS.map((p) => (
                      <button
                        type="button"
                        key={p}
                        class="ozk-seg-opt"
                        data-pref={p}
                        aria-pressed={p === pref ? 'true' : 'false'}
                        onClick={() => props.theme.setPref(p)}
                      >
                        {kitText(lang, p)}
                      </button>
                    ))}
                  </div>
                </div>
              </div>
              <div class="ozk-row ozk-setrow">
                <label class="ozk-label" for="set-lang">
                  {kitText(lang, 'language')}
                </label>
                <div class="ozk-control">
                  <select
                    id="set-lang"
                    class="ozk-select"
                    value={lang}
                    onChange={(e) => setLang((e.currentTarget as HTMLSelectElement).value)}
                  >
                    {LANGS.map((l) => (
                      <option key={l.code} value={l.code}>
                        {l.name}
                      </option>
                    ))}
                  </select>
                </div>
              </div>
              <div class="ozk-row ozk-setrow">
                <label class="ozk-label" id="set-sizes-label">
                  {t('set.sizes')}
                </label>
                <div class="ozk-control">
                  <div class="ozk-seg" role="group" aria-labelledby="set-sizes-label">
                    {SIZE_OPTIONS.map((o) => (
                      <button
                        type="button"
                        key={o.by}
                        class="ozk-seg-opt"
                        data-sizes={o.by}
                        aria-pressed={o.by === props.sizeBy ? 'true' : 'false'}
                        onClick={() => props.onSizeBy(o.by)}
                      >
                        {t(o.label)}
                      </button>
                    ))}
                  </div>
                </div>
                <p class="ozk-row-hint">{t('set.sizesHint')}</p>
              </div>
              <div class="ozk-row ozk-setrow">
                <label class="ozk-label" for="set-onefs">
                  {t('set.oneFs')}
                </label>
                <div class="ozk-control">
                  <input
                    type="checkbox"
                    role="switch"
                    id="set-onefs"
                    class="ozk-switch"
                    checked={props.oneFileSystem}
                    onChange={(e) => props.onOneFileSystem((e.currentTarget as HTMLInputElement).checked)}
                  />
                </div>
                <p class="ozk-row-hint">{t('set.oneFsHint')}</p>
              </div>
              <div class="ozk-row ozk-setrow">
                <label class="ozk-label" for="set-tray-notice">
                  {t('set.trayNotice')}
                </label>
                <div class="ozk-control">
                  <input
                    type="checkbox"
                    role="switch"
                    id="set-tray-notice"
                    class="ozk-switch"
                    checked={trayNotice}
                    onChange={(e) => {
                      const on = (e.currentTarget as HTMLInputElement).checked;
                      writeTrayNotice(props.storage ?? null, on);
                      setTrayNotice(on);
                    }}
                  />
                </div>
              </div>
              {props.history}
            </div>
          </div>
        </section>
        <section data-section="about" hidden={section !== 'about'}>
          <h2>{t('set.about')}</h2>
          <div class="ozk-about">
            <div class="ozk-about-body">
              <div class="ozk-about-head">
                <span class="ozk-about-head-label">{t('set.appName')}</span>
                <span class="ozk-about-app">Quarrow</span>
              </div>
              <div class="ozk-about-row">
                <span class="ozk-about-label">{t('set.version')}</span>
                <div class="ozk-about-control ozk-version">
                  {props.inShell && (
                    <>
                      <span class="ozk-version-num">{props.version ? 'v' + props.version : '…'}</span>
                      <button
                        type="button"
                        class="ozk-btn"
                        id="set-check-update"
                        disabled={props.updateBusy || props.updateManaged}
                        onClick={props.onCheckUpdate}
                      >
                        {props.updateManaged
                          ? t('upd.managed')
                          : props.updateBusy
                            ? t('upd.checking')
                            : t('tb.checkUpdate')}
                      </button>
                    </>
                  )}
                </div>
              </div>
              {links.map(([key, url]) => (
                <button type="button" key={key} class="ozk-about-link" data-link={key} onClick={() => openUrl(url)}>
                  <span class="ozk-about-label">{t(key)}</span>
                  <ExtIcon />
                </button>
              ))}
              <div class="ozk-about-row">
                <span class="ozk-about-label">{t('set.openLogs')}</span>
                <div class="ozk-about-control">
                  <button type="button" class="ozk-btn" id="set-open-logs" onClick={props.onOpenLogs}>
                    {t('set.openLogsBtn')}
                  </button>
                </div>
              </div>
            </div>
          </div>
          <ShortcutList />
        </section>
      </main>
    </div>
  );
}
