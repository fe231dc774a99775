/**
 * Shows a <dialog> as a modal; an engine without modal dialogs (or one that
 * refuses, e.g. for a dialog not yet in the document) still shows it, as a
 * plain open dialog.
 */
export function openModal(el: HTMLDialogElement): void {
  if (el.open || !el.isConnected) return;
  if (typeof el.showModal === 'function') {
    try {
      el.showModal();
      return;
    } catch {
      /* fall through */
    }
  }
  el.setAttribute('open', '');
}
