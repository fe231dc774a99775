// The find panel beside the map: a name pattern, the progress of the find
// and its results, largest first. Like the sorted list, only the rows in
// view exist in the document, so ten thousand results scroll like ten.
//
// The results are a listbox for assistive technology: the active result is
// pointed at by the list, and every row says what it is, its size and where.
// Clicking a result (or Enter on the active one) shows its folder with the
// result selected; its context menu is the entry menu of the map and list.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { formatSize, t } from '../i18n';
import type { SizeBy } from '../sizes';
import type { DisplayItem } from '../renderer/layout';
import type { ScanController } from './controller';
import type { Finder, FindResult, FindState } from './find';
import { resultEntry } from './find';
import { OVERSCAN, isMoveKey, moveIndex, revealScrollTop, visibleRange } from './list';
import type { KeyAction, KeyHandler, Keymap } from './keymap';
import { KeyMenuEcho } from './navigation';
import { CloseIcon } from './icons';
import { FolderGlyph } from './ListPanel';
import { useStore } from './useStore';
import { useViewHeight } from './useStore';

/** Height of one result (name and size above, path below); the rows in view are computed from it. */
export const FIND_ROW_HEIGHT = 38;

/** The progress line: what the find has done so far, or how it ended. */
export function findLine(st: Pick<FindState, 'status' | 'found' | 'capped' | 'results'>, canFind: boolean): string {
  const n = st.found.toLocaleString();
  switch (st.status) {
    case 'running':
      return t('find.running', { n });
    case 'stopped':
      return t('find.stopped', { n });
    case 'failed':
      return t('find.failed');
    case 'done':
      if (st.found === 0) return t('find.none');
      return st.capped ? t('find.capped', { k: st.results.length.toLocaleString(), n }) : t('find.done', { n });
    default:
      return canFind ? '' : t('find.needScan');
  }
}

/** What a screen reader says for a result: kind, name, size, where. */
export function resultLabel(r: FindResult, by: SizeBy): string {
  const it = resultEntry(r, by);
  return t(it.isDir ? 'find.rowDir' : 'find.row', { n: it.name, s: formatSize(it.size), p: it.path });
}

export interface FindPanelProps {
  ctl: ScanController;
  finder: Finder;
  keymap: Keymap;
  /** Stops the find and closes the panel. */
  onClose(): void;
  /** the entry menu, when it was opened from this panel */
  menu: JSX.Element | null;
  /** Opens the entry menu of a result at a point of the panel; focus returns to `from` on close. */
  openMenu(x: number, y: number, item: DisplayItem, from: HTMLElement | null): void;
}

export function FindPanel(props: FindPanelProps): JSX.Element {
  const { ctl, finder } = props;
  const [st, sizeBy, canFind] = useStore(ctl.page, (p) => [p.find.state, p.view.sizeBy, finder.canFind(), p.view.lang]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const panelRef = useRef<HTMLElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const viewH = useViewHeight(scrollRef);
  const echo = useMemo(() => new KeyMenuEcho(), []);

  // Kept in the size they were ranked by; shown in the size the window shows.
  const results = useMemo(() => {
    if (sizeBy === st.by) return st.results;
    const key = (r: FindResult) => (sizeBy === 'disk' ? r.item.disk : r.item.s);
    return st.results.slice().sort((a, b) => key(b) - key(a));
  }, [st.results, st.by, sizeBy]);
  const found = useMemo(() => {
    const m = new Map<string, number>();
    results.forEach((r, i) => m.set(r.id, i));
    return m;
  }, [results]);
  const active = activeId === null ? -1 : (found.get(activeId) ?? -1);

  useLayoutEffect(() => {
    fieldRef.current?.focus();
    fieldRef.current?.select();
  }, []);

  const scrollTo = (top: number) => {
    const el = scrollRef.current;
    if (!el) return;
    el.scrollTop = top;
    setScrollTop(el.scrollTop);
  };
  // A new find starts at its top, with nothing active.
  useLayoutEffect(() => {
    setActiveId(null);
    scrollTo(0);
  }, [st.run]);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el || active < 0) return;
    const top = revealScrollTop(el.scrollTop, el.clientHeight, FIND_ROW_HEIGHT, active);
    if (top !== el.scrollTop) scrollTo(top);
  }, [activeId]);

  const pageRows = Math.max(1, Math.floor((viewH || FIND_ROW_HEIGHT) / FIND_ROW_HEIGHT));
  const { start, end } = visibleRange(
    scrollTop,
    viewH || FIND_ROW_HEIGHT * 12,
    FIND_ROW_HEIGHT,
    results.length,
    OVERSCAN,
  );

  const openResult = (r: FindResult) => {
    setActiveId(r.id);
    void ctl.openFullSize(r.item.parent, r.id);
  };

  const panelPoint = (clientX: number, clientY: number) => {
    const box = panelRef.current?.getBoundingClientRect();
    return box ? { x: Math.round(clientX - box.left), y: Math.round(clientY - box.top) } : { x: 0, y: 0 };
  };

  const menuForActive = (): boolean => {
    if (active < 0) return false;
    const box = document.getElementById('fr-' + active)?.getBoundingClientRect();
    const p = box ? panelPoint(box.left + 24, box.bottom) : { x: 24, y: 24 };
    props.openMenu(p.x, p.y, resultEntry(results[active], sizeBy), listRef.current);
    return true;
  };

  const run = () => finder.start(fieldRef.current?.value ?? '');

  // The panel's actions in the keymap; each key press reads this render's results.
  const keys = useRef<Partial<Record<KeyAction, KeyHandler>>>({});
  keys.current = {
    findRun: (e) => {
      if (e.target !== fieldRef.current) return false;
      run();
      return true;
    },
    closeFind: () => {
      props.onClose();
      return true;
    },
    move: (e) => {
      if (!isMoveKey(e.key) || results.length === 0) return false;
      const next = moveIndex(active, e.key, results.length, pageRows);
      if (next >= 0) setActiveId(results[next].id);
      return true;
    },
    activate: () => {
      if (active < 0) return false;
      openResult(results[active]);
      return true;
    },
    menu: () => {
      const used = menuForActive();
      if (used) echo.keyed();
      return used;
    },
  };
  useEffect(() => {
    const latest =
      (action: KeyAction): KeyHandler =>
      (e) =>
        keys.current[action]?.(e) ?? false;
    const offField = props.keymap.register('find', { findRun: latest('findRun'), closeFind: latest('closeFind') });
    const offResults = props.keymap.register('results', {
      closeFind: latest('closeFind'),
      move: latest('move'),
      activate: latest('activate'),
      menu: latest('menu'),
    });
    return () => {
      offField();
      offResults();
    };
  }, []);

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    if (echo.swallow()) return;
    const rowEl = (e.target as Element | null)?.closest?.('.fr-row[data-index]') as HTMLElement | null;
    const i = rowEl ? Number(rowEl.dataset.index) : -1;
    if (!(i >= 0 && i < results.length)) return;
    setActiveId(results[i].id);
    const p = panelPoint(e.clientX, e.clientY);
    props.openMenu(p.x, p.y, resultEntry(results[i], sizeBy), listRef.current);
  };

  const rows: JSX.Element[] = [];
  for (let i = start; i < end; i++) {
    const r = results[i];
    const it = r.item;
    const size = sizeBy === 'disk' ? it.disk : it.s;
    rows.push(
      <div
        key={r.id}
        id={'fr-' + i}
        class={'fr-row' + (i === active ? ' sel' : '') + (it.d ? ' dir' : '')}
        role="option"
        aria-selected={i === active ? 'true' : 'false'}
        aria-posinset={i + 1}
        aria-setsize={results.length}
        aria-label={resultLabel(r, sizeBy)}
        data-index={i}
        data-id={r.id}
        style={{ top: i * FIND_ROW_HEIGHT + 'px' }}
        onClick={() => openResult(r)}
      >
        <div class="fr-line">
          {it.d && <FolderGlyph />}
          <span class="fr-name" title={it.n}>
            {it.n}
          </span>
          <span class="fr-size">{formatSize(size)}</span>
        </div>
        <div class="fr-path" title={it.path}>
          {it.path}
        </div>
      </div>,
    );
  }

  const line = findLine(st, canFind);
  const running = st.status === 'running';
  return (
    <aside id="findpanel" ref={panelRef} aria-labelledby="find-title">
      <div class="fp-head">
        <span id="find-title">{t('find.title')}</span>
        <button
          type="button"
          id="find-close"
          title={t('find.close') + ' (Esc)'}
          aria-label={t('find.close')}
          onClick={() => props.onClose()}
        >
          <CloseIcon />
        </button>
      </div>
      <div class="fp-form">
        <input
          id="find-pattern"
          ref={fieldRef}
          placeholder={t('find.placeholder')}
          aria-label={t('find.placeholder')}
          spellcheck={false}
          autocomplete="off"
          defaultValue={st.pattern}
        />
        {running ? (
          <button type="button" id="find-stop" onClick={() => finder.stop()}>
            {t('find.stop')}
          </button>
        ) : (
          <button type="button" id="find-run" class="primary" disabled={!canFind} onClick={run}>
            {t('find.run')}
          </button>
        )}
      </div>
      <div id="find-progress" role="status" aria-live="polite">
        {line}
      </div>
      <div
        id="find-results"
        ref={listRef}
        role="listbox"
        tabIndex={0}
        aria-label={t('find.label')}
        aria-activedescendant={active >= start && active < end ? 'fr-' + active : undefined}
        onContextMenu={onContextMenu}
        onFocus={() => {
          if (active < 0 && results.length > 0) setActiveId(results[0].id);
        }}
      >
        <div
          class="fr-scroll"
          ref={scrollRef}
          role="presentation"
          onScroll={(e) => setScrollTop((e.currentTarget as HTMLElement).scrollTop)}
        >
          <div class="fr-spacer" role="presentation" style={{ height: results.length * FIND_ROW_HEIGHT + 'px' }}>
            {rows}
          </div>
        </div>
      </div>
      {props.menu}
    </aside>
  );
}
