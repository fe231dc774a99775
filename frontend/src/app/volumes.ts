// The native volume list names kinds and labels with fixed Chinese values; they
// are part of list_drives' JSON, which scripts read too, so they stay as they
// are on the wire and the page shows them in the user's language instead.

import { t } from '../i18n';

/** Native value → dictionary key. A new native kind needs one line here and its texts. */
const VOLUME_TEXT_KEYS: Readonly<Record<string, string>> = Object.freeze({
  本地磁盘: 'drive.kind.local',
  可移动: 'drive.kind.removable',
  网络驱动器: 'drive.kind.network',
  系统卷: 'drive.label.system',
});

/** The localized kind or label of a volume; a value without a mapping is shown as it came. */
export function volumeText(value: string | null | undefined): string {
  if (typeof value !== 'string') return '';
  return Object.prototype.hasOwnProperty.call(VOLUME_TEXT_KEYS, value) ? t(VOLUME_TEXT_KEYS[value]) : value;
}
