import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  EXPORT_ERROR_FALLBACK,
  EXPORT_ERROR_KEYS,
  NATIVE_ERROR_TEXTS,
  RESTORE_ERROR_KEYS,
  SCAN_ERROR_FALLBACK,
  SCAN_ERROR_KEYS,
  TRASH_ERROR_FALLBACK,
  TRASH_ERROR_KEYS,
  UNSHOWN_CODES,
  exportErrorText,
  mapRestoreError,
  mapScanError,
  mapTrashError,
  nativeFailure,
} from '../../src/app/nativeErrors';
import { DICTS, LANGS } from '../../src/i18n';

/** The native table as src/base/error_codes.h writes it: [wire code, text]. */
function nativeTable(): [string, string][] {
  const header = readFileSync(new URL('../../../src/base/error_codes.h', import.meta.url), 'utf8');
  const rows = [...header.matchAll(/^\s*X\(\w+, "(\w+)", "((?:[^"\\]|\\.)*)"\)/gm)].map(
    (m) => [m[1], m[2]] as [string, string],
  );
  expect(rows.length).toBeGreaterThan(20);
  return rows;
}

/** A rejection as the bridge makes it: an Error with the code beside the text. */
function refusal(code: string, text: string): Error {
  return Object.assign(new Error(text), { code });
}

describe('native error codes', () => {
  it('are the native table, code for code and text for text', () => {
    expect(Object.entries(NATIVE_ERROR_TEXTS)).toEqual(nativeTable());
  });

  it('each have a message in every language, or a reason why no user meets them', () => {
    const maps = [SCAN_ERROR_KEYS, EXPORT_ERROR_KEYS, TRASH_ERROR_KEYS, RESTORE_ERROR_KEYS];
    const missing: string[] = [];
    for (const [code] of nativeTable()) {
      const keys = maps.map((m) => (m as Record<string, string | undefined>)[code]).filter((k) => k !== undefined);
      const reason = (UNSHOWN_CODES as Record<string, string | undefined>)[code];
      if (keys.length === 0 && !reason) missing.push(`${code}: neither a key nor a reason`);
      if (keys.length > 0 && reason) missing.push(`${code}: a key and a reason`);
      for (const key of [...keys, SCAN_ERROR_FALLBACK, EXPORT_ERROR_FALLBACK, TRASH_ERROR_FALLBACK]) {
        for (const { code: lang } of LANGS) {
          if (!DICTS[lang][key]) missing.push(`${code}: ${lang} has no ${key}`);
        }
      }
    }
    expect(missing).toEqual([]);
  });

  it.each([
    // The code decides, whatever the text says.
    [refusal('restore_ambiguous', '恢复失败: 名称不唯一: /r/\uFFFD'), 'restore.err.ambiguous'],
    [refusal('restore_not_in_trash', '无法恢复: 回收站中没有此项: /r/已在回收站中'), 'restore.err.notInTrash'],
    [refusal('restore_failed', '恢复失败: No such file'), 'trash.err.system'],
    [refusal('epoch_mismatch', 'a text the page has never seen'), 'trash.err.stale'],
    [refusal('other', '恢复失败: 名称不唯一: /r/x'), 'trash.err.unknown'],
    [refusal('trash_root', '不能移到回收站: 扫描根目录'), 'trash.err.unknown'],
    // A text alone (a caller without codes): the entry it starts with, the longest.
    ['恢复失败: 名称不唯一: /r/\uFFFD', 'restore.err.ambiguous'],
    ['恢复失败: 原位置不在当前扫描树中: /r/x', 'trash.err.system'],
    ['恢复失败: /r/名称不唯一: x', 'trash.err.system'],
    [undefined, 'trash.err.unknown'],
  ])('restore_entry: %s → %s', (err, key) => {
    expect(mapRestoreError(err)).toBe(key);
  });

  it.each([
    [refusal('trash_gone', '不能移到回收站: 已不存在: /r/x'), 'trash.err.gone'],
    [refusal('trash_no_trash', '不能移到回收站: 该文件系统没有回收站: /m/x'), 'trash.err.noTrash'],
    [refusal('scan_not_done', '扫描尚未完成'), 'trash.err.scanning'],
    [refusal('restore_taken', '无法恢复: 原位置已被占用: /r/x'), 'trash.err.unknown'],
    ['  已在回收站中: /t/files/x', 'trash.err.inTrash'],
  ])('trash_entry: %s → %s', (err, key) => {
    expect(mapTrashError(err)).toBe(key);
  });

  it.each([
    [refusal('path_missing', '路径不存在: /nope'), 'err.scanStart'],
    // A dropped folder's refusal comes as an event's payload.
    [{ error: '路径不存在: /home/ann/gone', code: 'path_missing' }, 'err.scanStart'],
    [{ error: '路径不存在: /home/ann/gone' }, 'err.scanStart'],
    [refusal('other', 'invalid args `path` for command `start_scan`'), 'err.generic'],
    ['扫描器忙', 'err.generic'],
  ])('start_scan: %s → %s', (err, key) => {
    expect(mapScanError(err)).toBe(key);
  });

  it.each([
    [refusal('csv_create', '创建 CSV 失败: /d/a: b.csv: Permission denied'), 'write /d/a: b.csv: Permission denied'],
    [refusal('html_write', '写入 HTML 失败: Input/output error'), 'export.err.write'],
    [refusal('no_documents_dir', '无法定位文档目录: no home'), 'export.err.noDocs'],
    [refusal('no_tree', '尚无扫描树（未开始扫描）'), 'export.err.noScan'],
    ['写入 CSV 失败: /d/r.csv: No space left on device', 'write /d/r.csv: No space left on device'],
    ['磁盘已满', 'export.err.unknown'],
  ])('export_scan_report: %s → %s', (err, text) => {
    const tr = (key: string, p?: Record<string, unknown>) => (p ? `write ${p.p}: ${p.r}` : key);
    expect(exportErrorText(err, tr)).toBe(text);
  });

  it('reads the code and the text of every shape a refusal comes in', () => {
    expect(nativeFailure(refusal('trash_gone', 'x'))).toEqual({ code: 'trash_gone', text: 'x' });
    expect(nativeFailure('代次不匹配: 请求 1 当前 2')).toEqual({
      code: 'epoch_mismatch',
      text: '代次不匹配: 请求 1 当前 2',
    });
    expect(nativeFailure({ error: 'y', code: 'no_tree' })).toEqual({ code: 'no_tree', text: 'y' });
    expect(nativeFailure(42)).toEqual({ code: 'other', text: '42' });
  });
});
