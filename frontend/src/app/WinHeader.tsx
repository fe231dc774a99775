// The kit's window header. The window has no native title bar outside macOS, so
// the header is the drag handle and draws minimize, maximize/restore and close;
// on macOS the system's own buttons sit over its left padding instead.

import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { getShell } from '../shell';

type ButtonKey = 'minimize' | 'maximize' | 'restore' | 'close';

/** The kit carries its own labels; the application dictionary does not cover them. */
export const HEADER_TEXT: Record<string, Record<ButtonKey, string>> = {
  zh: { minimize: '最小化', maximize: '最大化', restore: '还原', close: '关闭' },
  en: { minimize: 'Minimize', maximize: 'Maximize', restore: 'Restore', close: 'Close' },
  de: { minimize: 'Minimieren', maximize: 'Maximieren', restore: 'Wiederherstellen', close: 'Schließen' },
  ja: { minimize: '最小化', maximize: '最大化', restore: '元に戻す', close: '閉じる' },
  es: { minimize: 'Minimizar', maximize: 'Maximizar', restore: 'Restaurar', close: 'Cerrar' },
};

export function headerText(lang: string): Record<ButtonKey, string> {
  return HEADER_TEXT[lang] ?? HEADER_TEXT.en;
}

/** Macintosh in the user agent, but not an iPad that asks for the desktop site. */
export function isMacOS(
  nav: { userAgent?: string; maxTouchPoints?: number } | undefined = globalThis.navigator,
): boolean {
  if (!nav) return false;
  return /Macintosh/.test(nav.userAgent ?? '') && (nav.maxTouchPoints ?? 0) < 2;
}

interface Props {
  lang: string;
  /** what the close button does; the main window's header closes the window */
  onClose?: () => void;
  /** the header that keeps the root's `maximized` class in step with the window */
  trackMaximized?: boolean;
}

const swallow = (p: Promise<unknown> | undefined) => {
  p?.catch(() => {});
};

export function WinHeader({ lang, onClose, trackMaximized = false }: Props): JSX.Element {
  const [maximized, setMaximized] = useState(false);
  const mac = isMacOS();

  useEffect(() => {
    const w = getShell()?.window;
    if (!w) return;
    let alive = true;
    const ask = () => {
      w.isMaximized()
        .then((m) => {
          if (!alive) return;
          setMaximized(Boolean(m));
          if (trackMaximized) document.documentElement.classList.toggle('maximized', Boolean(m));
        })
        .catch(() => {});
    };
    ask();
    let un: () => void = () => {};
    try {
      un = w.onResized(ask);
    } catch {
      // Without resize notices the first answer stands.
    }
    return () => {
      alive = false;
      un();
    };
  }, [trackMaximized]);

  const onDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    // The buttons are inside the drag region but must stay clickable.
    if ((e.target as Element).closest?.('button')) return;
    swallow(getShell()?.window.startDragging());
  };

  const text = headerText(lang);
  const close = onClose ?? (() => swallow(getShell()?.window.close()));

  return (
    <header class="ozk-winheader" data-drag-region="" data-macos={mac ? 'true' : undefined} onMouseDown={onDown}>
      <span class="ozk-winheader-brand" data-drag-region="">
        Quarrow
      </span>
      {!mac && (
        <div class="ozk-winheader-controls">
          <button
            type="button"
            class="ozk-winheader-btn"
            title={text.minimize}
            aria-label={text.minimize}
            onClick={() => swallow(getShell()?.window.minimize())}
          >
            <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
              <path d="M1 5h8" stroke="currentColor" stroke-width="1.2" fill="none" />
            </svg>
          </button>
          <button
            type="button"
            class="ozk-winheader-btn"
            title={maximized ? text.restore : text.maximize}
            aria-label={maximized ? text.restore : text.maximize}
            onClick={() => swallow(getShell()?.window.toggleMaximize())}
          >
            {maximized ? (
              <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                <path d="M1.5 3.5h5v5h-5z M3.5 3.5v-2h5v5h-2" stroke="currentColor" stroke-width="1.1" fill="none" />
              </svg>
            ) : (
              <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                <rect x="1.5" y="1.5" width="7" height="7" stroke="currentColor" stroke-width="1.1" fill="none" />
              </svg>
            )}
          </button>
          <button
            type="button"
            class="ozk-winheader-btn ozk-winheader-close"
            title={text.close}
            aria-label={text.close}
            onClick={close}
          >
            <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
              <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" stroke-width="1.2" fill="none" />
            </svg>
          </button>
        </div>
      )}
    </header>
  );
}
