import { describe, expect, it } from 'vitest';
import {
  PALETTES,
  bandColor,
  contrastRatio,
  dirColor,
  labelInk,
  shadeDepth,
  fileColor,
  keyCss,
  mixColor,
  rgbCss,
  tileColor,
  tileColorKey,
} from '../../src/renderer';
import type { ColorSubject } from '../../src/renderer';

describe('computed colours', () => {
  it.each([
    [1, [49, 112, 190]],
    [2, [52, 115, 200]],
    [3, [55, 118, 210]],
    [5, [61, 124, 230]],
    [9, [61, 124, 230]],
  ])('directory at depth %d is %j in both themes', (depth, rgb) => {
    expect(dirColor(depth)).toEqual(rgb);
  });

  it.each([
    [1_000_000, 'dark', [178, 178, 186]],
    [1_000_000, 'light', [172, 172, 164]],
    [0, 'dark', [140, 140, 148]],
    [0, 'light', [215, 215, 207]],
    [1e15, 'dark', [215, 215, 223]],
    [1e15, 'light', [130, 130, 122]],
  ])('file of %d bytes in %s is %j', (size, theme, rgb) => {
    expect(fileColor(size, theme)).toEqual(rgb);
  });

  it.each([
    [0, 'dark', [30, 66, 102]],
    [9, 'dark', [41, 77, 129]],
    [0, 'light', [208, 221, 236]],
    [6, 'light', [193, 206, 209]],
  ])('band at depth %d in %s is %j', (depth, theme, rgb) => {
    expect(bandColor(depth, theme)).toEqual(rgb);
  });

  it('mixes per channel with exact halves rounded up', () => {
    // 10 × 55 % is exactly 5.5 on paper, which binary floating point would round down.
    expect(mixColor([0, 0, 0], [10, 11, 1], 55)).toEqual([6, 6, 1]);
    expect(mixColor([10, 10, 10], [0, 1, 11], 50)).toEqual([5, 6, 11]);
  });

  it('renders channels as interned #rrggbb', () => {
    expect(rgbCss([49, 112, 190])).toBe('#3170be');
    // The first answer is made, the second comes from the cache: both the same text.
    expect(rgbCss([0, 5, 255])).toBe('#0005ff');
    expect(rgbCss([0, 5, 255])).toBe('#0005ff');
    expect(keyCss(0x0005ff)).toBe('#0005ff');
  });
});

describe('tile colour', () => {
  const dir = (extra: Partial<ColorSubject> = {}): ColorSubject => ({ isDir: true, size: 1, ...extra });
  const green = { state: 'green' };
  const red = { state: 'red' };

  it.each<[string, ColorSubject, number, string, readonly number[]]>([
    ['a plain directory', dir(), 1, 'dark', [49, 112, 190]],
    [
      'a green-rule directory (55 % towards green)',
      dir({ rule: green }),
      1,
      'dark',
      mixColor([49, 112, 190], PALETTES.dark.ruleGreen, 55),
    ],
    [
      'a red-rule directory (50 % towards red)',
      dir({ rule: red }),
      1,
      'light',
      mixColor([49, 112, 190], PALETTES.light.ruleRed, 50),
    ],
    [
      'an unknown state, tinted like red',
      dir({ rule: { state: 'amber' } }),
      1,
      'dark',
      mixColor([49, 112, 190], PALETTES.dark.ruleRed, 50),
    ],
    ['a denied directory, whatever its rule', dir({ denied: true, rule: green }), 1, 'dark', PALETTES.dark.denied],
    ['a timed-out directory', dir({ timedOut: true }), 3, 'light', PALETTES.light.denied],
    [
      'the folded files, never tinted',
      { isDir: false, size: 5, agg: true, rule: green },
      1,
      'dark',
      PALETTES.dark.folded,
    ],
    ['free space', { isDir: false, size: 5, special: 'free' }, 1, 'light', PALETTES.light.free],
    ['unscanned space', { isDir: false, size: 5, special: 'unscanned' }, 1, 'dark', PALETTES.dark.unscanned],
    ['a file', { isDir: false, size: 1_000_000 }, 4, 'dark', [178, 178, 186]],
    [
      'a red-rule file',
      { isDir: false, size: 1_000_000, rule: red },
      4,
      'dark',
      mixColor([178, 178, 186], PALETTES.dark.ruleRed, 50),
    ],
  ])('%s', (_name, item, depth, theme, rgb) => {
    expect(tileColor(item, depth, theme)).toEqual(rgb);
  });

  it('a green-rule depth-1 directory in the dark theme is (56, 118, 120)', () => {
    // 49 + (61 − 49) × 0.55 = 55.6; 112 + (122 − 112) × 0.55 = 117.5; 190 + (63 − 190) × 0.55 = 120.15
    expect(tileColor(dir({ rule: green }), 1, 'dark')).toEqual([56, 118, 120]);
  });
});

describe('colours as numbers, for the painter', () => {
  const subjects: [string, ColorSubject, number][] = [
    ['a plain file', { isDir: false, size: 123456 }, 1],
    ['an empty file', { isDir: false, size: 0 }, 1],
    ['a file to clean', { isDir: false, size: 10, rule: { state: 'green' } }, 1],
    ['a file to keep', { isDir: false, size: 10, rule: { state: 'red' } }, 1],
    ['a folder at depth 3', { isDir: true, size: 10 }, 3],
    ['a denied folder', { isDir: true, size: 10, denied: true }, 1],
    ['the folded files', { isDir: false, size: 10, agg: true, rule: { state: 'green' } }, 2],
    ['free space', { isDir: false, size: 10, special: 'free' }, 1],
  ];
  it.each(subjects)('%s: the same colour as tileColor, in both themes', (_name, subject, depth) => {
    for (const theme of ['dark', 'light']) {
      expect(keyCss(tileColorKey(subject, depth, theme))).toBe(rgbCss(tileColor(subject, depth, theme)));
    }
  });
});

describe('labels on tiles', () => {
  const green = { state: 'green' };
  const red = { state: 'red' };
  const subjects: [string, ColorSubject][] = [
    ['a folder', { isDir: true, size: 1 }],
    ['a folder to clean', { isDir: true, size: 1, rule: green }],
    ['a folder to keep', { isDir: true, size: 1, rule: red }],
    ['an unreadable folder', { isDir: true, size: 1, denied: true }],
    ['another file system', { isDir: true, size: 0, mount: 'nfs' }],
    ['a folder’s own files', { isDir: false, size: 1, agg: true }],
    ['free space', { isDir: false, size: 1, special: 'free' }],
    ['unscanned space', { isDir: false, size: 1, special: 'unscanned' }],
    ...[0, 1, 1e3, 1e6, 1e9, 1e12, 1e15].flatMap((size): [string, ColorSubject][] => [
      [`a file of ${size} bytes`, { isDir: false, size }],
      [`a file of ${size} bytes to clean`, { isDir: false, size, rule: green }],
      [`a file of ${size} bytes to keep`, { isDir: false, size, rule: red }],
    ]),
  ];
  it.each(subjects)('%s: its name stands out at least 4.5:1 at every depth, in both themes', (_what, subject) => {
    for (const theme of ['dark', 'light'])
      for (let depth = 0; depth <= 12; depth++) {
        const bg = tileColor(subject, shadeDepth(depth), theme);
        const ink = labelInk(bg) === '#ffffff' ? ([255, 255, 255] as const) : ([0, 0, 0] as const);
        expect(contrastRatio(ink, bg)).toBeGreaterThanOrEqual(4.5);
      }
  });

  it('a nested folder never takes the colour of the folder it is in, however deep', () => {
    for (let depth = 0; depth < 40; depth++) {
      expect(dirColor(shadeDepth(depth + 1))).not.toEqual(dirColor(shadeDepth(depth)));
    }
  });
});
