// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { UpdateDialog } from '../../src/update/UpdateDialog';
import { UPDATE_DIALOG_TEXT, updateDialogTexts } from '../../src/update/texts';
import type { UpdatePhase, UpdateSnapshot } from '../../src/update/controller';

let host: HTMLElement;
const handlers = () => ({ onAccept: vi.fn(), onDismiss: vi.fn(), onRetry: vi.fn(), onInstall: vi.fn() });
type Handlers = ReturnType<typeof handlers>;

function snap(phase: UpdatePhase, extra: Partial<UpdateSnapshot> = {}): UpdateSnapshot {
  return phase === 'idle'
    ? { phase, version: null, notes: '', percent: 0, managed: false }
    : { phase, version: '0.9.12', notes: 'Faster scans.', percent: 0, managed: false, ...extra };
}

function show(snapshot: UpdateSnapshot, h: Handlers = handlers(), lang = 'en') {
  act(() => render(<UpdateDialog snapshot={snapshot} lang={lang} {...h} />, host));
  return { h, dialog: host.querySelector('dialog') };
}

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  // jsdom has the element but not its modal behaviour.
  HTMLDialogElement.prototype.showModal = vi.fn(function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  });
  HTMLDialogElement.prototype.close = vi.fn(function (this: HTMLDialogElement) {
    this.removeAttribute('open');
    this.dispatchEvent(new Event('close'));
  });
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const text = (el: Element | null) => el?.textContent ?? null;
const buttons = (d: Element | null) =>
  [...(d?.querySelectorAll('.ozk-dialog-actions button') ?? [])].map((b) => `${b.className}: ${b.textContent}`);

describe('UpdateDialog markup', () => {
  it('renders nothing while idle', () => {
    const { dialog } = show(snap('idle'));
    expect(dialog).toBeNull();
    expect(host.innerHTML).toBe('');
  });

  it.each([
    [
      'offered',
      snap('offered'),
      { notes: 'Faster scans.', bar: null, status: null },
      ['ozk-btn ozk-btn-ghost: Later', 'ozk-btn ozk-btn-primary: Update now'],
    ],
    [
      'downloading',
      snap('downloading', { percent: 42 }),
      { notes: null, bar: '42%', status: 'Downloading update… 42%' },
      null,
    ],
    [
      'ready',
      snap('ready', { percent: 100 }),
      { notes: null, bar: '100%', status: 'Update downloaded and ready to install.' },
      ['ozk-btn ozk-btn-primary: Install and Restart'],
    ],
    [
      'error',
      snap('error'),
      { notes: null, bar: null, status: 'Update download failed.' },
      ['ozk-btn ozk-btn-ghost: Later', 'ozk-btn ozk-btn-primary: Retry'],
    ],
  ] as const)('%s', (phase, snapshot, parts, expectedButtons) => {
    const { dialog } = show(snapshot);
    expect(dialog?.className).toBe('ozk-dialog ozk-update');
    expect(dialog?.firstElementChild?.matches('h3.ozk-dialog-title')).toBe(true);
    expect(text(dialog!.querySelector('h3'))).toBe('New version 0.9.12');
    expect(text(dialog!.querySelector('div.ozk-dialog-body > p.ozk-update-notes'))).toBe(parts.notes);
    const progress = dialog!.querySelector('div.ozk-update-progress');
    expect(progress?.getAttribute('aria-hidden') ?? null).toBe(parts.bar === null ? null : 'true');
    expect((progress?.querySelector('div.ozk-update-bar') as HTMLElement | null)?.style.width ?? null).toBe(parts.bar);
    const status = dialog!.querySelector('p.ozk-update-status');
    expect(text(status)).toBe(parts.status);
    if (status) {
      expect(status.getAttribute('aria-live')).toBe('polite');
      expect(status.classList.contains('is-error')).toBe(phase === 'error');
    }
    if (expectedButtons === null) expect(dialog!.querySelector('.ozk-dialog-actions')).toBeNull();
    else expect(buttons(dialog)).toEqual(expectedButtons);
    // Order: title, notes, bar, status, actions.
    const order = [...dialog!.children].map((c) => c.className);
    const expectedOrder = [
      'ozk-dialog-title',
      'ozk-dialog-body',
      'ozk-update-progress',
      'ozk-update-status',
      'ozk-dialog-actions',
    ];
    expect(order.map((c) => c.replace(' is-error', ''))).toEqual(
      expectedOrder.filter((c) => order.some((o) => o.startsWith(c))),
    );
  });

  it('empty notes leave out the body; notes are plain text', () => {
    expect(show(snap('offered', { notes: '' })).dialog!.querySelector('.ozk-dialog-body')).toBeNull();
    const { dialog } = show(snap('offered', { notes: '<b>bold</b>\nline two' }));
    const p = dialog!.querySelector('.ozk-update-notes')!;
    expect(p.textContent).toBe('<b>bold</b>\nline two');
    expect(p.querySelector('b')).toBeNull();
  });

  it.each([
    ['zh', '发现新版本 0.9.12', '正在下载更新… 7%'],
    ['de', 'Neue Version 0.9.12', 'Update wird geladen… 7%'],
    ['ja', '新しいバージョン 0.9.12', 'アップデートをダウンロード中… 7%'],
    ['es', 'Nueva versión 0.9.12', 'Descargando actualización… 7%'],
    ['fr', 'New version 0.9.12', 'Downloading update… 7%'],
  ])('language %s', (lang, title, status) => {
    const { dialog } = show(snap('downloading', { percent: 7 }), handlers(), lang);
    expect(text(dialog!.querySelector('h3'))).toBe(title);
    expect(text(dialog!.querySelector('.ozk-update-status'))).toBe(status);
  });

  it('a missing version gives an empty title value', () => {
    const { dialog } = show(snap('offered', { version: null }));
    expect(text(dialog!.querySelector('h3'))).toBe('New version ');
  });

  it('every language has every text, and unknown codes fall back to English', () => {
    const keys = Object.keys(UPDATE_DIALOG_TEXT.en).sort();
    for (const [lang, texts] of Object.entries(UPDATE_DIALOG_TEXT))
      expect(Object.keys(texts).sort(), lang).toEqual(keys);
    expect(updateDialogTexts('toString')).toBe(UPDATE_DIALOG_TEXT.en);
  });
});

describe('UpdateDialog behaviour', () => {
  it('opens modally when the phase leaves idle and closes when it returns', () => {
    const h = handlers();
    show(snap('idle'), h);
    const { dialog } = show(snap('offered'), h);
    expect(HTMLDialogElement.prototype.showModal).toHaveBeenCalledTimes(1);
    expect(dialog!.open).toBe(true);
    show(snap('downloading'), h); // still the same dialog, not opened again
    expect(host.querySelector('dialog')).toBe(dialog);
    expect(HTMLDialogElement.prototype.showModal).toHaveBeenCalledTimes(1);
    show(snap('idle'), h);
    expect(dialog!.open).toBe(false);
    expect(host.querySelector('dialog')).toBeNull();
  });

  it.each([
    ['offered', 0, 'Later', 'onDismiss'],
    ['offered', 1, 'Update now', 'onAccept'],
    ['error', 0, 'Later', 'onDismiss'],
    ['error', 1, 'Retry', 'onRetry'],
    ['ready', 0, 'Install and Restart', 'onInstall'],
  ] as const)('in %s, button %i (%s) runs %s', (phase, index, label, handler) => {
    const { h, dialog } = show(snap(phase));
    const button = dialog!.querySelectorAll('.ozk-dialog-actions button')[index] as HTMLButtonElement;
    expect(button.textContent).toBe(label);
    act(() => button.click());
    for (const [name, fn] of Object.entries(h)) expect(fn, name).toHaveBeenCalledTimes(name === handler ? 1 : 0);
  });

  it.each([
    ['offered', true],
    ['error', true],
    ['downloading', false],
    ['ready', false],
  ] as const)('Escape in %s: prevented, dismisses: %s', (phase, dismisses) => {
    const { h, dialog } = show(snap(phase));
    const cancel = new Event('cancel', { cancelable: true });
    act(() => {
      dialog!.dispatchEvent(cancel);
    });
    expect(cancel.defaultPrevented).toBe(true);
    expect(h.onDismiss).toHaveBeenCalledTimes(dismisses ? 1 : 0);
    expect(dialog!.open).toBe(true);
  });

  it('a close forced by the engine while downloading reopens the dialog', () => {
    const { dialog } = show(snap('downloading', { percent: 10 }));
    act(() => dialog!.close());
    expect(dialog!.open).toBe(true);
  });
});
