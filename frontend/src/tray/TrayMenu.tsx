// The kit's tray menu: a short list of entries and separators with menu roles.

import type { JSX } from 'preact';

export type TrayEntry = { kind: 'item'; action: string; label: string } | { kind: 'sep' };

export interface TrayMenuProps {
  entries: readonly TrayEntry[];
  ariaLabel: string;
  onAction: (action: string) => void;
}

export function TrayMenu({ entries, ariaLabel, onAction }: TrayMenuProps): JSX.Element {
  return (
    <div class="ozk-traymenu" role="menu" aria-label={ariaLabel}>
      {entries.map((e, i) =>
        e.kind === 'sep' ? (
          <div key={'sep' + i} class="ozk-traymenu-sep" role="separator" />
        ) : (
          <div
            key={e.action}
            class="ozk-traymenu-item"
            role="menuitem"
            data-action={e.action}
            onClick={() => onAction(e.action)}
          >
            <span class="ozk-traymenu-label">{e.label}</span>
          </div>
        ),
      )}
    </div>
  );
}
