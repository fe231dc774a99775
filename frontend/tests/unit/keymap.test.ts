// @vitest-environment jsdom
// The window's one keymap: which action a key press runs, by where the focus
// is, and what goes on to the window when a region does not use a key.

import { beforeEach, describe, expect, it } from 'vitest';
import { Keymap, bindingOf, regionOf } from '../../src/app/keymap';
import type { KeyAction, Region } from '../../src/app/keymap';

beforeEach(() => {
  document.body.innerHTML = `
    <canvas id="treemap" tabindex="0"></canvas>
    <div id="list" tabindex="0"><div class="lp-row" id="row"></div></div>
    <input id="addr"><input id="filter">
    <div id="ctxmenu"><div class="mi" id="mi" tabindex="-1"></div></div>
    <button id="btn"></button>
    <aside id="findpanel"><input id="findfield"><button id="findstop"></button>
      <div id="find-results" tabindex="0"><div id="fres"></div></div></aside>`;
});

const el = (id: string) => document.getElementById(id)!;

function press(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  Object.defineProperty(e, 'target', { value: target });
  return e;
}

/** A keymap whose every region records what it was asked, and uses the key unless told otherwise. */
function recording(unused: KeyAction[] = []) {
  const log: string[] = [];
  const km = new Keymap();
  const actions: KeyAction[] = [
    'move',
    'activate',
    'up',
    'menu',
    'trash',
    'scanAddress',
    'clearFilter',
    'revealSelected',
    'closeOverlay',
    'findRun',
    'closeFind',
  ];
  for (const region of ['map', 'list', 'address', 'filter', 'find', 'results', 'window'] as Region[]) {
    km.register(
      region,
      Object.fromEntries(
        actions.map((a) => [
          a,
          () => {
            log.push(region + ':' + a);
            return !unused.includes(a);
          },
        ]),
      ),
    );
  }
  return { km, log };
}

describe('the keymap', () => {
  it.each([
    ['treemap', 'map'],
    ['list', 'list'],
    ['row', 'list'],
    ['addr', 'address'],
    ['filter', 'filter'],
    ['mi', 'dialog'],
    ['btn', 'window'],
    ['findfield', 'find'],
    ['findstop', 'find'],
    ['fres', 'results'],
  ])('#%s is in the region %s', (id, region) => {
    expect(regionOf(el(id))).toBe(region);
  });

  it.each([
    ['treemap', 'Enter', {}, ['map:activate']],
    ['list', 'Enter', {}, ['list:activate']],
    ['addr', 'Enter', {}, ['address:scanAddress']],
    ['btn', 'Enter', {}, ['window:revealSelected']],
    ['mi', 'Enter', {}, []],
    ['treemap', 'ArrowLeft', {}, ['map:move']],
    ['list', 'PageDown', {}, ['list:move']],
    ['treemap', 'PageDown', {}, []],
    ['list', 'Delete', {}, ['list:trash']],
    ['list', 'Delete', { shiftKey: true }, []],
    ['treemap', 'F10', { shiftKey: true }, ['map:menu']],
    ['treemap', 'F10', {}, []],
    ['treemap', 'ArrowUp', { ctrlKey: true }, []],
    ['findfield', 'Enter', {}, ['find:findRun']],
    ['findfield', 'Escape', {}, ['find:closeFind']],
    ['findfield', 'ArrowDown', {}, []],
    ['fres', 'Enter', {}, ['results:activate']],
    ['fres', 'End', {}, ['results:move']],
    ['fres', 'F10', { shiftKey: true }, ['results:menu']],
    ['fres', 'Escape', {}, ['results:closeFind']],
    ['fres', 'Delete', {}, []],
  ] as [string, string, KeyboardEventInit, string[]][])('%s %s %j runs %j', (id, key, init, ran) => {
    const { km, log } = recording();
    const e = press(el(id), key, init);
    expect(km.dispatch(e)).toBe(ran.length > 0);
    expect(log).toEqual(ran);
    expect(e.defaultPrevented).toBe(ran.length > 0);
  });

  it('a key a region does not use goes on to the window: Enter on nothing selected, Escape in the filter', () => {
    const { km, log } = recording(['activate', 'clearFilter', 'revealSelected', 'closeOverlay']);
    km.dispatch(press(el('treemap'), 'Enter'));
    km.dispatch(press(el('filter'), 'Escape'));
    expect(log).toEqual(['map:activate', 'window:revealSelected', 'filter:clearFilter', 'window:closeOverlay']);
  });

  it('a region whose view is gone runs nothing', () => {
    const km = new Keymap();
    const off = km.register('map', { activate: () => true });
    off();
    expect(km.dispatch(press(el('treemap'), 'Enter'))).toBe(false);
    expect(
      bindingOf({ key: 'Enter', shiftKey: false, ctrlKey: false, altKey: false, metaKey: false }, 'map')?.action,
    ).toBe('activate');
  });
});
