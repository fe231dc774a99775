// The confirmation before an entry goes to the Trash: what it is, where it
// lies, how much it holds, and how much emptying the Trash will give back,
// as the native side measured it just now (`trash_preview`); the button waits
// for that answer. Data that other names outside the entry still hold stays
// on disk, and the dialog says how much. Cancel has the focus, so Enter or
// Escape pressed out of habit moves nothing. An entry that a rule advises
// keeping shows the rule's reason, and the button stays disabled until the
// user ticks that they understand.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { fileCountText, formatSize, t } from '../i18n';
import { ruleText } from '../rules';
import { KEEP_SIGN } from '../renderer/signs';
import type { SizeBy } from '../sizes';
import { openModal } from '../modal';
import { movedSize, staysOnDisk } from './trash';
import type { TrashPreview, TrashTarget } from './trash';

/** The warning of a move that leaves data on disk, or null when it gives back all it takes. */
export function sharedWarning(target: Pick<TrashTarget, 'isDir'>, p: TrashPreview): string | null {
  const stays = staysOnDisk(p);
  if (stays <= 0) return null;
  const s = formatSize(stays);
  if (p.outsideNames <= 0) return t('trash.stays', { s });
  if (!target.isDir) return t('trash.sharedFile', { s });
  return p.outsideNames === 1
    ? t('trash.sharedOne', { s })
    : t('trash.shared', { n: p.outsideNames.toLocaleString(), s });
}

export interface TrashDialogProps {
  target: TrashTarget;
  /** what the move would change, measured now; null while the answer is awaited */
  preview: TrashPreview | null;
  sizeBy: SizeBy;
  /** the move was confirmed and its answer is awaited */
  busy: boolean;
  onConfirm(): void;
  onCancel(): void;
  /** takes the focus back once the dialog has closed (while it is open, everything else is inert) */
  returnFocus?: HTMLElement | null;
}

export function TrashDialog(props: TrashDialogProps): JSX.Element {
  const { target, busy } = props;
  const ref = useRef<HTMLDialogElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const [understood, setUnderstood] = useState(false);
  // The listener below is attached once; it reads the latest props here.
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const dlg = ref.current;
    if (!dlg) return undefined;
    openModal(dlg);
    cancelRef.current?.focus();
    // Escape is the dialog's cancel gesture; the page decides when it closes.
    const onCancel = (e: Event) => {
      e.preventDefault();
      if (!latest.current.busy) latest.current.onCancel();
    };
    dlg.addEventListener('cancel', onCancel);
    return () => {
      dlg.removeEventListener('cancel', onCancel);
      if (dlg.open) dlg.close();
      latest.current.returnFocus?.focus();
    };
  }, []);

  const keep = target.keep;
  const preview = props.preview;
  const canConfirm = !busy && preview !== null && (keep === null || understood);
  const size = preview
    ? formatSize(movedSize(preview, props.sizeBy)) + ' · ' + fileCountText(preview.files)
    : formatSize(target.size) + ' · ' + fileCountText(target.files);
  const frees = preview
    ? preview.cow
      ? t('trash.freesUpTo', { s: formatSize(preview.frees) })
      : formatSize(preview.frees)
    : t('trash.measuring');
  const warning = preview ? sharedWarning(target, preview) : null;
  return (
    <dialog id="dlg-trash" ref={ref} aria-labelledby="trash-title" aria-describedby="trash-entry">
      <h3 id="trash-title">{t('trash.title')}</h3>
      <dl id="trash-entry">
        <dt>{t('trash.name')}</dt>
        <dd class="trash-name">{target.name}</dd>
        <dt>{t('trash.path')}</dt>
        <dd class="trash-path">{target.path}</dd>
        <dt>{t('trash.size')}</dt>
        <dd class="trash-size">{size}</dd>
        <dt>{t('trash.frees')}</dt>
        <dd class="trash-frees">{frees}</dd>
      </dl>
      {warning !== null && (
        <p class="trash-shared" role="note">
          {warning}
        </p>
      )}
      {keep && (
        <div class="trash-keep">
          <p class="trash-keep-head">
            {/* A fixed drawing of ours, no text from the disk or the rules in it. */}
            <span class="trash-keep-sign" dangerouslySetInnerHTML={{ __html: KEEP_SIGN }} />
            {t('trash.keepHead')}
          </p>
          <p class="trash-keep-why">{ruleText(keep.reason) + ' · ' + ruleText(keep.action)}</p>
          <label class="trash-ack">
            <input
              type="checkbox"
              id="trash-ack"
              checked={understood}
              disabled={busy}
              onChange={(e) => setUnderstood((e.currentTarget as HTMLInputElement).checked)}
            />
            {t('trash.keepAck')}
          </label>
        </div>
      )}
      <p class="trash-note">{t('trash.note')}</p>
      <div class="dlg-actions">
        <button
          type="button"
          id="trash-cancel"
          class="btn-ghost"
          ref={cancelRef}
          disabled={busy}
          onClick={() => props.onCancel()}
        >
          {t('common.cancel')}
        </button>
        <button
          type="button"
          id="trash-confirm"
          class="btn-danger"
          disabled={!canConfirm}
          onClick={() => canConfirm && props.onConfirm()}
        >
          {t('trash.confirm')}
        </button>
      </div>
    </dialog>
  );
}
