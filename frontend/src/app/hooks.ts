// The main window's wiring to the page, one hook per concern. Each installs its
// listeners or timers when the window mounts and removes them when it unmounts.
// useTreemap comes first in App: the hooks after it find the renderer in its ref
// when their own effects run.

import { useEffect, useRef } from 'preact/hooks';
import type { RefObject } from 'preact';
import { TreemapRenderer, installPointerHandlers } from '../renderer';
import type { TreemapActions } from '../renderer';
import { getLang, subscribe as subscribeLang } from '../i18n';
import type { PageStore } from './pageStore';
import type { ThemeStore } from '../theme';
import { getShell, onNativeEvent } from '../shell';
import type {
  FileDropPayload,
  HandOverPayload,
  ScanController,
  ScanEventPayload,
  TreeChangedPayload,
} from './controller';
import { enterPreview } from './preview';

/** The filter follows typing only after a pause, so each keystroke does not re-lay out the treemap. */
export const FILTER_DELAY_MS = 250;

/**
 * Creates the treemap on the canvas when the window mounts, over the
 * controller's store and open folders, hands it to the controller and installs
 * its pointer handlers; destroys it on unmount.
 */
export function useTreemap(
  ctl: ScanController,
  canvasRef: RefObject<HTMLCanvasElement>,
  tooltipRef: RefObject<HTMLElement>,
  actions: TreemapActions,
): RefObject<TreemapRenderer | null> {
  const rendererRef = useRef<TreemapRenderer | null>(null);
  useEffect(() => {
    const canvas = canvasRef.current!;
    const renderer = new TreemapRenderer(
      canvas,
      ctl.store,
      ctl.expansion,
      ctl.selection,
      ctl.page.model,
      ctl.page.subtree,
    );
    rendererRef.current = renderer;
    ctl.attachRenderer(renderer);
    const removePointer = installPointerHandlers(renderer, canvas, actions, tooltipRef.current);
    // The map shows the store's layers, which it keeps for its layout; the setter ignores a value it has.
    const view = ctl.page.view;
    const follow = () => {
      renderer.setLayers(view.showFreeSpace, view.showUnscanned);
      if (view.nested !== renderer.isNested) {
        // Turned back on: the answer held may be from long ago. Asked before the paint, which would ask too.
        if (view.nested) ctl.subtree.refresh();
        renderer.setNested(view.nested);
      }
    };
    follow();
    const offView = ctl.page.subscribe(follow);
    // What the map shows decides what the nested overview needs: its root and its region.
    const offFit = renderer.onPaint((p) => {
      if (p.laidOut) ctl.subtree.fit();
    });
    renderer.schedule(true);
    view.mapReady = true;
    return () => {
      view.mapReady = false;
      offFit();
      offView();
      removePointer();
      renderer.destroy();
      rendererRef.current = null;
    };
  }, []);
  return rendererRef;
}

/**
 * Follows the native scan: every scan event, the scan that may have started
 * (or ended) before the page listened, while scanning the refresh of the
 * root and the open folders, and the changes to the finished tree (an entry
 * moved to the Trash or put back).
 */
export function useScanEvents(ctl: ScanController, inShell: boolean): void {
  useEffect(() => {
    const offScan = onNativeEvent('scan_event', (payload) => {
      const e = (payload ?? {}) as ScanEventPayload;
      ctl.smokeLog('ev:' + String(e.t));
      ctl.onScanEvent(e);
    });
    const offTree = onNativeEvent('tree_changed', (payload) =>
      ctl.onTreeChanged((payload ?? {}) as TreeChangedPayload),
    );
    const offDrop = onNativeEvent('file_drop', (payload) => ctl.onFileDrop((payload ?? {}) as FileDropPayload));
    const offFile = [
      onNativeEvent('import_progress', (p) => ctl.saved.onImportProgress(p)),
      onNativeEvent('import_failed', (p) => ctl.saved.onImportFailed(p)),
      onNativeEvent('save_progress', (p) => ctl.saved.onSaveProgress(p)),
      onNativeEvent('history_written', (p) => ctl.compare.onWritten(p)),
      onNativeEvent('history_reset', (p) => ctl.compare.onReset(p)),
    ];
    // Only now can no event be missed: what went by before is asked for.
    if (inShell) void ctl.catchUp();
    const stopRefresh = ctl.startRefresh();
    return () => {
      stopRefresh();
      offScan();
      offTree();
      offDrop();
      for (const off of offFile) off();
    };
  }, []);
}

/** Tells the native watchdog that the page is alive, for the window's whole life. */
export function useHeartbeat(ctl: ScanController): void {
  useEffect(() => ctl.startHeartbeat(), []);
}

/** Starts the theme store once; the treemap follows the effective theme, at start and on every change. */
export function useTheme(theme: ThemeStore, page: PageStore, rendererRef: RefObject<TreemapRenderer | null>): void {
  useEffect(() => {
    const disposeTheme = theme.init();
    const applyTheme = () => {
      page.view.dark = theme.isDark();
      rendererRef.current?.setTheme(theme.isDark() ? 'dark' : 'light');
    };
    applyTheme();
    const offTheme = theme.subscribe(applyTheme);
    return () => {
      offTheme();
      disposeTheme();
    };
  }, []);
}

/** A change of language shows at once, in the page and in the treemap's own names. */
export function useLanguage(page: PageStore, rendererRef: RefObject<TreemapRenderer | null>): void {
  useEffect(
    () =>
      subscribeLang(() => {
        page.view.lang = getLang();
        // Names of folded files and of the free and unscanned tiles come from the dictionary.
        rendererRef.current?.dataChanged();
      }),
    [],
  );
}

/** Installs window listeners for the window's life; the handlers must not depend on the render they came from. */
export function useWindowListeners(listeners: {
  keydown?: (e: KeyboardEvent) => void;
  /** runs in the capture phase, before any element's own handler */
  click?: (e: MouseEvent) => void;
  blur?: () => void;
}): void {
  useEffect(() => {
    const { keydown, click, blur } = listeners;
    if (keydown) window.addEventListener('keydown', keydown);
    if (click) window.addEventListener('click', click, true);
    if (blur) window.addEventListener('blur', blur);
    return () => {
      if (keydown) window.removeEventListener('keydown', keydown);
      if (click) window.removeEventListener('click', click, true);
      if (blur) window.removeEventListener('blur', blur);
    };
  }, []);
}

/**
 * What the window asks of the shell once it is up: the self-check mode, the
 * user rules and the volumes (through the controller), the version for the
 * about section, and the tray's request to open the settings. Outside the
 * shell, the preview tree instead.
 */
export function useShellSetup(
  ctl: ScanController,
  inShell: boolean,
  rendererRef: RefObject<TreemapRenderer | null>,
  on: {
    version(v: string): void;
    openSettings(): void;
    /** the window was closed and runs on in the tray */
    closedToTray(): void;
    /** another launch handed a folder over */
    handOver(p: HandOverPayload): void;
  },
): void {
  useEffect(() => {
    const offSettings = onNativeEvent('open-settings', () => on.openSettings());
    const offTray = onNativeEvent('closed_to_tray', () => on.closedToTray());
    const offHandOver = onNativeEvent('scan_handed_over', (p) => on.handOver((p ?? {}) as HandOverPayload));
    const renderer = rendererRef.current;
    if (inShell) {
      void ctl.startup();
      getShell()
        ?.app.getVersion()
        .then((v) => on.version(String(v ?? '')))
        .catch(() => {});
    } else if (renderer) {
      enterPreview(renderer, ctl);
    }
    return () => {
      offSettings();
      offTray();
      offHandOver();
    };
  }, []);
}

/**
 * The name filter of the breadcrumb bar: typing applies it FILTER_DELAY_MS
 * after the last keystroke; clear (Escape, through the keymap) empties the
 * field and the filter at once and leaves the field.
 */
export function useNameFilter(page: PageStore): {
  onInput: (e: Event) => void;
  clear: (field: HTMLInputElement) => void;
} {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  return {
    onInput: (e: Event) => {
      const value = (e.currentTarget as HTMLInputElement).value;
      cancel();
      timer.current = setTimeout(() => {
        timer.current = null;
        page.view.filter = value.trim();
      }, FILTER_DELAY_MS);
    },
    clear: (field: HTMLInputElement) => {
      field.value = '';
      cancel();
      page.view.filter = '';
      field.blur();
    },
  };
}
