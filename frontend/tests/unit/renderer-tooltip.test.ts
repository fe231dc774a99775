import { describe, expect, it } from 'vitest';
import {
  bandTooltipHtml,
  escapeHtml,
  ruleClass,
  tileTooltipHtml,
  tooltipPosition,
  truncateText,
} from '../../src/renderer';
import type { Band, DisplayItem } from '../../src/renderer';
import { CLEAN_SIGN, KEEP_SIGN } from '../../src/renderer/signs';

const item = (extra: Partial<DisplayItem>): DisplayItem => ({
  id: 'd0:f:x',
  name: 'x',
  path: '/r/x',
  isDir: false,
  size: 1536,
  files: 1,
  dirs: 0,
  denied: false,
  timedOut: false,
  done: false,
  ...extra,
});

describe('escapeHtml', () => {
  it.each([
    ['a & b', 'a &amp; b'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['&lt;', '&amp;lt;'],
    [`"quotes" and 'apostrophes' stay`, `"quotes" and 'apostrophes' stay`],
  ])('%j → %j', (input, out) => {
    expect(escapeHtml(input)).toBe(out);
  });
});

describe('tile tooltip', () => {
  it('shows name, path, size with file count, share and hints for a file', () => {
    expect(tileTooltipHtml(item({}), 15360)).toBe(
      '<b>x</b><br>/r/x<br>1.5 KB · 1 file<br>10.0% of scanned total<br>Select it, then press Enter to open in the file manager',
    );
  });

  it('says where a link points, escaped, instead of a size it never has', () => {
    const lines = tileTooltipHtml(item({ name: 'l', path: '/r/l', size: 0, files: 0, link: '<../x>' }), 100).split(
      '<br>',
    );
    expect(lines.slice(0, 3)).toEqual(['<b>l</b>', '/r/l', 'link to &lt;../x&gt;']);
    expect(tileTooltipHtml(item({ link: '' }), 100).split('<br>')[2]).toBe('link (its target cannot be read)');
  });

  it('adds the expand hint, the denied note and the rule line for a directory', () => {
    const html = tileTooltipHtml(
      item({
        isDir: true,
        name: 'Temp',
        path: '/r/Temp',
        files: 12345,
        denied: true,
        timedOut: true,
        rule: { state: 'green', reason: 'rule.reason.tempFiles', action: 'rule.action.safeToEmpty' },
      }),
      0,
    );
    const lines = html.split('<br>');
    expect(lines[2]).toBe('1.5 KB · 12,345 files');
    expect(lines[3]).toBe('0% of scanned total');
    expect(lines[4]).toBe(
      'Click to expand in place, double-click or Enter to open full-size; click the border to collapse',
    );
    // Enter opens a folder full-size: no word of the file manager.
    expect(html).not.toContain('file manager');
    // Denied wins over timed out.
    expect(lines[5]).toBe('<span class="rule-red">No permission to read, not counted</span>');
    expect(lines[6]).toMatch(/^<span class="rule-green"><svg class="rule-sign" .+<\/svg> .+ · .+<\/span>$/);
    expect(lines[6]).not.toContain('rule.reason');
  });

  it('escapes every text that comes from the disk or from user rules', () => {
    const html = tileTooltipHtml(
      item({ name: '<b>n&m</b>', path: '/r/<script>', rule: { state: 'red', reason: '<i>why</i>', action: 'a & b' } }),
      1,
    );
    expect(html).toContain('<b>&lt;b&gt;n&amp;m&lt;/b&gt;</b>');
    expect(html).toContain('/r/&lt;script&gt;');
    expect(html).toContain('<span class="rule-red">' + KEEP_SIGN + ' &lt;i&gt;why&lt;/i&gt; · a &amp; b</span>');
    expect(html).not.toContain('<script>');
  });

  it.each([
    // Every state but green is tinted like red, so it is advice to keep.
    ['green', '<span class="rule-green">' + CLEAN_SIGN + ' r · a</span>'],
    ['red', '<span class="rule-red">' + KEEP_SIGN + ' r · a</span>'],
    ['amber', '<span class="rule-red">' + KEEP_SIGN + ' r · a</span>'],
    ['GREEN', '<span class="rule-red">' + KEEP_SIGN + ' r · a</span>'],
    ['x" onmouseover="alert(1)', '<span class="rule-red">' + KEEP_SIGN + ' r · a</span>'],
  ])('a rule of state %s shows the sign and colour of its tint', (state, line) => {
    expect(tileTooltipHtml(item({ rule: { state, reason: 'r', action: 'a' } }), 1)).toContain(line);
    expect(ruleClass(state)).toBe(line.slice(13, line.indexOf('">')));
  });

  // As emoji the signs showed an empty box where no colour emoji font is installed.
  it('draws the two signs as SVG in the line colour, with no character a font must supply', () => {
    for (const sign of [CLEAN_SIGN, KEEP_SIGN]) {
      expect(sign).toMatch(/^<svg class="rule-sign" [^>]*aria-hidden="true"[^>]*>.*<\/svg>$/);
      expect(sign).toMatch(/^[\x20-\x7e]*$/);
      expect(sign).not.toMatch(/<text/);
      expect(sign).toContain('currentColor');
    }
    expect(CLEAN_SIGN).not.toBe(KEEP_SIGN);
  });

  it('leaves out share, open hint and the empty path for pseudo tiles', () => {
    const html = tileTooltipHtml(
      item({ id: '__free__', name: 'Free space 2.0 KB', path: '', size: 2048, files: 0, special: 'free' }),
      100,
    );
    expect(html).toBe('<b>Free space 2.0 KB</b><br>2.0 KB');
  });
});

describe('band tooltip and placement', () => {
  it('has the name, the size and the collapse hint', () => {
    const band: Band = { id: 'd4', name: 'a<b', size: 1024, depth: 0, rect: { x: 0, y: 0, w: 1, h: 1 }, band: 3 };
    expect(bandTooltipHtml(band)).toBe(
      '<b>a&lt;b</b><br>1.0 KB<br>Click to collapse this folder, double-click to open it full-size',
    );
  });

  // A 300 × 160 box in an 800 × 600 region.
  it.each([
    ['away from the edges: below and right of the pointer', 100, 50, { left: 114, top: 64 }],
    ['just fits at the right edge', 486, 50, { left: 500, top: 64 }],
    ['one pixel more: left of the pointer', 487, 50, { left: 173, top: 64 }],
    ['just fits at the bottom', 100, 426, { left: 114, top: 440 }],
    ['one pixel more: above the pointer', 100, 427, { left: 114, top: 253 }],
    ['bottom right corner: above and left', 790, 590, { left: 476, top: 416 }],
    ['no room left of the pointer either: against the left edge', 200, 50, { left: 0, top: 64 }, 700],
    ['a box taller than the region: from its top', 100, 300, { left: 114, top: 0 }, 300, 700],
  ])('%s', (_name, x, y, pos, w = 300, h = 160) => {
    expect(tooltipPosition(x, y, w, h, 800, 600)).toEqual(pos);
  });
});

describe('truncateText', () => {
  const measure = (s: string) => Array.from(s).length * 6;
  it.each([
    ['fits', 'abcdef', 36, 'abcdef'],
    ['cut with an ellipsis', 'abcdefgh', 36, 'abcde…'],
    ['one character that does not fit', 'W', 3, 'W…'],
    ['never below one character', 'abcdef', 1, 'a…'],
    ['emoji are not split', '😀😀😀😀', 18, '😀😀…'],
  ])('%s', (_name, text, max, out) => {
    expect(truncateText(text, max, measure)).toBe(out);
  });

  it('keeps the longest prefix that fits even with uneven glyph widths', () => {
    const wide = (s: string) => Array.from(s).reduce((a, c) => a + (c === 'W' ? 12 : c === '…' ? 6 : 3), 0);
    // Dropping one character at a time from the end gives the same answer.
    for (let max = 6; max < 60; max++) {
      const text = 'WiWiiWWiWiiiW';
      let k = text.length - 1;
      while (k > 1 && wide(text.slice(0, k) + '…') > max) k--;
      const expected = wide(text) <= max ? text : text.slice(0, k) + '…';
      expect(truncateText(text, max, wide)).toBe(expected);
    }
  });
});
