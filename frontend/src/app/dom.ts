// Small page services of the main window that live outside Preact: the toast
// stack (its entries come and go on their own timers) and the clipboard.

export const TOAST_MS = 3500;
/** Matches the fade of `.toast` in style.css, so an entry leaves after it has faded. */
const TOAST_FADE_MS = 200;

/** A button in a toast, such as Undo; pressing it takes the toast away. */
export interface ToastAction {
  label: string;
  run(): void;
}

/** A toast with a button stays longer: time to read the name and reach the button. */
export const ACTION_TOAST_MS = 10000;

export function showToast(
  kind: 'ok' | 'err',
  text: string,
  duration = TOAST_MS,
  doc: Document = document,
  action?: ToastAction,
): void {
  const host = doc.getElementById('toasts');
  if (!host) return;
  const el = doc.createElement('div');
  el.className = 'toast ' + kind;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const leave = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    el.classList.remove('show');
    setTimeout(() => el.remove(), TOAST_FADE_MS);
  };
  if (action) {
    const msg = doc.createElement('span');
    msg.className = 'toast-text';
    msg.textContent = text;
    const btn = doc.createElement('button');
    btn.type = 'button';
    btn.className = 'toast-action';
    btn.textContent = action.label;
    btn.addEventListener(
      'click',
      () => {
        leave();
        action.run();
      },
      { once: true },
    );
    el.classList.add('with-action');
    el.append(msg, btn);
  } else {
    el.textContent = text;
  }
  host.appendChild(el);
  // The class is added a frame later so the entry starts from its hidden style and fades in.
  const win = doc.defaultView;
  const raf = win?.requestAnimationFrame?.bind(win) ?? ((cb: () => void) => setTimeout(cb, 16));
  raf(() => el.classList.add('show'));
  timer = setTimeout(leave, duration);
}

/** Writes text to the clipboard; where the async clipboard is missing, through a scratch text area. */
export async function copyText(text: string, doc: Document = document): Promise<void> {
  const clip = doc.defaultView?.navigator?.clipboard;
  if (clip && typeof clip.writeText === 'function') {
    try {
      await clip.writeText(text);
      return;
    } catch {
      // Refused (no permission, page not focused): the old path may still work.
    }
  }
  copyWithTextArea(text, doc);
}

export function copyWithTextArea(text: string, doc: Document = document): void {
  const ta = doc.createElement('textarea');
  ta.value = text;
  ta.setAttribute('readonly', '');
  ta.style.position = 'fixed';
  ta.style.left = '-9999px';
  ta.style.top = '0';
  doc.body.appendChild(ta);
  try {
    ta.select();
    doc.execCommand('copy');
  } catch {
    // Copy failures are silent; the status line still reports the copy.
  } finally {
    ta.remove();
  }
}

/** The page's local storage, or null where the webview has none or refuses access to it. */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}
