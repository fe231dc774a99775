// Root component of the main window. It builds the page store and the scan
// controller, creates the treemap renderer on mount, wires both to the page
// through the hooks of ./hooks, and holds the window's actions (menus,
// dialogs, layers). What the window shows is drawn by parts that subscribe
// to what they show: the bars (./Toolbar), the hand-over question, the work
// area (map, welcome overlay, menu, list) and the dialogs.

import { originText } from './savedScans';
import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { JSX, RefObject } from 'preact';
import type { DisplayItem, TreemapActions } from '../renderer';
import { getLang, t } from '../i18n';
import type { ThemeStore } from '../theme';
import { callCommand, getShell, hasShell, onNativeEvent } from '../shell';
import type { Crumb } from '../expansion';
import { ScanController } from './controller';
import { parseFolderId } from '../store';
import { readOneFileSystem, readSizeBy, writeOneFileSystem, writeSizeBy } from '../sizes';
import { PageStore } from './pageStore';
import type { TrashAsk } from './pageStore';
import { useStore } from './useStore';
import type { SizeBy } from '../sizes';
import { ACTION_TOAST_MS, copyText, pageStorage, showToast } from './dom';
import { Settings } from './Settings';
import { ContextMenu, DriveDialog, HandOverBar, UnreadableDialog, Welcome } from './views';
import { tildePath } from './home';
import { TrayNotice } from './trayNotice';
import type { MenuAction } from './views';
import { WinHeader } from './WinHeader';
import { Crumbs, StatusLine, Toolbar } from './Toolbar';
import { currentScanRoot, focusField } from './shortcuts';
import { Keymap, useKeys } from './keymap';
import { installErrorLogging } from './errors';
import {
  useHeartbeat,
  useLanguage,
  useNameFilter,
  useScanEvents,
  useShellSetup,
  useTheme,
  useTreemap,
  useWindowListeners,
} from './hooks';
import { UpdateDialog, checkForUpdates, updaterAdapter, useUpdateController } from '../update';
import { LevelList } from './list';
import { ListPanel, readListShown, writeListShown } from './ListPanel';
import { readNested, writeNested } from './subtreeSync';
import { Navigator, useMapKeyboard, useMouseHistory, useRegionResize } from './navigation';
import { TrashDialog } from './TrashDialog';
import { neighbourRow } from './trash';
import { Finder } from './find';
import { FindPanel } from './FindPanel';
import { CompareBar, CompareChooser, HistorySettings, RecentScans } from './CompareViews';
import { readHistoryKeep, readHistoryMax } from './compare';

export interface AppProps {
  theme: ThemeStore;
  /** monotonic clock of the controller; the page's by default */
  now?: () => number;
}

export function App({ theme, now }: AppProps): JSX.Element {
  const inShell = useMemo(() => hasShell(), []);
  const page = useMemo(
    () =>
      new PageStore({
        welcomeShown: inShell,
        listShown: readListShown(),
        nested: readNested(),
        sizeBy: readSizeBy(),
        oneFileSystem: readOneFileSystem(),
        lang: getLang(),
        historyKeep: readHistoryKeep(pageStorage()),
        historyMax: readHistoryMax(pageStorage()),
      }),
    [],
  );
  const view = page.view;
  // The window itself shows only words of its language; the bars, the work
  // area and the dialogs below subscribe to what they show themselves.
  useStore(page, (p) => p.view.lang);

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const addrRef = useRef<HTMLInputElement>(null);
  const filterRef = useRef<HTMLInputElement>(null);

  const ctl = useMemo(() => {
    const c = new ScanController(
      {
        call: callCommand,
        inShell,
        now: now ?? (() => performance.now()),
        showScan(path) {
          view.welcomeShown = false;
          if (addrRef.current) addrRef.current.value = path;
        },
        toast: (kind, text, action) =>
          action ? showToast(kind, text, ACTION_TOAST_MS, document, action) : showToast(kind, text),
        t,
        storage: pageStorage(),
        copy: (text) => copy(text),
      },
      page,
    );
    return c;
  }, []);
  const s = ctl.state;

  // ---- find in the whole scan ----------------------------------------------------

  const finder = useMemo(
    () => new Finder({ page, call: callCommand, failed: (command, about, err) => ctl.failed(command, about, err) }),
    [],
  );
  /** What had the focus when the find panel opened, which takes it back when the panel closes. */
  const findFrom = useRef<HTMLElement | null>(null);
  const openFind = () => {
    if (!page.find.state.open) {
      const active = document.activeElement;
      findFrom.current = active instanceof HTMLElement && active !== document.body ? active : null;
      finder.open();
    } else focusField(document.getElementById('find-pattern') as HTMLInputElement | null);
  };
  const closeFind = () => {
    finder.close();
    if (view.contextMenu?.where === 'find') view.contextMenu = null;
    const back = findFrom.current;
    (back && back.isConnected ? back : canvasRef.current)?.focus();
  };
  useEffect(() => {
    const offResult = onNativeEvent('find_result', (p) => finder.onResult(p));
    const offDone = onNativeEvent('find_done', (p) => finder.onDone(p));
    return () => {
      offResult();
      offDone();
      finder.dispose();
    };
  }, []);

  const closeContextMenu = () => {
    if (!view.contextMenu) return;
    view.contextMenu = null;
  };

  /** Opens the menu of an entry; `from` is the list or the canvas when a key opened it. */
  const openMenu = (
    where: 'map' | 'list' | 'find',
    x: number,
    y: number,
    tile: { item: DisplayItem },
    from: HTMLElement | null = null,
  ) => {
    // The tile's tooltip would sit under the menu and cover half of it.
    if (tooltipRef.current) tooltipRef.current.style.display = 'none';
    view.contextMenu = { x, y, id: tile.item.id, item: tile.item, where, from };
  };

  const closeMenuByKey = () => {
    const from = view.contextMenu?.from;
    closeContextMenu();
    from?.focus();
  };

  /** Opens the Trash confirmation for an entry, if it may go; false when it may not. */
  const askTrash = (item: DisplayItem, from: HTMLElement | null): boolean => {
    if (view.trash || !ctl.canTrash(item)) return false;
    const active = document.activeElement;
    const asked: TrashAsk = {
      target: ctl.trashTargetOf(item),
      preview: null,
      busy: false,
      from: from ?? (active instanceof HTMLElement ? active : null),
    };
    view.trash = asked;
    // Nothing moves before the native side has said what the move would give back.
    void ctl.previewTrash(asked.target).then((preview) => {
      if (view.trash !== asked) return;
      if (preview === null) closeTrash();
      else view.trash = { ...asked, preview };
    });
    return true;
  };

  const closeTrash = () => {
    view.trash = null;
  };

  const confirmTrash = () => {
    const pending = view.trash;
    if (!pending || pending.busy || pending.preview === null) return;
    const busy = { ...pending, busy: true };
    view.trash = busy;
    // The next row of the list takes the selection, so Delete can go on down the list.
    const next = neighbourRow(level.rows(), pending.target.id);
    void ctl
      .trashEntry(pending.target, next ? { item: next } : null)
      .then((moved) => {
        if (moved) finder.forget(pending.target.path);
      })
      .finally(() => {
        if (view.trash === busy) closeTrash();
      });
  };

  const copy = (text: string) => {
    void copyText(text).finally(() => ctl.setStatus('status.copied', { p: text }));
  };

  const openLogs = () => {
    callCommand('open_log_dir')
      .catch(() => false)
      .then((res) => {
        if (res !== false) {
          // Shown, or nothing here shows folders: then its path is offered.
          ctl.offerUnshown(res);
          return;
        }
        ctl.log('open_log_dir failed: logging dir unavailable');
        showToast('err', t('set.openLogsFail'));
      });
  };

  const setSizeBy = (by: SizeBy) => {
    writeSizeBy(by);
    ctl.setSizeBy(by);
  };

  const setOneFileSystem = (on: boolean) => {
    writeOneFileSystem(on);
    view.oneFileSystem = on;
  };

  const openUnreadable = () => {
    const asked = { epoch: s.curEpoch, list: null };
    view.unreadable = asked;
    void ctl.listUnreadable().then((list) => {
      if (view.unreadable !== asked) return;
      if (list === null) {
        view.unreadable = null;
        showToast('err', t('unreadable.failed'));
      } else view.unreadable = { ...asked, list };
    });
  };

  const closeUnreadable = () => {
    if (!view.unreadable) return;
    view.unreadable = null;
  };

  const showUnreadable = (path: string) => {
    closeUnreadable();
    void nav.showPath(path).then((shown) => {
      if (!shown) showToast('err', t('unreadable.notShown', { p: path }));
      else (view.listShown ? document.getElementById('list') : canvasRef.current)?.focus();
    });
  };

  const trayNotice = useMemo(() => new TrayNotice(callCommand, pageStorage(), () => t('tray.keptRunning')), []);

  const setSettingsOpen = (open: boolean) => {
    view.settingsOpen = open;
  };

  // ---- wiring (the renderer first: the hooks after it use it) ------------------

  const treemapActions: TreemapActions = {
    expandFolder: (id) => void ctl.openNested(id),
    openFullSize: (id) => void nav.open(id),
    collapseFolder: (id) => ctl.collapseFolder(id),
    selectTile: (tile) => ctl.selectTile(tile),
    openContextMenu: (x, y, tile) => openMenu('map', x, y, tile),
    closeContextMenu,
  };
  const rendererRef = useTreemap(ctl, canvasRef, tooltipRef, treemapActions);
  const level = useMemo(() => new LevelList(ctl, () => ctl.page.model), []);
  const nav = useMemo(
    () =>
      new Navigator({
        ctl,
        level,
        renderer: () => rendererRef.current,
        openMapMenu: (x, y, tile, from) => openMenu('map', x, y, tile, from),
        askTrash,
      }),
    [],
  );
  const keymap = useMemo(() => new Keymap(), []);
  useMapKeyboard(canvasRef, nav, keymap);
  useRegionResize(canvasRef, rendererRef);
  useScanEvents(ctl, inShell);
  useHeartbeat(ctl);
  useTheme(theme, page, rendererRef);
  useLanguage(page, rendererRef);
  useEffect(
    () =>
      keymap.register('window', {
        closeOverlay: () => {
          // A modal dialog (drive picker, update) takes Escape for itself.
          if (view.driveDialogOpen || document.querySelector('dialog[open]')) return false;
          if (view.settingsOpen) setSettingsOpen(false);
          else if (view.welcomeShown && !ctl.state.scanning) view.welcomeShown = false;
          return false;
        },
        revealSelected: (e) => {
          const target = e.target as Element | null;
          // Controls have their own Enter.
          if (target && target.closest?.('input, textarea, select, button, dialog')) return false;
          ctl.openInFileManager(ctl.selectedEntry());
          return false;
        },
        // The view root and the history.
        back: () => {
          ctl.back();
          return true;
        },
        forward: () => {
          ctl.forward();
          return true;
        },
        parent: () => {
          void ctl.openParent();
          return true;
        },
        home: (e) => {
          // A text field keeps Home for its caret.
          if ((e.target as Element | null)?.closest?.('input, textarea, select')) return false;
          ctl.root();
          return true;
        },
      }),
    [],
  );
  useMouseHistory(ctl, () => view.driveDialogOpen || !!document.querySelector('dialog[open]'));
  useWindowListeners({
    click: (e) => {
      if (!view.contextMenu) return;
      const menu = document.getElementById('ctxmenu');
      if (menu && e.target instanceof Node && menu.contains(e.target)) return;
      closeContextMenu();
    },
    blur: closeContextMenu,
  });
  useShellSetup(ctl, inShell, rendererRef, {
    version: (v) => {
      view.version = v;
    },
    // Opening from the tray while the view is open keeps it open: the event opens, never toggles.
    openSettings: () => setSettingsOpen(true),
    closedToTray: () => trayNotice.closed(),
    handOver: (p) => ctl.onHandOver(p),
  });
  useKeys(
    keymap,
    () => ({
      dialogOpen: view.driveDialogOpen || !!document.querySelector('dialog[open]'),
      settingsOpen: view.settingsOpen,
    }),
    {
      // The same exit as the tray menu's Quit, and the same close as the header's button.
      quit: () =>
        void getShell()
          ?.process.exit(0)
          .catch(() => {}),
      closeToTray: () =>
        void getShell()
          ?.window.close()
          .catch(() => {}),
      rescan: () => {
        if (ctl.actions.noDisk()) return;
        const root = currentScanRoot(ctl.store);
        // Like the Scan button, nothing while a scan runs: a held or repeated F5 must not restart it.
        if (inShell && root && !ctl.state.scanning) ctl.startScan(root);
      },
      focusAddress: () => focusField(addrRef.current),
      focusFilter: () => focusField(filterRef.current),
      export: () => void ctl.exportReport(),
      openScan: () => {
        if (inShell) void ctl.saved.open();
      },
      saveScan: () => void ctl.saved.save(),
      settings: () => setSettingsOpen(true),
      find: openFind,
    },
  );
  useEffect(() => installErrorLogging(), []);
  const filter = useNameFilter(page);
  useEffect(
    () =>
      keymap.register('address', {
        scanAddress: (e) => {
          ctl.startScan((e.target as HTMLInputElement).value);
          return true;
        },
      }),
    [],
  );
  useEffect(
    () =>
      keymap.register('filter', {
        clearFilter: (e) => {
          filter.clear(e.target as HTMLInputElement);
          // Escape goes on to the window: it also closes the settings or the welcome overlay.
          return false;
        },
      }),
    [],
  );

  // ---- actions -----------------------------------------------------------------

  const pickDrive = (root: string) => {
    view.driveDialogOpen = false;
    ctl.startScan(root);
  };

  /** Any crumb opens its folder full-size: the map shows that level and nothing open in place. */
  const onCrumb = (c: Crumb) => {
    if (!rendererRef.current) return;
    const idx = parseFolderId(c.id);
    if (idx >= 0 && !(c.isViewRoot && c.isLast)) void ctl.openFullSize(idx);
  };

  const onMenuAction = (act: MenuAction) => {
    const menu = view.contextMenu;
    if (!menu) return;
    view.contextMenu = null;
    menu.from?.focus();
    const it = ctl.entryById(menu.id) ?? menu.item;
    if (act === 'open') ctl.openInFileManager(it);
    else if (act === 'copy-path') copy(it.path);
    else if (act === 'copy-name') copy(it.name);
    else if ((act === 'rescan' || act === 'scan-mount') && it.isDir) ctl.startScan(it.path);
    else if (act === 'trash') askTrash(it, menu.from);
    rendererRef.current?.schedule(true);
  };

  const toggleList = () => {
    view.listShown = !view.listShown;
    writeListShown(view.listShown);
    if (view.contextMenu?.where === 'list') view.contextMenu = null;
  };

  const toggleLayer = (which: 'showFreeSpace' | 'showUnscanned') => {
    view[which] = !view[which];
  };

  const toggleNested = () => {
    view.nested = !view.nested;
    writeNested(view.nested);
  };

  // ---- render ----------------------------------------------------------------

  const lang = view.lang;
  const shared: WindowParts = {
    ctl,
    theme,
    inShell,
    canvasRef,
    tooltipRef,
    level,
    nav,
    keymap,
    openMenu,
    onMenuAction,
    closeMenuByKey,
    confirmTrash,
    closeTrash,
    showUnreadable,
    closeUnreadable,
    openLogs,
    setSizeBy,
    setOneFileSystem,
    pickDrive,
    setSettingsOpen,
    finder,
    closeFind,
  };
  // Last of the window's effects, so every listener above is in place: a
  // script driving the page (the whole-application tests) waits for this
  // before its first key.
  useEffect(() => {
    document.documentElement.dataset.ready = '1';
  }, []);

  return (
    <>
      <WinHeader lang={lang} trackMaximized />
      <Toolbar
        ctl={ctl}
        addrRef={addrRef}
        onScan={() => {
          view.driveDialogOpen = true;
          void ctl.refreshDrives();
        }}
        onToggleLayer={toggleLayer}
        onToggleList={toggleList}
        onToggleNested={toggleNested}
        onSettings={() => setSettingsOpen(!view.settingsOpen)}
        onFind={() => (page.find.state.open ? closeFind() : openFind())}
      />
      <div id="crumbbar">
        <Crumbs ctl={ctl} onPick={onCrumb} />
        <span id="filter-box" data-ph={t('filter.placeholder')}>
          <input
            id="filter"
            ref={filterRef}
            placeholder={t('filter.placeholder')}
            spellcheck={false}
            autocomplete="off"
            onInput={filter.onInput}
          />
        </span>
      </div>
      <HandOver ctl={ctl} />
      <ScanFileBar ctl={ctl} />
      <CompareBar ctl={ctl} />
      <WorkArea {...shared} />
      <StatusLine ctl={ctl} onUnreadable={openUnreadable} />
      <div id="toasts" role="status" aria-live="polite" />
      <Dialogs {...shared} />
    </>
  );
}

/** What the window's parts share: the controller, the map's elements, the list, and the window's actions. */
interface WindowParts {
  ctl: ScanController;
  theme: ThemeStore;
  inShell: boolean;
  canvasRef: RefObject<HTMLCanvasElement>;
  tooltipRef: RefObject<HTMLDivElement>;
  level: LevelList;
  nav: Navigator;
  keymap: Keymap;
  openMenu(
    where: 'map' | 'list' | 'find',
    x: number,
    y: number,
    tile: { item: DisplayItem },
    from?: HTMLElement | null,
  ): void;
  onMenuAction(act: MenuAction): void;
  closeMenuByKey(): void;
  confirmTrash(): void;
  closeTrash(): void;
  showUnreadable(path: string): void;
  closeUnreadable(): void;
  openLogs(): void;
  setSizeBy(by: SizeBy): void;
  setOneFileSystem(on: boolean): void;
  pickDrive(root: string): void;
  setSettingsOpen(open: boolean): void;
  finder: Finder;
  closeFind(): void;
}

/** The question whether to scan a folder another launch handed over. */
function HandOver({ ctl }: { ctl: ScanController }): JSX.Element | null {
  const [handOver, home] = useStore(ctl.page, (p) => [
    p.session.handOver,
    p.session.home,
    p.session.curEpoch,
    p.expansion.levelNode(),
    p.view.lang,
  ]);
  if (!handOver) return null;
  return (
    <HandOverBar
      path={tildePath(handOver.path, home)}
      shown={tildePath(ctl.shownPath() ?? '', home)}
      openScan={handOver.openScan}
      onAnswer={(scan) => ctl.answerHandOver(scan)}
    />
  );
}

/** The entry's context menu, which looks its entry up as the latest page has it. */
function EntryMenu(props: WindowParts & { within: () => HTMLElement | null }): JSX.Element | null {
  const { ctl } = props;
  const [menu] = useStore(ctl.page, (p) => [p.view.contextMenu, p.view.contextMenu ? p.version : 0]);
  if (!menu) return null;
  const it = ctl.entryById(menu.id) ?? menu.item;
  return (
    <ContextMenu
      x={menu.x}
      y={menu.y}
      tile={{ item: it }}
      canvas={props.within}
      onAction={props.onMenuAction}
      keyboard={menu.from !== null}
      onClose={props.closeMenuByKey}
      canTrash={ctl.canTrash(it)}
      noDisk={ctl.saved.noDiskReason()}
    />
  );
}

/** The map with its welcome overlay, tooltip and menu, and the list beside it. */
function WorkArea(props: WindowParts): JSX.Element {
  const { ctl, canvasRef } = props;
  const view = ctl.page.view;
  const [welcomeShown, listShown, menuWhere, drives, home, homeSize, findOpen, recent] = useStore(ctl.page, (p) => [
    p.view.welcomeShown,
    p.view.listShown,
    p.view.contextMenu?.where ?? null,
    p.session.drives,
    p.session.home,
    p.session.homeSize,
    p.find.state.open,
    p.compare.recent,
    p.view.lang,
    p.view.sizeBy,
  ]);
  const homeCard = home ? { path: home, size: homeSize } : null;
  return (
    <div id="workarea">
      <div id="canvas-wrap">
        <canvas id="treemap" ref={canvasRef} tabIndex={0} aria-label={t('map.label')} />
        {welcomeShown && (
          <Welcome
            home={homeCard}
            drives={drives}
            onPick={(root) => ctl.startScan(root)}
            onBackdrop={() => {
              if (ctl.state.scanning) return;
              view.welcomeShown = false;
            }}
            recent={
              <RecentScans
                recent={recent}
                by={ctl.sizeBy}
                onScan={(root) => ctl.startScan(root)}
                onCompare={(root) => ctl.compare.scanAndCompare(root)}
              />
            }
          />
        )}
        <div id="tooltip" ref={props.tooltipRef} />
        {menuWhere === 'map' && <EntryMenu {...props} within={() => canvasRef.current} />}
      </div>
      {findOpen && (
        <FindPanel
          ctl={ctl}
          finder={props.finder}
          keymap={props.keymap}
          onClose={props.closeFind}
          menu={
            menuWhere === 'find' ? <EntryMenu {...props} within={() => document.getElementById('findpanel')} /> : null
          }
          openMenu={(x, y, item, from) => props.openMenu('find', x, y, { item }, from)}
        />
      )}
      {listShown && (
        <ListPanel
          ctl={ctl}
          level={props.level}
          nav={props.nav}
          keymap={props.keymap}
          menu={
            menuWhere === 'list' ? <EntryMenu {...props} within={() => document.getElementById('listpanel')} /> : null
          }
          openMenu={(x, y, item, from) => props.openMenu('list', x, y, { item }, from)}
          scanMount={(path) => ctl.startScan(path)}
        />
      )}
    </div>
  );
}

/** The window's dialogs: settings, update, Trash, unreadable folders, volumes. */
function Dialogs(props: WindowParts): JSX.Element {
  const { ctl } = props;
  const view = ctl.page.view;
  useStore(ctl.page, (p) => [
    p.view.settingsOpen,
    p.view.version,
    p.view.updateBusy,
    p.view.sizeBy,
    p.view.oneFileSystem,
    p.view.trash,
    p.view.unreadable,
    p.view.driveDialogOpen,
    p.view.lang,
    p.view.dark,
    p.session.drives,
    p.session.home,
    p.session.homeSize,
  ]);
  // The one scheduled check runs 10 s after the page starts, visible or not.
  const updates = useUpdateController(updaterAdapter, { checkSchedule: { initialDelayMs: 10000 } });
  const checkUpdates = () => {
    void checkForUpdates({
      controller: updates,
      isBusy: () => view.updateBusy,
      setBusy: (busy) => {
        view.updateBusy = busy;
      },
      toast: (kind, text) => showToast(kind, text),
      t,
    });
  };

  const homeCard = ctl.home ? { path: ctl.home, size: ctl.homeSize } : null;
  return (
    <>
      {view.settingsOpen && (
        <Settings
          theme={props.theme}
          inShell={props.inShell}
          version={view.version}
          updateBusy={view.updateBusy}
          updateManaged={updates.getSnapshot().managed}
          onCheckUpdate={checkUpdates}
          onOpenLogs={props.openLogs}
          storage={pageStorage()}
          onClose={() => props.setSettingsOpen(false)}
          sizeBy={ctl.sizeBy}
          onSizeBy={props.setSizeBy}
          oneFileSystem={ctl.oneFileSystem}
          onOneFileSystem={props.setOneFileSystem}
          history={<HistorySettings ctl={ctl} />}
        />
      )}
      <CompareChooser ctl={ctl} />
      <UpdateDialog
        snapshot={updates.getSnapshot()}
        lang={view.lang}
        onAccept={() => updates.accept()}
        onDismiss={() => updates.dismiss()}
        onRetry={() => updates.retry()}
        onInstall={() => void updates.installAndRelaunch().catch(() => {})}
      />
      {view.trash && (
        <TrashDialog
          target={view.trash.target}
          preview={view.trash.preview}
          sizeBy={ctl.sizeBy}
          busy={view.trash.busy}
          onConfirm={props.confirmTrash}
          onCancel={props.closeTrash}
          returnFocus={view.trash.from}
        />
      )}
      {view.unreadable && (
        <UnreadableDialog list={view.unreadable.list} onPick={props.showUnreadable} onClose={props.closeUnreadable} />
      )}
      {view.driveDialogOpen && (
        <DriveDialog
          home={homeCard}
          drives={ctl.drives}
          onPick={props.pickDrive}
          onClose={() => {
            if (!view.driveDialogOpen) return;
            view.driveDialogOpen = false;
          }}
        />
      )}
    </>
  );
}

/**
 * Above the map: where an opened scan came from, and the progress of a scan
 * file being read or written. Nothing for a scan of this disk.
 */
function ScanFileBar(props: { ctl: ScanController }): JSX.Element | null {
  const { ctl } = props;
  useStore(ctl.page, (p) => [p.session.origin, p.session.fileJob, p.view.lang]);
  const origin = ctl.saved.origin;
  const progress = ctl.saved.progressText();
  if (!origin && !progress) return null;
  return (
    <div id="scanfile-bar" role="status">
      {origin && (
        <span id="origin-banner" title={t('scanFile.bannerNote') + (origin.path ? '\n' + origin.path : '')}>
          {originText(origin)}
        </span>
      )}
      {origin && <span class="origin-note">{t('scanFile.bannerNote')}</span>}
      {progress && <span id="scanfile-progress">{progress}</span>}
    </div>
  );
}
