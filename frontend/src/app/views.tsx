// The stateless pieces of the main window. Each takes what it shows and what
// its controls do; App owns the state and the controller.

import { useLayoutEffect, useRef } from 'preact/hooks';
import type { JSX } from 'preact';
import { formatSize, t } from '../i18n';
import type { Crumb } from '../expansion';
import type { SizeBy } from '../sizes';
import type { DriveInfo } from './drives';
import { volumeText } from './volumes';
import { openModal } from '../modal';
import { ruleText } from '../rules';
import type { RuleVerdict } from '../rules';
import type { ScanUiState, StatusLine, UnreadableList } from './pageStore';

export function Breadcrumb({
  crumbs,
  onPick,
  sizeOf,
}: {
  crumbs: Crumb[];
  onPick: (c: Crumb) => void;
  /** a folder's size as shown, for the crumb's title; null when the page has no figure for it */
  sizeOf?: (id: string) => number | null;
}): JSX.Element {
  const out: JSX.Element[] = [];
  crumbs.forEach((c, i) => {
    const size = sizeOf?.(c.id) ?? null;
    out.push(
      <span
        key={'c' + i}
        class={'crumb' + (c.isLast ? ' current' : '') + (c.isViewRoot ? ' view-root' : '')}
        data-id={c.id}
        title={size === null ? undefined : c.name + ' · ' + formatSize(size)}
        onClick={() => onPick(c)}
      >
        {c.name}
      </span>,
    );
    if (!c.isLast) {
      out.push(
        <span key={'s' + i} class="crumb-sep">
          ›
        </span>,
      );
    }
  });
  return <div id="breadcrumb">{out}</div>;
}

export function DriveButton({ d, onPick }: { d: DriveInfo; onPick: (root: string) => void }): JSX.Element {
  return (
    <button type="button" class="drive" data-root={d.root} onClick={() => onPick(d.root)}>
      <div class="dl">{d.letter}</div>
      <div class="dk">{volumeText(d.kind)}</div>
      <div class="dn">{volumeText(d.label)}</div>
      <div class="ds">{t('drive.capacity', { t: formatSize(d.total), f: formatSize(d.free) })}</div>
    </button>
  );
}

/** The home folder's card: no volume figures, and a size only when a scan measured it. */
export interface HomeCard {
  path: string;
  size: number | null;
}

export function HomeButton({ home, onPick }: { home: HomeCard; onPick: (root: string) => void }): JSX.Element {
  return (
    <button type="button" class="drive home" data-root={home.path} onClick={() => onPick(home.path)}>
      <div class="dl">~</div>
      <div class="dk">{t('drive.home')}</div>
      <div class="dn">{home.path}</div>
      <div class="ds">{home.size !== null ? t('drive.homeSize', { s: formatSize(home.size) }) : ''}</div>
    </button>
  );
}

/** The cards of the welcome list and the drive dialog: the home folder first, then the volumes. */
function PlaceButtons(props: { home?: HomeCard | null; drives: DriveInfo[]; onPick: (root: string) => void }) {
  return (
    <>
      {props.home && <HomeButton home={props.home} onPick={props.onPick} />}
      {props.drives.map((d, i) => (
        <DriveButton key={d.root + '#' + i} d={d} onPick={props.onPick} />
      ))}
    </>
  );
}

export function Welcome(props: {
  home?: HomeCard | null;
  drives: DriveInfo[];
  onPick: (root: string) => void;
  onBackdrop: () => void;
  /** the recent scans, below the places */
  recent?: JSX.Element | null;
}): JSX.Element {
  return (
    <div
      id="welcome"
      onClick={(e) => {
        if (e.target === e.currentTarget) props.onBackdrop();
      }}
    >
      <h2 id="welcome-title">{t('welcome.title')}</h2>
      <div id="drives">
        <PlaceButtons home={props.home} drives={props.drives} onPick={props.onPick} />
      </div>
      <p class="hint" id="welcome-hint">
        {t('welcome.hint')}
      </p>
      {props.recent}
    </div>
  );
}

export function DriveDialog(props: {
  home?: HomeCard | null;
  drives: DriveInfo[];
  onPick: (root: string) => void;
  onClose: () => void;
}): JSX.Element {
  const ref = useRef<HTMLDialogElement>(null);
  useLayoutEffect(() => {
    const dlg = ref.current;
    if (dlg) openModal(dlg);
  }, []);
  return (
    <dialog id="dlg-scan" ref={ref} onClose={props.onClose}>
      <h3>{t('welcome.title')}</h3>
      <div id="dlg-scan-drives">
        <PlaceButtons home={props.home} drives={props.drives} onPick={props.onPick} />
      </div>
      <p id="dlg-scan-hint">{t('welcome.hint')}</p>
      <div class="dlg-actions">
        <button type="button" class="btn-ghost" onClick={props.onClose}>
          {t('common.cancel')}
        </button>
      </div>
    </dialog>
  );
}

/**
 * The question a folder handed over by another launch asks while a scan is
 * on screen: scan it instead, or keep what is there. The Scan button takes
 * the focus: the window was just brought up for this question.
 */
export function HandOverBar(props: {
  path: string;
  shown: string;
  /** the path is a saved scan, to be opened */
  openScan?: boolean;
  onAnswer: (scan: boolean) => void;
}): JSX.Element {
  const scanRef = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => scanRef.current?.focus(), [props.path]);
  return (
    <div
      id="handover"
      role="alertdialog"
      aria-labelledby="handover-text"
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        // Escape keeps the scan on screen, and does nothing else.
        e.stopPropagation();
        props.onAnswer(false);
      }}
    >
      <span id="handover-text">
        {t(props.openScan ? 'handover.askOpen' : 'handover.ask', { n: props.path, o: props.shown })}
      </span>
      <button type="button" id="handover-scan" class="primary" ref={scanRef} onClick={() => props.onAnswer(true)}>
        {t(props.openScan ? 'handover.open' : 'handover.scan')}
      </button>
      <button type="button" id="handover-keep" onClick={() => props.onAnswer(false)}>
        {t('handover.keep')}
      </button>
    </div>
  );
}

export interface MenuTile {
  item: { id: string; name: string; path: string; isDir: boolean; size: number; mount?: string };
}

export type MenuAction = 'open' | 'copy-path' | 'copy-name' | 'rescan' | 'scan-mount' | 'trash';

/** Keeps a menu of size mw × mh opened at (x, y) 4 px inside a canvas of cw × ch. */
export function placeMenu(
  x: number,
  y: number,
  mw: number,
  mh: number,
  cw: number,
  ch: number,
): { left: number; top: number } {
  // Never above or left of the canvas either, for a canvas smaller than the menu.
  return { left: Math.max(0, Math.min(x, cw - mw - 4)), top: Math.max(0, Math.min(y, ch - mh - 4)) };
}

export function ContextMenu(props: {
  x: number;
  y: number;
  tile: MenuTile;
  /** the element the menu must stay inside: the canvas, or the list panel */
  canvas: () => HTMLElement | null;
  onAction: (act: MenuAction) => void;
  /** opened from the keyboard: the first item takes the focus, and the keys move through the items */
  keyboard?: boolean;
  /** Escape in the menu */
  onClose?: () => void;
  /** offer "Move to Trash…" (a real entry of a finished scan, in the shell) */
  canTrash?: boolean;
  /** an opened scan: why what needs the real files is shown but not offered */
  noDisk?: string | null;
}): JSX.Element {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const c = props.canvas();
    if (!el || !c) return;
    const p = placeMenu(props.x, props.y, el.offsetWidth, el.offsetHeight, c.clientWidth, c.clientHeight);
    el.style.left = p.left + 'px';
    el.style.top = p.top + 'px';
  }, [props.x, props.y, props.tile]);
  useLayoutEffect(() => {
    if (props.keyboard) ref.current?.querySelector<HTMLElement>('.mi[data-act]')?.focus();
  }, [props.tile]);
  const it = props.tile.item;
  const onKeyDown = (e: KeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('.mi[data-act]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    let to = -1;
    if (e.key === 'ArrowDown') to = (at + 1) % items.length;
    else if (e.key === 'ArrowUp') to = (at - 1 + items.length) % items.length;
    else if (e.key === 'Home') to = 0;
    else if (e.key === 'End') to = items.length - 1;
    else if ((e.key === 'Enter' || e.key === ' ') && at >= 0) items[at].click();
    else if (e.key === 'Escape' || e.key === 'Tab') props.onClose?.();
    else return;
    if (to >= 0) items[to]?.focus();
    // Enter and Escape are the menu's own: the window's handlers must not act on them too.
    e.preventDefault();
    e.stopPropagation();
  };
  const item = (act: MenuAction, key: string, cls = 'mi') => (
    <div class={cls} role="menuitem" tabIndex={-1} data-act={act} onClick={() => props.onAction(act)}>
      {t(key)}
    </div>
  );
  // An opened scan: what needs the real files is shown, not offered, with the reason on hover.
  const off = props.noDisk;
  const unavailable = (key: string) => (
    <div class="mi disabled" role="menuitem" aria-disabled="true" title={off ?? ''}>
      {t(key)}
    </div>
  );
  return (
    <div
      id="ctxmenu"
      ref={ref}
      role="menu"
      aria-label={it.name}
      style={{ position: 'absolute', left: props.x + 'px', top: props.y + 'px' }}
      onKeyDown={onKeyDown}
    >
      {off ? unavailable('ctx.open') : item('open', 'ctx.open')}
      {item('copy-path', 'ctx.copyPath')}
      {item('copy-name', 'ctx.copyName')}
      {it.isDir && it.mount === undefined && (off ? unavailable('ctx.rescan') : item('rescan', 'ctx.rescan'))}
      {it.isDir && it.mount !== undefined && !off && item('scan-mount', 'ctx.scanMount')}
      {(props.canTrash || off) && <div class="mi-sep" role="separator" />}
      {off ? unavailable('ctx.trash') : props.canTrash && item('trash', 'ctx.trash', 'mi danger')}
      <div class="mi-sep" role="separator" />
      {/* Preact sets text, never markup, so the name is escaped by construction. */}
      <div class="mi disabled" aria-disabled="true">
        {it.mount !== undefined ? it.name : it.name + ' · ' + formatSize(it.size)}
      </div>
    </div>
  );
}

export function StatusBar(props: {
  s: ScanUiState;
  /** the status line, its figures as fresh as the page has them */
  status: StatusLine;
  selected: { name: string; size: number } | null;
  onOpenSelected: () => void;
  /** what was moved to the Trash during the scan on screen, in the size shown; null when nothing was */
  moved?: number | null;
  sizeBy: SizeBy;
  /** lists the folders that could not be read */
  onUnreadable?: () => void;
  /** advice the whole scan shares (the renderer's sharedVerdict): the legend states it instead of the swatches */
  shared?: RuleVerdict | null;
  /** a legend of its own in place of the advice's (the change colours while compared) */
  legend?: JSX.Element;
}): JSX.Element {
  const s = props.s;
  const moved = props.moved ?? null;
  const shared = props.shared ?? null;
  const ended = !s.scanning && s.curEpoch !== 0;
  const movedText = moved === null ? '' : t('trash.movedSince', { s: formatSize(moved) });
  const mountsText = s.mounts === 1 ? t('status.mountsOne') : t('status.mounts', { n: s.mounts.toLocaleString() });
  const unreadableText =
    s.unreadable === 1 ? t('status.unreadableOne') : t('status.unreadable', { n: s.unreadable.toLocaleString() });
  return (
    <div id="status">
      <span id="st-stats">{t(props.status.key, props.status.params)}</span>
      {ended && s.unreadable > 0 && (
        <button type="button" id="st-unreadable" title={t('unreadable.open')} onClick={props.onUnreadable}>
          <LockIcon />
          {unreadableText}
        </button>
      )}
      {ended && s.mounts > 0 && (
        <span id="st-mounts" title={t('status.mountsTitle')}>
          {mountsText}
        </span>
      )}
      {moved !== null && (
        <span id="st-freed" title={movedText + ' — ' + t('trash.movedSinceTitle')}>
          {movedText}
        </span>
      )}
      <div id="pbar" class={s.progressDone ? 'done' : undefined}>
        <div id="pbar-fill" style={{ width: s.pct + '%' }}>
          <span class="pbar-label" aria-hidden="true">
            {s.progressText}
          </span>
        </div>
        <span id="pbar-text">{s.progressText}</span>
      </div>
      {props.selected && (
        <button type="button" id="st-sel" title={t('sel.openInExplorer') + ' (Enter)'} onClick={props.onOpenSelected}>
          {t('sel.selected', { n: props.selected.name, s: formatSize(props.selected.size) })}
        </button>
      )}
      <span id="st-sizes" title={t('sizes.statusTitle')}>
        {props.sizeBy === 'disk' ? t('sizes.statusDisk') : t('sizes.statusBytes')}
      </span>
      {props.legend ? (
        props.legend
      ) : shared ? (
        <span id="st-legend" class="shared" title={t('legend.everything', sharedParams(shared))}>
          <span class={'lg ' + (shared.state === 'green' ? 'lg-green' : 'lg-red')} />
          <span class="lg-text">{t('legend.everything', sharedParams(shared))}</span>
        </span>
      ) : (
        <span id="st-legend">
          <span class="lg lg-green" />
          {t('legend.clean')}
          {' · '}
          <span class="lg lg-red" />
          {t('legend.keep')}
          {' · '}
          <span class="lg lg-denied" />
          {t('legend.denied')}
        </span>
      )}
    </div>
  );
}

function sharedParams(v: RuleVerdict): { r: string; a: string } {
  return { r: ruleText(v.reason), a: ruleText(v.action) };
}

/** A padlock: a folder that could not be read. */
export function LockIcon(): JSX.Element {
  return (
    <svg class="lock" viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
      <path d="M5 7V5a3 3 0 0 1 6 0v2" fill="none" stroke="currentColor" stroke-width="1.6" />
      <rect x="3" y="7" width="10" height="7.5" rx="1.5" fill="currentColor" />
    </svg>
  );
}

/** A disk drive: where another file system is mounted. */
export function MountIcon(): JSX.Element {
  return (
    <svg class="mount" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
      <rect x="1.5" y="4" width="13" height="8" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.4" />
      <circle cx="11.5" cy="8" r="1.1" fill="currentColor" />
      <path d="M4 8h4" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" />
    </svg>
  );
}

/**
 * The folders the scan could not read, each a button that shows it in the
 * map and the list; the native side names the first thousand.
 */
export function UnreadableDialog(props: {
  list: UnreadableList | null;
  onPick: (path: string) => void;
  onClose: () => void;
}): JSX.Element {
  const ref = useRef<HTMLDialogElement>(null);
  useLayoutEffect(() => {
    const dlg = ref.current;
    if (dlg) openModal(dlg);
    dlg?.querySelector<HTMLElement>('.ur-item, .dlg-actions button')?.focus();
  }, [props.list === null]);
  const list = props.list;
  const more = list ? list.total - list.items.length : 0;
  return (
    <dialog id="dlg-unreadable" ref={ref} onClose={props.onClose} aria-labelledby="ur-title">
      <h3 id="ur-title">{t('unreadable.title')}</h3>
      {list === null ? (
        <p class="ur-note">{t('unreadable.loading')}</p>
      ) : (
        <ul id="ur-list">
          {list.items.map((it) => (
            <li key={it.idx}>
              <button type="button" class="ur-item" data-idx={it.idx} onClick={() => props.onPick(it.path)}>
                <LockIcon />
                <span class="ur-path">{it.path}</span>
                <span class="ur-why">{it.reason === 'timed_out' ? t('reason.timedOut') : t('reason.denied')}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {more > 0 && <p class="ur-note">{t('unreadable.more', { n: more.toLocaleString() })}</p>}
      <div class="dlg-actions">
        <button type="button" class="btn-ghost" onClick={props.onClose}>
          {t('unreadable.close')}
        </button>
      </div>
    </dialog>
  );
}

export function RingIcon(): JSX.Element {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <circle cx="8" cy="8" r="5.5" fill="none" stroke="currentColor" stroke-width="2.2" />
    </svg>
  );
}

export function UnscannedIcon(): JSX.Element {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect
        x="2"
        y="2"
        width="12"
        height="12"
        rx="1.5"
        fill="none"
        stroke="currentColor"
        stroke-width="1.3"
        stroke-dasharray="2.2 1.6"
      />
      {/* The question mark drawn, not typed: no font decides how it looks. */}
      <path
        d="M6.2 6.4a1.85 1.85 0 1 1 2.7 1.65c-.55.3-.9.7-.9 1.3v.3"
        fill="none"
        stroke="currentColor"
        stroke-width="1.4"
        stroke-linecap="round"
      />
      <circle cx="8" cy="11.6" r="0.85" fill="currentColor" />
    </svg>
  );
}

export function GearIcon(): JSX.Element {
  // Filled, with six broad teeth: at 14 px an outlined gear blurs into a ring.
  return (
    <svg viewBox="0 0 16 16" width="15" height="15" aria-hidden="true">
      <path
        d="M5.84 3.16L6.11 .95h3.78l.27 2.21a5.3 5.3 0 0 1 .96.55l2.04-.87 1.89 3.27-1.78 1.34a5.3 5.3 0 0 1 0 1.1l1.78 1.34-1.89 3.27-2.04-.87a5.3 5.3 0 0 1-.96.55l-.27 2.21H6.11l-.27-2.21a5.3 5.3 0 0 1-.96-.55l-2.04.87L.95 9.89l1.78-1.34a5.3 5.3 0 0 1 0-1.1L.95 6.11l1.89-3.27 2.04.87a5.3 5.3 0 0 1 .96-.55zM8 5.6a2.4 2.4 0 1 0 0 4.8 2.4 2.4 0 1 0 0-4.8z"
        fill="currentColor"
        fill-rule="evenodd"
      />
    </svg>
  );
}
