// The sorted list beside the treemap: the entries of the current level,
// largest first, with size, share, file count and rule tint. Only the rows in
// view exist in the document (plus a few beyond each edge), placed in a
// spacer as tall as all rows together, so a folder of 50,000 entries scrolls
// like one of fifty.
//
// The list is a grid for assistive technology: every row carries its position
// in the whole list and a label with the entry's name and size, and the grid
// points at the selected row, so a screen reader follows the keyboard.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { fileCountText, formatSize, t } from '../i18n';
import { ruleText } from '../rules';
import { linkText } from '../renderer';
import type { DisplayItem } from '../renderer';
import { mountText, namesText } from '../renderer/tooltip';
import { changeOf, changeShade, changeText } from '../compare';
import { LockIcon, MountIcon } from './views';
import type { ScanController } from './controller';
import { OVERSCAN, ROW_HEIGHT, isMoveKey, revealScrollTop, shareOf, visibleRange } from './list';
import type { LevelList } from './list';
import { KeyMenuEcho } from './navigation';
import type { KeyAction, KeyHandler, Keymap } from './keymap';
import type { Navigator } from './navigation';
import { useStore } from './useStore';
import { readSwitch, writeSwitch } from './remembered';
import { useViewHeight } from './useStore';

/** Local storage key of the panel's shown or hidden state. */
export const LIST_STORAGE_KEY = 'quarrow_list';

/** Whether the panel was left open; shown unless the user closed it. */
export function readListShown(storage?: Pick<Storage, 'getItem'> | null): boolean {
  return readSwitch(LIST_STORAGE_KEY, 'hidden', storage);
}

export function writeListShown(shown: boolean, storage?: Pick<Storage, 'setItem'> | null): void {
  writeSwitch(LIST_STORAGE_KEY, shown, { on: 'shown', off: 'hidden' }, storage);
}

/**
 * The tint of an entry, as a class: advice to clean, advice to keep,
 * unreadable, or another file system. Advice the whole scan shares
 * (`untinted`, the renderer's sharedVerdict) is the legend's to state, as on
 * the treemap.
 */
export function tintClass(it: DisplayItem, untinted: object | null = null): string {
  if (it.isDir && it.mount !== undefined) return 'tint-mount';
  if (it.isDir && (it.denied || it.timedOut)) return 'tint-denied';
  if (it.rule && !it.agg && it.rule !== untinted) return it.rule.state === 'green' ? 'tint-green' : 'tint-red';
  return '';
}

/** Share as a screen reader and the bar show it: one decimal below 10 %, whole above. */
export function shareText(share: number): string {
  const p = share * 100;
  return p >= 10 || p === 0 ? String(Math.round(p)) : p.toFixed(1);
}

/**
 * What a row says beside the name, or null: where another file system is
 * mounted, why a folder could not be read, where the space of a file with
 * several names is counted.
 */
export function rowNote(it: DisplayItem): string | null {
  if (it.isDir && it.mount !== undefined) return mountText(it);
  if (it.isDir && it.denied) return t('reason.denied');
  if (it.isDir && it.timedOut) return t('reason.timedOut');
  if (!it.isDir && it.nlink !== undefined) return namesText(it);
  return null;
}

/** What a screen reader says for a row: kind, name, size and share, the files of a folder, the advice. */
export function rowLabel(it: DisplayItem, share: number): string {
  const p = shareText(share);
  if (it.link !== undefined) return t('list.rowLink', { n: it.name, p: linkText(it.link) });
  let label: string;
  if (it.isDir && it.mount !== undefined) label = t('list.rowMount', { n: it.name });
  else if (it.isDir) label = t('list.rowDir', { n: it.name, s: formatSize(it.size), p, f: fileCountText(it.files) });
  else label = t('list.row', { n: it.name, s: formatSize(it.size), p });
  const note = rowNote(it);
  if (note !== null) label += '. ' + note;
  if (it.rule && !it.agg) {
    label +=
      '. ' + (it.rule.state === 'green' ? t('legend.clean') : t('legend.keep')) + ': ' + ruleText(it.rule.reason);
  }
  return label;
}

/** The change of a row for a screen reader, after its label: ". Change: +2.2 GB, was 1.2 GB". */
export function changeLabel(it: DisplayItem): string {
  const d = changeOf(it);
  if (d === null) return '';
  if (it.isNew) return '. ' + t('cmp.new') + ', ' + changeText(d);
  return '. ' + t('list.col.change') + ': ' + changeText(d) + ', ' + t('list.col.was') + ' ' + formatSize(it.was ?? 0);
}

/** The Change and Was cells of a row while compared: empty for a file, whose change the history does not know. */
function ChangeCells({ it }: { it: DisplayItem }): JSX.Element {
  const d = changeOf(it);
  const kind = d === null ? '' : changeShade(it).kind;
  return (
    <>
      <div role="gridcell" class={'lp-change' + (kind ? ' ' + kind : '')}>
        {d === null ? '' : changeText(d)}
      </div>
      <div role="gridcell" class="lp-was">
        {d === null ? '' : it.isNew ? t('cmp.new') : formatSize(it.was ?? 0)}
      </div>
    </>
  );
}

export function FolderGlyph(): JSX.Element {
  return (
    <svg class="lp-glyph" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
      <path
        d="M1.5 4a1 1 0 0 1 1-1h3.6l1.5 1.6h5.9a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1z"
        fill="currentColor"
      />
    </svg>
  );
}

/** Two chain links: a link is neither a file nor a folder of its own. */
function LinkGlyph(): JSX.Element {
  return (
    <svg class="lp-glyph lp-link-glyph" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true">
      <path
        d="M6.6 9.4l2.8-2.8M7.3 4.6l1.2-1.2a2.6 2.6 0 0 1 3.7 3.7L11 8.3M8.7 11.4l-1.2 1.2a2.6 2.6 0 0 1-3.7-3.7L5 7.7"
        fill="none"
        stroke="currentColor"
        stroke-width="1.6"
        stroke-linecap="round"
      />
    </svg>
  );
}

export function ListIcon(): JSX.Element {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path d="M2 3.5h12M2 8h9M2 12.5h6" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
    </svg>
  );
}

export interface ListPanelProps {
  ctl: ScanController;
  level: LevelList;
  nav: Navigator;
  /** the window's keymap, where the list supplies its actions */
  keymap: Keymap;
  /** the context menu, when it was opened from this list */
  menu: JSX.Element | null;
  /** Opens the context menu of an entry at a point of the panel; focus returns to `from` on close. */
  openMenu(x: number, y: number, item: DisplayItem, from: HTMLElement | null): void;
  /** Scans the file system mounted at a folder the scan did not enter. */
  scanMount?(path: string): void;
}

export function ListPanel(props: ListPanelProps): JSX.Element {
  const { ctl, level, nav } = props;
  const [scrollTop, setScrollTop] = useState(0);
  const panelRef = useRef<HTMLElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const viewH = useViewHeight(scrollRef);
  const echo = useMemo(() => new KeyMenuEcho(), []);

  // The list shows its level's rows (rebuilt by the level only when the page,
  // the filter, the rules, the size shown or the language changed), the
  // level's figure, and the shared selection and hover: the same view-model
  // the map draws, so both follow one change.
  const [rows, node, nodeTotal, selectedId, hovered, shared, compare] = useStore(ctl.page, (p) => {
    const n = level.node();
    return [
      level.rows(),
      n,
      n ? ctl.sizeOfNode(n) : 0,
      p.selection.selectedId,
      p.selection.hoverId,
      p.model.sharedVerdict(),
      p.model.compare,
      p.view.lang,
    ] as const;
  });
  const compared = compare !== null;

  const total = node ? (nodeTotal > 0 ? nodeTotal : rows.reduce((a, r) => a + (r.elsewhere ? 0 : r.size), 0)) : 0;
  const selected = level.indexOf(selectedId);

  const scrollTo = (top: number) => {
    const el = scrollRef.current;
    if (!el) return;
    el.scrollTop = top;
    setScrollTop(el.scrollTop);
  };

  // A new level starts at its top; a selection made anywhere (keys, the map)
  // is scrolled into view. A refreshed page that only moves the selected row
  // (sizes change all through a scan) leaves the scroll where the user put it.
  useLayoutEffect(() => scrollTo(0), [node]);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el || selected < 0) return;
    const top = revealScrollTop(el.scrollTop, el.clientHeight, ROW_HEIGHT, selected);
    if (top !== el.scrollTop) scrollTo(top);
  }, [selectedId, node]);

  const { start, end } = visibleRange(scrollTop, viewH || ROW_HEIGHT * 20, ROW_HEIGHT, rows.length, OVERSCAN);
  const pageRows = Math.max(1, Math.floor((viewH || ROW_HEIGHT) / ROW_HEIGHT));

  const panelPoint = (clientX: number, clientY: number) => {
    const box = panelRef.current?.getBoundingClientRect();
    return box ? { x: Math.round(clientX - box.left), y: Math.round(clientY - box.top) } : { x: 0, y: 0 };
  };

  /** The menu of the selected row, beside its name: the context-menu key's counterpart of a right click. */
  const menuForSelected = (): boolean => {
    if (selected < 0) return false;
    const rowEl = document.getElementById('lp-row-' + selected);
    const box = rowEl?.getBoundingClientRect();
    const p = box ? panelPoint(box.left + 24, box.bottom) : { x: 24, y: 24 };
    props.openMenu(p.x, p.y, rows[selected], gridRef.current);
    return true;
  };

  // The list's actions in the keymap; each key press reads this render's rows and selection.
  const keys = useRef<Partial<Record<KeyAction, KeyHandler>>>({});
  keys.current = {
    move: (e) => {
      if (!isMoveKey(e.key)) return false;
      nav.moveInList(e.key, pageRows);
      return true;
    },
    activate: () => nav.activate(),
    up: () => {
      nav.up();
      // Always used, so that Backspace never reaches the webview.
      return true;
    },
    menu: () => {
      const used = menuForSelected();
      if (used) echo.keyed();
      return used;
    },
    trash: () => nav.trashSelected(gridRef.current),
  };
  useEffect(() => {
    const latest =
      (action: KeyAction): KeyHandler =>
      (e) =>
        keys.current[action]?.(e) ?? false;
    return props.keymap.register('list', {
      move: latest('move'),
      activate: latest('activate'),
      up: latest('up'),
      menu: latest('menu'),
      trash: latest('trash'),
    });
  }, []);

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    if (echo.swallow()) return;
    const rowEl = (e.target as Element | null)?.closest?.('.lp-row[data-index]') as HTMLElement | null;
    const i = rowEl ? Number(rowEl.dataset.index) : -1;
    if (!(i >= 0 && i < rows.length)) return;
    nav.selectRow(i);
    const p = panelPoint(e.clientX, e.clientY);
    props.openMenu(p.x, p.y, rows[i], gridRef.current);
  };

  const shown: JSX.Element[] = [];
  for (let i = start; i < end; i++) {
    const it = rows[i];
    const mount = it.isDir && it.mount !== undefined;
    const isLink = it.link !== undefined;
    // A file counted under another of its names is no part of this folder's figure.
    const share = it.elsewhere || mount ? 0 : shareOf(it.size, total);
    const tint = tintClass(it, shared);
    const cls =
      'lp-row' +
      (i === selected ? ' sel' : '') +
      (it.id === hovered ? ' hover' : '') +
      (tint ? ' ' + tint : '') +
      (it.gone ? ' gone' : '');
    const advice = it.rule && !it.agg ? ruleText(it.rule.reason) + ' · ' + ruleText(it.rule.action) : null;
    const note = rowNote(it);
    const title = [isLink ? linkText(it.link!) : null, note, advice].filter((x) => x !== null).join('\n') || undefined;
    const unreadable = it.isDir && !mount && (it.denied || it.timedOut);
    // A row with a note gives it the columns whose figures say least for it:
    // the share (and for another file system the size too, which it has none of).
    const noteCell = note !== null && (
      <div role="gridcell" class={'lp-notecell' + (mount ? ' wide' : '')} aria-colspan={mount ? 3 : 2} title={note}>
        <span class="lp-note">{note}</span>
        {mount && props.scanMount && (
          <button
            type="button"
            class="lp-act"
            tabIndex={-1}
            title={t('ctx.scanMount')}
            onClick={(e) => {
              e.stopPropagation();
              props.scanMount?.(it.path);
            }}
          >
            {t('list.scanMount')}
          </button>
        )}
      </div>
    );
    shown.push(
      <div
        key={it.id + '#' + i}
        id={'lp-row-' + i}
        class={cls}
        role="row"
        aria-rowindex={i + 2}
        aria-selected={i === selected ? 'true' : 'false'}
        aria-label={rowLabel(it, share) + (compared ? changeLabel(it) : '')}
        data-index={i}
        data-id={it.id}
        style={{ top: i * ROW_HEIGHT + 'px' }}
        onMouseEnter={() => ctl.selection.hover(it.id)}
        onClick={() => nav.selectRow(i)}
        onDblClick={() => {
          if (it.isDir && !it.gone) void nav.open(it.id);
        }}
      >
        <div role="gridcell" class="lp-name" title={title}>
          <span class="lp-tint" aria-hidden="true" />
          {mount ? (
            <MountIcon />
          ) : unreadable ? (
            <LockIcon />
          ) : isLink ? (
            <LinkGlyph />
          ) : it.isDir ? (
            <FolderGlyph />
          ) : null}
          <span class="lp-text">{it.name}</span>
          {isLink && <span class="lp-link">{linkText(it.link!)}</span>}
        </div>
        {compared && <ChangeCells it={it} />}
        {!mount && (
          <div role="gridcell" class="lp-size">
            {isLink ? '' : it.gone ? t('cmp.gone') : formatSize(it.size)}
          </div>
        )}
        {noteCell || (
          <>
            <div role="gridcell" class="lp-share">
              {!isLink && (
                <>
                  <span class="lp-bar" aria-hidden="true">
                    <span class="lp-fill" style={{ width: (share * 100).toFixed(2) + '%' }} />
                  </span>
                  <span class="lp-pct">{shareText(share)}%</span>
                </>
              )}
            </div>
            <div role="gridcell" class="lp-files">
              {(it.isDir && !it.gone) || it.agg ? it.files.toLocaleString() : ''}
            </div>
          </>
        )}
      </div>,
    );
  }

  const title = node ? node.name : '';
  return (
    <aside id="listpanel" ref={panelRef}>
      <div class="lp-head">
        <span class="lp-title" title={title}>
          {title}
        </span>
        <span class="lp-count">
          {rows.length === 1 ? t('list.countOne') : t('list.count', { n: rows.length.toLocaleString() })}
        </span>
      </div>
      <div
        id="list"
        ref={gridRef}
        role="grid"
        tabIndex={0}
        aria-label={t('list.label', { p: title })}
        aria-rowcount={rows.length + 1}
        aria-colcount={compared ? 6 : 4}
        class={compared ? 'compare' : undefined}
        aria-activedescendant={selected >= start && selected < end ? 'lp-row-' + selected : undefined}
        onContextMenu={onContextMenu}
      >
        <div role="rowgroup" class="lp-cols">
          <div role="row" aria-rowindex={1} class="lp-colrow">
            <div role="columnheader" class="lp-name">
              {t('list.col.name')}
            </div>
            {compared && (
              <>
                <div role="columnheader" class="lp-change" aria-sort="descending">
                  {t('list.col.change')}
                </div>
                <div role="columnheader" class="lp-was">
                  {t('list.col.was')}
                </div>
              </>
            )}
            <div role="columnheader" class="lp-size">
              {t('list.col.size')}
            </div>
            <div role="columnheader" class="lp-share">
              {t('list.col.share')}
            </div>
            <div role="columnheader" class="lp-files">
              {t('list.col.files')}
            </div>
          </div>
        </div>
        <div
          role="rowgroup"
          class="lp-scroll"
          ref={scrollRef}
          onScroll={(e) => setScrollTop((e.currentTarget as HTMLElement).scrollTop)}
          onMouseLeave={() => {
            if (hovered !== null && level.indexOf(hovered) >= 0) ctl.selection.hover(null);
          }}
        >
          <div class="lp-spacer" role="presentation" style={{ height: rows.length * ROW_HEIGHT + 'px' }}>
            {shown}
          </div>
        </div>
      </div>
      {rows.length === 0 && <div class="lp-empty">{t('list.empty')}</div>}
      {props.menu}
    </aside>
  );
}
