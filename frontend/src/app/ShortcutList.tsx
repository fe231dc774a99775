// The keyboard shortcuts as the about section lists them, from the same table
// the key handler uses, so the list cannot drift from what the keys do.

import type { JSX } from 'preact';
import { t } from '../i18n';
import { LISTED_KEYS, SHORTCUTS, shortcutLabel } from './shortcuts';

export function ShortcutList(): JSX.Element {
  const ctrl = t('key.ctrl');
  const shift = t('key.shift');
  return (
    <div class="ozk-about shortcut-card">
      <div class="ozk-about-body">
        <div class="ozk-about-head">
          <span class="ozk-about-head-label">{t('set.shortcuts')}</span>
        </div>
        {SHORTCUTS.map((s) => (
          <div key={s.action} class="ozk-about-row shortcut-row" data-action={s.action}>
            <span class="ozk-about-label">{t(s.text)}</span>
            <kbd class="shortcut-key">{shortcutLabel(s, ctrl, shift)}</kbd>
          </div>
        ))}
        {LISTED_KEYS.map((k) => (
          <div key={k.key} class="ozk-about-row shortcut-row" data-key={k.key}>
            <span class="ozk-about-label">{t(k.text)}</span>
            <kbd class="shortcut-key">{k.key}</kbd>
          </div>
        ))}
      </div>
    </div>
  );
}
