// The pure pieces the scan controller decides with: the progress estimate,
// the volume of a path, native error texts, the epoch filter, the self-check
// sampler and the report's file name.

import { describe, expect, it } from 'vitest';
import { progressPercent } from '../../src/app/progress';
import { findDriveForPath } from '../../src/app/drives';
import type { DriveInfo } from '../../src/app/drives';
import { mapScanError } from '../../src/app/nativeErrors';
import { epochDecision } from '../../src/app/epoch';
import { baseName, smokeSampleWrites } from '../../src/app/controller';

const GB = 1e9;

describe('progressPercent', () => {
  const base = { elapsedMs: 0, disk: 0, doneDirs: 0, totalDirs: 0, driveUsedBytes: 0, lastShownPct: 0 };
  it.each([
    [
      '15 s, on disk at 50 %, dirs at 30 %: the smaller data part wins over time',
      { elapsedMs: 15000, disk: 50 * GB, driveUsedBytes: 100 * GB, doneDirs: 30, totalDirs: 100 },
      30,
    ],
    ['15 s with no data: half the time share', { elapsedMs: 15000 }, 10],
    [
      'no volume matched: time alone, capped at 20 after 30 s',
      { elapsedMs: 30000, disk: 90 * GB, doneDirs: 99, totalDirs: 100 },
      20,
    ],
    ['no volume matched, long after: still 20', { elapsedMs: 600000, disk: 90 * GB, doneDirs: 99, totalDirs: 100 }, 20],
    [
      'never below what was shown, even when total_dirs outgrows done_dirs',
      { elapsedMs: 1000, disk: 80 * GB, driveUsedBytes: 100 * GB, doneDirs: 10, totalDirs: 100, lastShownPct: 45 },
      45,
    ],
    [
      'on disk beyond the used space (a sub-folder of a busy volume) capped at 100',
      { disk: 300 * GB, driveUsedBytes: 100 * GB, doneDirs: 500, totalDirs: 400 },
      100,
    ],
    ['no known directories yet: the data part is 0', { elapsedMs: 3000, disk: 50 * GB, driveUsedBytes: 100 * GB }, 2],
    ['rounds half up', { elapsedMs: 0, disk: 125, driveUsedBytes: 1000, doneDirs: 1, totalDirs: 8 }, 13],
    [
      'garbage counters count as 0',
      { elapsedMs: Number.NaN, disk: Number.NaN, driveUsedBytes: 10, doneDirs: 1, totalDirs: 0 },
      0,
    ],
  ])('%s', (_name, input, want) => {
    expect(progressPercent({ ...base, ...input })).toBe(want);
  });
});

describe('findDriveForPath', () => {
  const d = (root: unknown, letter = String(root)): DriveInfo => ({
    letter,
    kind: '',
    label: '',
    root: root as string,
    total: 1,
    free: 0,
  });
  const mac = [d('/'), d('/Volumes/Data'), d('/Volumes/Data Backup')];
  it.each([
    ['a path inside a mounted volume picks that volume over /', mac, '/Volumes/Data/Photos', '/Volumes/Data'],
    ['the volume root itself (bare prefix)', mac, '/Volumes/Data', '/Volumes/Data'],
    ['case does not matter', mac, '/volumes/DATA/x', '/Volumes/Data'],
    ['a sibling whose name extends another does not match it', mac, '/Volumes/Database/x', '/'],
    ['a longer sibling name matches itself', mac, '/Volumes/Data Backup/y', '/Volumes/Data Backup'],
    ['everything else falls to /', mac, '/Users/me', '/'],
    ['a root written with a trailing slash', [d('/'), d('/mnt/usb/')], '/mnt/usb/a', '/mnt/usb/'],
    ['backslash roots', [d('C:\\'), d('D:\\')], 'd:\\games', 'D:\\'],
    ['a bare drive letter', [d('C:\\')], 'C:', 'C:\\'],
  ])('%s', (_name, drives, path, root) => {
    expect(findDriveForPath(drives, path)?.root).toBe(root);
  });

  it('skips records without a string root and finds nothing in an empty or missing list', () => {
    expect(findDriveForPath([d(null), d(42)], '/x')).toBeNull();
    expect(findDriveForPath([], '/x')).toBeNull();
    expect(findDriveForPath(undefined, '/x')).toBeNull();
    expect(findDriveForPath([d('/'), d(null)], '/x')?.root).toBe('/');
  });
  it('the first record found wins a tie', () => {
    expect(findDriveForPath([d('/', 'first'), d('/', 'second')], '/x')?.letter).toBe('first');
  });
});

describe('mapScanError', () => {
  it.each([
    ['路径不存在: /nope', 'err.scanStart'],
    [new Error('路径不存在: /nope'), 'err.scanStart'],
    ['代次不匹配: 请求 1 当前 2', 'err.generic'],
    ['', 'err.generic'],
    [undefined, 'err.generic'],
  ])('%s → %s', (err, key) => {
    expect(mapScanError(err)).toBe(key);
  });
});

describe('epochDecision', () => {
  it.each([
    // curEpoch, scanning, t, epoch → adopt, handle
    ['current epoch is handled', 3, true, 'progress', 3, false, true],
    ['a start of any epoch is handled', 3, true, 'start', 9, false, true],
    ['a start of an older epoch too', 3, false, 'start', 1, false, true],
    ['idle: a newer progress is adopted, not handled', 3, false, 'progress', 4, true, false],
    ['idle: a newer done is adopted and handled: the scan shows complete', 3, false, 'done', 4, true, true],
    ['idle: a newer cancel is dropped', 3, false, 'cancel', 4, false, false],
    ['scanning: a done of another epoch is dropped', 3, true, 'done', 4, false, false],
    ['idle: an older progress is dropped', 3, false, 'progress', 2, false, false],
    ["the old scan's cancel after a restart is dropped", 2, false, 'cancel', 1, false, false],
  ] as const)('%s', (_n, cur, scanning, t, epoch, adopt, handle) => {
    expect(epochDecision(cur, scanning, t, epoch)).toEqual({ adopt, handle });
  });
});

describe('smokeSampleWrites', () => {
  it('writes every 500th call and every start and done line', () => {
    const written: number[] = [];
    for (let n = 1; n <= 1200; n++) if (smokeSampleWrites(n, 'ev:progress')) written.push(n);
    expect(written).toEqual([500, 1000]);
    expect(smokeSampleWrites(7, 'start: /')).toBe(true);
    expect(smokeSampleWrites(8, 'done: children=1 dirs=0 rootSize=5')).toBe(true);
    expect(smokeSampleWrites(9, 'smoke mode: true')).toBe(false);
  });
});

describe('baseName', () => {
  it.each([
    ['/home/u/Documents/Quarrow-Report-1.html', 'Quarrow-Report-1.html'],
    ['C:\\Users\\me\\Documents\\Quarrow-Report-2.html', 'Quarrow-Report-2.html'],
    ['plain.html', 'plain.html'],
  ])('%s', (p, want) => expect(baseName(p)).toBe(want));
});
