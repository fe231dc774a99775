// Contrast of the main window's labels in both themes, computed from the style
// sheets themselves: each text colour against what lies under it (translucent
// layers composed over the opaque ones below), at least 4.5:1 for text and
// 3:1 for the tint marks, which carry meaning without being text.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const here = path.dirname(new URL(import.meta.url).pathname);
const sheet = (name: string) => readFileSync(path.join(here, '../../styles', name), 'utf8');

type Theme = 'dark' | 'light';
type Rgba = [number, number, number, number];

interface Rule {
  selectors: string[];
  decls: Map<string, string>;
}

function parseRules(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  for (const m of text.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const decls = new Map<string, string>();
    for (const d of m[2].split(';')) {
      const i = d.indexOf(':');
      if (i > 0) decls.set(d.slice(0, i).trim(), d.slice(i + 1).trim());
    }
    rules.push({ selectors: m[1].split(',').map((s) => s.trim().replace(/\s+/g, ' ')), decls });
  }
  return rules;
}

const RULES = [...parseRules(sheet('tokens.css')), ...parseRules(sheet('style.css'))];

/** The custom properties of a theme: the dark ones, and for light the light ones over them. */
function variables(theme: Theme): Map<string, string> {
  const vars = new Map<string, string>();
  const scopes = theme === 'dark' ? [':root'] : [':root', ':root.light'];
  for (const scope of scopes) {
    for (const r of RULES) {
      if (!r.selectors.includes(scope)) continue;
      for (const [k, v] of r.decls) if (k.startsWith('--')) vars.set(k, v);
    }
  }
  return vars;
}

function resolve(value: string, vars: Map<string, string>, depth = 0): string {
  if (depth > 10) throw new Error('var() loop in ' + value);
  return value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => {
    const v = vars.get(name);
    if (v === undefined) throw new Error('undefined ' + name);
    return resolve(v, vars, depth + 1);
  });
}

/** The value of `prop` for an element matched by `selector`; the light theme's own rule wins there. */
function declared(selector: string, prop: string[], theme: Theme): string | null {
  const wanted = theme === 'light' ? [':root.light ' + selector, selector] : [selector];
  for (const sel of wanted) {
    let found: string | null = null;
    for (const r of RULES) {
      if (!r.selectors.includes(sel)) continue;
      for (const p of prop) if (r.decls.has(p)) found = r.decls.get(p)!;
    }
    if (found !== null) return found;
  }
  return null;
}

function parseColor(text: string): Rgba {
  const s = text.trim().toLowerCase();
  let m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(s);
  if (m) {
    const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16), 1];
  }
  m = /^rgba?\(([^)]+)\)$/.exec(s);
  if (m) {
    const [r, g, b, a = '1'] = m[1].split(',').map((x) => x.trim());
    return [Number(r), Number(g), Number(b), Number(a)];
  }
  throw new Error('not a colour: ' + text);
}

function colorOf(selector: string, prop: 'color' | 'background', theme: Theme): Rgba {
  const props = prop === 'color' ? ['color'] : ['background', 'background-color'];
  const v = declared(selector, props, theme);
  if (v === null) throw new Error(`${selector} has no ${prop}`);
  return parseColor(resolve(v, variables(theme)));
}

function over(top: Rgba, below: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as Rgba;
}

/** The opaque colour of a stack of backgrounds, the first (opaque) one at the bottom. */
function backdrop(layers: string[], theme: Theme): Rgba {
  let c = colorOf(layers[0], 'background', theme);
  expect(c[3], `${layers[0]} is opaque`).toBe(1);
  for (const l of layers.slice(1)) c = over(colorOf(l, 'background', theme), c);
  return c;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (v: number) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const STATUS = ['body', '#status'];
const PBAR = [...STATUS, '#pbar'];
const PANEL = ['#listpanel'];
const ROWS: [string, string[]][] = [
  ['plain row', PANEL],
  ['hovered row', [...PANEL, '.lp-row.hover']],
  ['selected row', [...PANEL, '.lp-row.sel']],
];

/** [what, text selector, background layers] */
const TEXT: [string, string, string[]][] = [
  ['progress label over the track', '#pbar-text', PBAR],
  ['progress label over the running fill', '#pbar-fill .pbar-label', [...PBAR, '#pbar-fill']],
  ['progress label over the finished fill', '#pbar.done #pbar-fill .pbar-label', [...PBAR, '#pbar.done #pbar-fill']],
  ['selection in the status bar', '#st-sel', STATUS],
  ['list title bar count', '.lp-count', PANEL],
  ['list column heads', '.lp-colrow', PANEL],
  ['empty list note', '.lp-empty', PANEL],
  ...ROWS.flatMap(([row, bg]): [string, string, string[]][] => [
    [`name on a ${row}`, '.lp-row', bg],
    [`size on a ${row}`, '.lp-row .lp-size', bg],
    [`share on a ${row}`, '.lp-pct', bg],
    [`note on a ${row}`, '.lp-note', bg],
    [`growth on a ${row}`, '.lp-row .lp-change.grew', bg],
    [`shrinking on a ${row}`, '.lp-row .lp-change.shrank', bg],
    [`a new folder's change on a ${row}`, '.lp-row .lp-change.new', bg],
    [`what it was on a ${row}`, '.lp-row .lp-was', bg],
  ]),
  ['keep advice in the tooltip', '#tooltip .rule-red', ['body', '#tooltip']],
  ['space freed in the status bar', '#st-freed', STATUS],
  ['Move to Trash in the context menu', '#ctxmenu .mi.danger', ['#ctxmenu']],
  ['Undo in a toast', '.toast-action', ['.toast']],
  ['the Trash dialog confirming button', '.dlg-actions .btn-danger', ['.dlg-actions .btn-danger']],
  ['the Trash dialog note', '.trash-note', ['dialog#dlg-trash']],
  ['keep advice in the Trash dialog', '.trash-keep-head', ['dialog#dlg-trash', '.trash-keep']],
  ['the rule reason in the Trash dialog', '.trash-keep-why', ['dialog#dlg-trash', '.trash-keep']],
  ['cleanup advice in the tooltip', '#tooltip .rule-green', ['body', '#tooltip']],
  ['a note in the tooltip', '#tooltip .tip-note', ['body', '#tooltip']],
  ['unreadable folders in the status bar', '#st-unreadable', STATUS],
  ['mount points in the status bar', '#st-mounts', STATUS],
  ['the size shown in the status bar', '#st-sizes', STATUS],
  ['the Scan button of a mount point', '.lp-act', [...PANEL, '.lp-act']],
  ['data other names keep, in the Trash dialog', '.trash-shared', ['dialog#dlg-trash', '.trash-shared']],
  ['a folder that could not be read, in their list', '.ur-item', ['dialog#dlg-unreadable']],
  ['why it could not be read', '.ur-why', ['dialog#dlg-unreadable']],
];

/** [what, mark selector (its background), background layers] */
const MARKS: [string, string, string[]][] = ROWS.flatMap(([row, bg]): [string, string, string[]][] =>
  ['green', 'red', 'denied', 'mount'].map((tint): [string, string, string[]] => [
    `${tint} tint on a ${row}`,
    `.tint-${tint} .lp-tint`,
    bg,
  ]),
);

describe.each<Theme>(['dark', 'light'])('contrast in the %s theme', (theme) => {
  it.each(TEXT)('%s: at least 4.5:1', (_what, fg, bg) => {
    const ratio = contrast(colorOf(fg, 'color', theme), backdrop(bg, theme));
    expect(Math.round(ratio * 100) / 100).toBeGreaterThanOrEqual(4.5);
  });

  it.each(MARKS)('%s: at least 3:1', (_what, mark, bg) => {
    const ratio = contrast(colorOf(mark, 'background', theme), backdrop(bg, theme));
    expect(Math.round(ratio * 100) / 100).toBeGreaterThanOrEqual(3);
  });
});

describe('the contrast formula', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#ffffff', 1],
    ['#767676', '#ffffff', 4.54],
  ])('%s on %s is %d:1', (a, b, want) => {
    expect(contrast(parseColor(a), parseColor(b))).toBeCloseTo(want, 2);
  });
});
