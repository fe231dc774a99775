// The window's bars, each a view that subscribes to what it shows: the
// toolbar, the breadcrumb and the status bar. A scan event that moves the
// progress bar repaints the status bar, not the window.

import type { JSX, RefObject } from 'preact';
import { t } from '../i18n';
import { parseFolderId } from '../store';
import type { Crumb } from '../expansion';
import type { ScanController } from './controller';
import { useStore } from './useStore';
import { Breadcrumb, GearIcon, RingIcon, StatusBar, UnscannedIcon } from './views';
import { BackIcon, ForwardIcon, PauseIcon, ResumeIcon, RootIcon, UpIcon } from './icons';
import { ListIcon } from './ListPanel';
import { FindIcon } from './icons';
import { CompareButtons, CompareLegend } from './CompareViews';

export function Toolbar(props: {
  ctl: ScanController;
  addrRef: RefObject<HTMLInputElement>;
  onScan: () => void;
  onToggleLayer: (which: 'showFreeSpace' | 'showUnscanned') => void;
  onToggleList: () => void;
  onSettings: () => void;
  onFind: () => void;
  onToggleNested?: () => void;
}): JSX.Element {
  const { ctl } = props;
  useStore(ctl.page, (p) => [
    p.session.scanning,
    p.session.paused,
    p.session.curEpoch,
    p.history.backSteps.length,
    p.history.forwardSteps.length,
    p.expansion.size,
    p.expansion.viewRoot,
    p.tree.rootIdx,
    p.view.showFreeSpace,
    p.view.showUnscanned,
    p.view.listShown,
    p.find.state.open,
    p.view.nested,
    p.view.lang,
    p.session.fileJob,
    p.tree.rootIdx,
  ]);
  const s = ctl.state;
  const view = ctl.page.view;
  const canUp = ctl.canGoUp();
  // Home also brings a zoomed map back to zoom 1, so it is offered whenever a tree is shown.
  const hasTree = ctl.store.rootIdx !== null && ctl.store.get(ctl.store.rootIdx) !== undefined;
  const canExport = ctl.canExport();
  return (
    <div id="toolbar">
      <button
        type="button"
        id="btn-scan"
        class="primary"
        title={t('btn.scanTitle')}
        disabled={s.scanning}
        onClick={props.onScan}
      >
        {t('btn.scan')}
      </button>
      <button
        type="button"
        id="btn-pause"
        title={t('btn.pauseTitle')}
        disabled={!s.scanning}
        onClick={() => ctl.togglePause()}
      >
        {s.paused ? <ResumeIcon /> : <PauseIcon />}
        {s.paused ? t('btn.resume') : t('btn.pause')}
      </button>
      <button type="button" id="btn-stop" title={t('btn.stopTitle')} disabled={!s.scanning} onClick={() => ctl.stop()}>
        {t('btn.stop')}
      </button>
      <button
        type="button"
        id="btn-export"
        title={canExport ? t('btn.exportTitle') : t('btn.exportNeedScan')}
        disabled={!canExport}
        onClick={() => void ctl.exportReport()}
      >
        {t('btn.export')}
      </button>
      <button
        type="button"
        id="btn-open-scan"
        title={t('btn.openScanTitle')}
        disabled={s.fileJob !== null}
        onClick={() => void ctl.saved.open()}
      >
        {t('btn.openScan')}
      </button>
      <button
        type="button"
        id="btn-save-scan"
        title={ctl.saved.canSave() ? t('btn.saveScanTitle') : t('btn.saveScanNeedScan')}
        disabled={!ctl.saved.canSave()}
        onClick={() => void ctl.saved.save()}
      >
        {t('btn.saveScan')}
      </button>
      <CompareButtons ctl={ctl} />
      <span class="tb-sep" />
      <button
        type="button"
        id="btn-back"
        title={t('btn.backTitle')}
        aria-label={t('btn.backTitle')}
        disabled={ctl.history.backSteps.length === 0}
        onClick={() => ctl.back()}
      >
        <BackIcon />
      </button>
      <button
        type="button"
        id="btn-fwd"
        title={t('btn.fwdTitle')}
        aria-label={t('btn.fwdTitle')}
        disabled={ctl.history.forwardSteps.length === 0}
        onClick={() => ctl.forward()}
      >
        <ForwardIcon />
      </button>
      <button
        type="button"
        id="btn-up"
        title={t('btn.upTitle')}
        aria-label={t('btn.upTitle')}
        disabled={!canUp}
        onClick={() => ctl.up()}
      >
        <UpIcon />
      </button>
      <button
        type="button"
        id="btn-root"
        title={t('btn.rootTitle')}
        aria-label={t('btn.rootTitle')}
        disabled={!hasTree}
        onClick={() => ctl.root()}
      >
        <RootIcon />
      </button>
      <button type="button" id="btn-fit" title={t('btn.fitTitle')} disabled={!hasTree} onClick={() => ctl.fit()}>
        {t('btn.fit')}
      </button>
      <span class="tb-sep" />
      <button
        type="button"
        id="btn-free"
        class={view.showFreeSpace ? 'on' : undefined}
        title={t('btn.freeTitle')}
        aria-pressed={view.showFreeSpace ? 'true' : 'false'}
        onClick={() => props.onToggleLayer('showFreeSpace')}
      >
        <RingIcon />
      </button>
      <button
        type="button"
        id="btn-unscanned"
        class={view.showUnscanned ? 'on' : undefined}
        title={t('btn.unscannedTitle')}
        aria-pressed={view.showUnscanned ? 'true' : 'false'}
        onClick={() => props.onToggleLayer('showUnscanned')}
      >
        <UnscannedIcon />
      </button>
      <button
        type="button"
        id="btn-list"
        class={view.listShown ? 'on' : undefined}
        title={t('btn.listTitle')}
        aria-label={t('btn.listTitle')}
        aria-pressed={view.listShown ? 'true' : 'false'}
        onClick={props.onToggleList}
      >
        <ListIcon />
      </button>
      <button
        type="button"
        id="btn-find"
        class={ctl.page.find.state.open ? 'on' : undefined}
        title={t('btn.findTitle')}
        aria-pressed={ctl.page.find.state.open ? 'true' : 'false'}
        onClick={props.onFind}
      >
        <FindIcon />
        {t('btn.find')}
      </button>
      <button
        type="button"
        id="btn-onelevel"
        class={view.nested ? undefined : 'on'}
        title={t('btn.oneLevelTitle')}
        aria-pressed={view.nested ? 'false' : 'true'}
        onClick={props.onToggleNested}
      >
        {t('btn.oneLevel')}
      </button>
      <span class="tb-sep" />
      <input id="addr" ref={props.addrRef} placeholder={t('addr.placeholder')} spellcheck={false} autocomplete="off" />
      <span class="tb-sep" />
      <button
        type="button"
        id="btn-settings"
        title={t('btn.settings')}
        aria-label={t('btn.settings')}
        onClick={props.onSettings}
      >
        <GearIcon />
      </button>
    </div>
  );
}

/**
 * The way from the scan root to the view root and on through the folders
 * open in place, each with its size as the latest page has it.
 */
export function Crumbs(props: { ctl: ScanController; onPick: (c: Crumb) => void }): JSX.Element {
  const { ctl } = props;
  const sizeOf = (id: string) => {
    const node = ctl.store.get(parseFolderId(id));
    return node && node.loaded ? ctl.sizeOfNode(node) : null;
  };
  useStore(ctl.page, (p) => [
    p.view.lang,
    ...p.expansion.crumbs().flatMap((c) => [c.id, c.name, c.isLast, c.isViewRoot, sizeOf(c.id)]),
  ]);
  return <Breadcrumb crumbs={ctl.expansion.crumbs()} onPick={props.onPick} sizeOf={sizeOf} />;
}

/** The status bar: the status line, the progress, what the scan could not count, the selected entry. */
export function StatusLine(props: { ctl: ScanController; onUnreadable: () => void }): JSX.Element {
  const { ctl } = props;
  const shown = () => {
    const s = ctl.state;
    const sel = ctl.selectedEntry();
    const line = ctl.statusLine();
    return [
      line.key,
      JSON.stringify(line.params ?? null),
      s.scanning,
      s.curEpoch,
      s.pct,
      s.progressText,
      s.progressDone,
      s.unreadable,
      s.mounts,
      sel?.name,
      sel?.size,
      ctl.moved.shown(s.curEpoch, ctl.sizeBy),
      ctl.sizeBy,
      ctl.page.view.lang,
      ctl.page.model.sharedVerdict(),
      ctl.page.model.compare,
      ctl.page.view.dark,
    ];
  };
  useStore(ctl.page, shown);
  const s = ctl.state;
  const sel = ctl.selectedEntry();
  return (
    <StatusBar
      s={s}
      status={ctl.statusLine()}
      selected={sel ? { name: sel.name, size: sel.size } : null}
      onOpenSelected={() => ctl.openInFileManager(ctl.selectedEntry())}
      moved={ctl.moved.shown(s.curEpoch, ctl.sizeBy)}
      sizeBy={ctl.sizeBy}
      onUnreadable={props.onUnreadable}
      shared={ctl.page.model.sharedVerdict()}
      legend={ctl.page.model.compare !== null ? <CompareLegend dark={ctl.page.view.dark} /> : undefined}
    />
  );
}
