// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText, showToast } from '../../src/app/dom';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('copyText', () => {
  function withClipboard(clipboard: unknown) {
    Object.defineProperty(window.navigator, 'clipboard', { value: clipboard, configurable: true });
  }
  function spyExec() {
    const seen: (string | null)[] = [];
    // jsdom has no copy command; record what was selected when it ran.
    (document as unknown as { execCommand: (c: string) => boolean }).execCommand = vi.fn((cmd: string) => {
      const ta = document.querySelector('textarea');
      seen.push(cmd === 'copy' && ta ? ta.value : null);
      return true;
    });
    return seen;
  }

  it.each([
    ['no clipboard interface', undefined],
    ['a clipboard that refuses', { writeText: () => Promise.reject(new Error('not allowed')) }],
  ])('falls back to a scratch text area with %s, and removes it', async (_n, clip) => {
    withClipboard(clip);
    const seen = spyExec();
    await copyText('/Users/me/a b.txt');
    expect(seen).toEqual(['/Users/me/a b.txt']);
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('uses the clipboard interface when it works', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    withClipboard({ writeText });
    const seen = spyExec();
    await copyText('x');
    expect(writeText).toHaveBeenCalledWith('x');
    expect(seen).toEqual([]);
  });

  it('swallows a failing copy command', async () => {
    withClipboard(undefined);
    (document as unknown as { execCommand: () => boolean }).execCommand = () => {
      throw new Error('denied');
    };
    await expect(copyText('x')).resolves.toBeUndefined();
    expect(document.querySelector('textarea')).toBeNull();
  });
});

describe('showToast', () => {
  it('stacks in order, shows on the next frame, fades after the duration and leaves 200 ms later', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="toasts"></div>';
    showToast('ok', 'first');
    showToast('err', 'second', 1000);
    const classes = () =>
      [...document.querySelectorAll('#toasts .toast')].map((e) => e.className + ':' + e.textContent);
    expect(classes()).toEqual(['toast ok:first', 'toast err:second']);
    vi.advanceTimersByTime(20);
    expect(classes()).toEqual(['toast ok show:first', 'toast err show:second']);
    vi.advanceTimersByTime(1000);
    expect(classes()).toEqual(['toast ok show:first', 'toast err:second']);
    vi.advanceTimersByTime(200);
    expect(classes()).toEqual(['toast ok show:first']);
    vi.advanceTimersByTime(3500 - 1220 + 200);
    expect(classes()).toEqual([]);
  });

  it('with an action: a button that runs it once and takes the toast away at once', () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="toasts"></div>';
    let runs = 0;
    showToast('ok', 'Moved to Trash: a (1 B)', 10000, document, { label: 'Undo', run: () => runs++ });
    vi.advanceTimersByTime(20);
    const toast = document.querySelector('#toasts .toast')!;
    expect([toast.className, toast.querySelector('.toast-text')?.textContent]).toEqual([
      'toast ok with-action show',
      'Moved to Trash: a (1 B)',
    ]);
    const button = toast.querySelector('button')!;
    button.click();
    button.click();
    expect(runs).toBe(1);
    expect(toast.classList.contains('show')).toBe(false);
    vi.advanceTimersByTime(200);
    expect(document.querySelector('#toasts .toast')).toBeNull();
    // The toast's own timer, cancelled by the press, does nothing later.
    vi.advanceTimersByTime(10000);
    expect(runs).toBe(1);
  });
});
