import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import type { JSX } from 'preact';
import type { UpdateSnapshot } from './controller';
import { fillText, updateDialogTexts } from './texts';
import { openModal } from '../modal';

export interface UpdateDialogProps {
  snapshot: UpdateSnapshot;
  lang: string;
  onAccept: () => void;
  onDismiss: () => void;
  onRetry: () => void;
  onInstall: () => void;
}

/** The update flow's modal dialog; renders nothing while the phase is idle. */
export function UpdateDialog(props: UpdateDialogProps): JSX.Element | null {
  const { snapshot, lang } = props;
  const phase = snapshot.phase;
  const shown = phase !== 'idle';
  const ref = useRef<HTMLDialogElement>(null);
  // The listeners below are attached once; they read the latest props here.
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!shown || !el) return;
    openModal(el);
    return () => {
      if (el.open) el.close();
    };
  }, [shown]);

  useEffect(() => {
    const el = ref.current;
    if (!shown || !el) return;
    const onCancel = (e: Event) => {
      // Escape never closes the dialog by itself: the controller decides.
      e.preventDefault();
      const p = latest.current.snapshot.phase;
      if (p === 'offered' || p === 'error') latest.current.onDismiss();
    };
    const onClose = () => {
      // Engines may close a modal dialog on a repeated Escape even though its
      // cancel event was prevented; while the flow is still on, show it again.
      if (latest.current.snapshot.phase !== 'idle') openModal(el);
    };
    el.addEventListener('cancel', onCancel);
    el.addEventListener('close', onClose);
    return () => {
      el.removeEventListener('cancel', onCancel);
      el.removeEventListener('close', onClose);
    };
  }, [shown]);

  if (!shown) return null;
  const tx = updateDialogTexts(lang);
  const percent = snapshot.percent;

  let status: string | null = null;
  if (phase === 'downloading') status = fillText(tx.downloading, { p: percent });
  else if (phase === 'ready') status = tx.ready;
  else if (phase === 'error') status = tx.error;

  return (
    <dialog ref={ref} class="ozk-dialog ozk-update">
      <h3 class="ozk-dialog-title">{fillText(tx.title, { v: snapshot.version ?? '' })}</h3>
      {phase === 'offered' && snapshot.notes !== '' && (
        <div class="ozk-dialog-body">
          <p class="ozk-update-notes">{snapshot.notes}</p>
        </div>
      )}
      {(phase === 'downloading' || phase === 'ready') && (
        <div class="ozk-update-progress" aria-hidden="true">
          <div class="ozk-update-bar" style={{ width: `${percent}%` }} />
        </div>
      )}
      {status !== null && (
        <p class={phase === 'error' ? 'ozk-update-status is-error' : 'ozk-update-status'} aria-live="polite">
          {status}
        </p>
      )}
      {phase !== 'downloading' && (
        <div class="ozk-dialog-actions">
          {phase === 'offered' && [
            <button key="later" type="button" class="ozk-btn ozk-btn-ghost" onClick={() => props.onDismiss()}>
              {tx.later}
            </button>,
            <button key="now" type="button" class="ozk-btn ozk-btn-primary" onClick={() => props.onAccept()}>
              {tx.installNow}
            </button>,
          ]}
          {phase === 'error' && [
            <button key="later" type="button" class="ozk-btn ozk-btn-ghost" onClick={() => props.onDismiss()}>
              {tx.later}
            </button>,
            <button key="retry" type="button" class="ozk-btn ozk-btn-primary" onClick={() => props.onRetry()}>
              {tx.retry}
            </button>,
          ]}
          {phase === 'ready' && (
            <button type="button" class="ozk-btn ozk-btn-primary" onClick={() => props.onInstall()}>
              {tx.install}
            </button>
          )}
        </div>
      )}
    </dialog>
  );
}
