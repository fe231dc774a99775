// The window's parts for "What grew?": the bar above the map while the scan
// on screen is compared with an earlier one, the legend of the change
// colours, the chooser of a base, the welcome screen's recent scans and the
// history's settings rows.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { formatSize, t } from '../i18n';
import { changeRgb, changeText, totalsChangeIn } from '../compare';
import type { ChangeKind, HistoryEntry } from '../compare';
import { rgbCss } from '../renderer/colors';
import { openModal } from '../modal';
import type { SizeBy } from '../sizes';
import type { ScanController } from './controller';
import { HISTORY_MAX_LIMIT, entryDate } from './compare';
import type { RecentScan } from './compare';
import { useStore } from './useStore';

/** Above the map while compared: what with, another base, and the way back. */
export function CompareBar({ ctl }: { ctl: ScanController }): JSX.Element | null {
  const [base, busy] = useStore(ctl.page, (p) => [p.compare.base, p.compare.busy, p.view.lang]);
  if (!base) return null;
  const what =
    'history' in base.from
      ? t('cmp.withScan', { d: entryDate(base.time), s: formatSize(ctl.sizeBy === 'disk' ? base.disk : base.bytes) })
      : t('cmp.withFile', { d: base.time > 0 ? entryDate(base.time) : '?' });
  return (
    <div id="compare-bar" role="status">
      <span id="compare-what">{what}</span>
      <button type="button" id="compare-change" disabled={busy} onClick={() => ctl.compare.openChooser()}>
        {t('cmp.otherBase')}
      </button>
      <button type="button" id="compare-leave" onClick={() => void ctl.compare.leave()}>
        {t('cmp.leave')}
      </button>
    </div>
  );
}

const LEGEND: readonly { kind: ChangeKind; key: string }[] = [
  { kind: 'grew', key: 'cmp.grew' },
  { kind: 'shrank', key: 'cmp.shrank' },
  { kind: 'new', key: 'cmp.new' },
  { kind: 'same', key: 'cmp.same' },
];

/** The change colours as the map paints them, in the theme shown; deeper means more. */
export function CompareLegend({ dark }: { dark: boolean }): JSX.Element {
  const theme = dark ? 'dark' : 'light';
  return (
    <span id="st-legend" class="compare" title={t('cmp.legendTitle')}>
      {LEGEND.map((l, i) => (
        <span key={l.kind} class="lg-item" data-kind={l.kind}>
          {i > 0 && ' · '}
          <span class="lg" style={{ background: rgbCss(changeRgb(l.kind, 3, theme)) }} />
          {t(l.key)}
        </span>
      ))}
      <span class="lg-scale" aria-hidden="true">
        {[1, 2, 3, 4].map((level) => (
          <span key={level} class="lg lg-step" style={{ background: rgbCss(changeRgb('grew', level, theme)) }} />
        ))}
      </span>
      <span class="lg-text">{t('cmp.legendMore')}</span>
    </span>
  );
}

/** The earlier scans of the folder on screen, a saved scan from a file, or a path typed. */
export function CompareChooser({ ctl }: { ctl: ScanController }): JSX.Element | null {
  const [open, entries, own, busy, base] = useStore(ctl.page, (p) => [
    p.compare.chooserOpen,
    p.compare.entries,
    p.compare.ownEntry,
    p.compare.busy,
    p.compare.base,
    p.view.lang,
  ]);
  const ref = useRef<HTMLDialogElement>(null);
  const [path, setPath] = useState('');
  useLayoutEffect(() => {
    const dlg = ref.current;
    if (open && dlg && !dlg.open) openModal(dlg);
  }, [open]);
  if (!open) return null;
  const by = ctl.sizeBy;
  const root = ctl.store.get(ctl.store.rootIdx);
  const now = root ? (by === 'disk' ? root.disk : root.size) : 0;
  const shownId = base && 'history' in base.from ? base.from.history : null;
  const earlier = entries.filter((e) => ctl.page.session.origin !== null || own === null || e.id < own);
  const close = () => ctl.compare.closeChooser();
  return (
    <dialog id="dlg-compare" ref={ref} onClose={close}>
      <h3>{t('cmp.chooseTitle', { p: root?.name ?? '' })}</h3>
      {earlier.length === 0 ? (
        <p class="cmp-none">{t('cmp.noEarlier')}</p>
      ) : (
        <ul id="cmp-entries">
          {earlier.map((e) => (
            <li key={e.id}>
              <button
                type="button"
                class={'cmp-entry' + (e.id === shownId ? ' on' : '')}
                data-id={e.id}
                disabled={busy}
                onClick={() => void ctl.compare.setBase({ history: e.id })}
              >
                <span class="cmp-date">{entryDate(e.time)}</span>
                <span class="cmp-size">{formatSize(by === 'disk' ? e.disk : e.bytes)}</span>
                <span class="cmp-since">
                  {t('cmp.sinceThen', { c: changeText(now - (by === 'disk' ? e.disk : e.bytes)) })}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="cmp-file">
        <button
          type="button"
          id="cmp-file-dialog"
          disabled={busy}
          onClick={() =>
            void ctl.compare.chooseFile({
              title: t('cmp.fileTitle'),
              accept: t('cmp.fileAccept'),
              filter: t('scanFile.filter'),
            })
          }
        >
          {t('cmp.fromFile')}
        </button>
        <form
          class="cmp-path"
          onSubmit={(e) => {
            e.preventDefault();
            const p = path.trim();
            if (p) void ctl.compare.setBase({ file: p });
          }}
        >
          <input
            id="cmp-path"
            value={path}
            placeholder={t('cmp.pathPlaceholder')}
            spellcheck={false}
            autocomplete="off"
            onInput={(e) => setPath((e.currentTarget as HTMLInputElement).value)}
          />
          <button type="submit" disabled={busy || path.trim() === ''}>
            {t('cmp.usePath')}
          </button>
        </form>
      </div>
      <div class="dlg-actions">
        <button type="button" class="btn-ghost" onClick={close}>
          {t('common.cancel')}
        </button>
      </div>
    </dialog>
  );
}

/** The welcome screen's recent scans: a click scans the folder again; Compare also compares the new scan with it. */
export function RecentScans(props: {
  recent: readonly RecentScan[];
  by: SizeBy;
  onScan: (root: string) => void;
  onCompare: (root: string) => void;
}): JSX.Element | null {
  if (props.recent.length === 0) return null;
  return (
    <section id="recent-scans" aria-labelledby="recent-title">
      <h3 id="recent-title">{t('cmp.recent')}</h3>
      <ul>
        {props.recent.map((r) => (
          <li key={r.root} class="recent" data-root={r.root}>
            <button type="button" class="recent-scan" title={t('cmp.rescanTitle')} onClick={() => props.onScan(r.root)}>
              <span class="recent-root">{r.root}</span>
              <span class="recent-date">{shortDateTime(r.entry)}</span>
              <span class="recent-size">{formatSize(props.by === 'disk' ? r.entry.disk : r.entry.bytes)}</span>
              <span class="recent-change">
                {r.change === null
                  ? t('cmp.firstScan')
                  : t('cmp.sinceBefore', { c: changeText(totalsChangeIn(r.change, props.by)) })}
              </span>
            </button>
            <button
              type="button"
              class="recent-compare"
              title={t('cmp.rescanCompareTitle')}
              onClick={() => props.onCompare(r.root)}
            >
              {t('cmp.rescanCompare')}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function shortDateTime(e: HistoryEntry): string {
  return entryDate(e.time);
}

/** The settings' rows of the scan history: keep it, how many per folder, forget it. */
export function HistorySettings({ ctl }: { ctl: ScanController }): JSX.Element {
  const [keep, max, stored, available] = useStore(ctl.page, (p) => [
    p.view.historyKeep,
    p.view.historyMax,
    p.compare.stored,
    p.compare.available,
    p.view.lang,
  ]);
  return (
    <>
      <div class="ozk-row ozk-setrow">
        <label class="ozk-label" for="set-history">
          {t('set.history')}
        </label>
        <div class="ozk-control">
          <input
            type="checkbox"
            role="switch"
            id="set-history"
            class="ozk-switch"
            checked={keep}
            onChange={(e) => ctl.compare.setKeep((e.currentTarget as HTMLInputElement).checked)}
          />
        </div>
        <p class="ozk-row-hint">{available ? t('set.historyHint') : t('set.historyOff')}</p>
      </div>
      <div class="ozk-row ozk-setrow">
        <label class="ozk-label" for="set-history-max">
          {t('set.historyMax')}
        </label>
        <div class="ozk-control">
          <input
            type="number"
            id="set-history-max"
            class="ozk-number"
            min={1}
            max={HISTORY_MAX_LIMIT}
            step={1}
            value={max}
            disabled={!keep}
            onChange={(e) => {
              const el = e.currentTarget as HTMLInputElement;
              ctl.compare.setMax(Number(el.value));
              el.value = String(ctl.page.view.historyMax);
            }}
          />
        </div>
      </div>
      <div class="ozk-row ozk-setrow">
        <label class="ozk-label" for="set-history-forget">
          {t('set.historyForget')}
        </label>
        <div class="ozk-control">
          <button
            type="button"
            id="set-history-forget"
            class="ozk-btn"
            disabled={stored === 0}
            onClick={() => void ctl.compare.forget()}
          >
            {t('set.historyForgetBtn')}
          </button>
        </div>
        <p class="ozk-row-hint" id="set-history-count">
          {stored === null ? '' : t('set.historyCount', { n: stored.toLocaleString() })}
        </p>
      </div>
    </>
  );
}

/** A clock with an arrow going back: the earlier scans. */
function HistoryIcon(): JSX.Element {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path
        d="M2.5 8a5.5 5.5 0 1 0 1.6-3.9M2.5 2.5v2.6h2.6M8 5v3.2l2.2 1.4"
        fill="none"
        stroke="currentColor"
        stroke-width="1.6"
        stroke-linecap="round"
        stroke-linejoin="round"
      />
    </svg>
  );
}

/** "Compare with previous" in the toolbar: one click; a second button chooses another base. */
export function CompareButtons({ ctl }: { ctl: ScanController }): JSX.Element {
  useStore(ctl.page, (p) => [
    p.session.scanning,
    p.session.curEpoch,
    p.compare.busy,
    p.compare.base,
    p.compare.entries,
    p.compare.ownEntry,
    p.view.lang,
  ]);
  const can = ctl.compare.canCompare();
  const prev = can ? ctl.compare.previous() : null;
  const title = prev
    ? t('cmp.previousTitle', { d: entryDate(prev.time) })
    : can
      ? t('cmp.noPrevious')
      : t('cmp.needScan');
  return (
    <>
      <button
        type="button"
        id="btn-compare"
        title={title}
        disabled={!prev}
        aria-pressed={ctl.page.compare.base !== null ? 'true' : 'false'}
        onClick={() => void ctl.compare.compareWithPrevious()}
      >
        {t('cmp.previous')}
      </button>
      <button
        type="button"
        id="btn-compare-with"
        title={t('cmp.chooseBtnTitle')}
        aria-label={t('cmp.chooseBtnTitle')}
        disabled={!can}
        onClick={() => ctl.compare.openChooser()}
      >
        <HistoryIcon />
      </button>
    </>
  );
}
