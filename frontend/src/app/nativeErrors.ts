// Native error texts to dictionary keys. The native side's errors are Chinese
// and technical: the log keeps them as they are, the user reads what they mean
// in the page's language.

import type { Params } from '../i18n';

/** Native error texts (Chinese) that deserve their own message; tried in order. */
export const SCAN_ERROR_MAP: readonly (readonly [string, string])[] = [['路径不存在', 'err.scanStart']];

/**
 * Native texts of a failed report export, tried in order; each key names the
 * reason shown inside `export.failed`. The patterns are the fixed heads of the
 * native messages, whose tails (paths, system errors) vary.
 */
export const EXPORT_ERROR_MAP: readonly (readonly [string, string])[] = [
  ['尚无扫描树', 'export.err.noScan'],
  ['代次不匹配', 'export.err.stale'],
  ['无法定位文档目录', 'export.err.noDocs'],
  ['CSV 失败', 'export.err.write'],
  ['HTML 失败', 'export.err.write'],
];

function mapError(error: unknown, table: readonly (readonly [string, string])[], fallback: string): string {
  let text: string;
  try {
    text = error instanceof Error ? error.message : String(error);
  } catch {
    text = '';
  }
  for (const [pattern, key] of table) {
    if (text.includes(pattern)) return key;
  }
  return fallback;
}

export function mapScanError(error: unknown): string {
  return mapError(error, SCAN_ERROR_MAP, 'err.generic');
}

export function mapExportError(error: unknown): string {
  return mapError(error, EXPORT_ERROR_MAP, 'export.err.unknown');
}

/**
 * What a failed export says to the user: a file that could not be written is
 * named with the system's reason ("创建 CSV 失败: {path}: {reason}"), the
 * rest by their meaning alone.
 */
export function exportErrorText(error: unknown, tr: (key: string, params?: Params) => string): string {
  let text: string;
  try {
    text = error instanceof Error ? error.message : String(error);
  } catch {
    text = '';
  }
  const m = /^(?:创建|写入) (?:CSV|HTML) 失败: ([\s\S]+): ([^:]+)$/.exec(text);
  if (m) return tr('export.err.writeAt', { p: m[1], r: m[2] });
  return tr(mapExportError(error));
}

/**
 * Refusals of moving an entry to the Trash and of putting it back, by the
 * fixed head each native text starts with; the rest of the text (a path, the
 * system's reason) varies. Heads are matched at the start only: a refused
 * path may itself contain another head's words.
 */
export const TRASH_ERROR_MAP: readonly (readonly [string, string])[] = [
  ['不能移到回收站: 扫描根目录', 'trash.err.root'],
  ['不能移到回收站: 不在扫描范围内', 'trash.err.outside'],
  ['不能移到回收站: 不在扫描树中', 'trash.err.notInTree'],
  ['不能移到回收站: 已不存在', 'trash.err.gone'],
  ['不能移到回收站: 该文件系统没有回收站', 'trash.err.noTrash'],
  ['不能移到回收站: 名称不唯一', 'trash.err.ambiguous'],
  ['已在回收站中', 'trash.err.inTrash'],
  ['代次不匹配', 'trash.err.stale'],
  ['扫描尚未完成', 'trash.err.scanning'],
  ['移到回收站失败', 'trash.err.system'],
];

export const RESTORE_ERROR_MAP: readonly (readonly [string, string])[] = [
  ['无法恢复: 原位置已被占用', 'restore.err.taken'],
  ['无法恢复: 回收站中没有此项', 'restore.err.notInTrash'],
  ['代次不匹配', 'trash.err.stale'],
  ['扫描尚未完成', 'trash.err.scanning'],
  ['恢复失败', 'trash.err.system'],
];

function mapErrorHead(error: unknown, table: readonly (readonly [string, string])[], fallback: string): string {
  let text: string;
  try {
    text = (error instanceof Error ? error.message : String(error)).trimStart();
  } catch {
    text = '';
  }
  for (const [head, key] of table) {
    if (text.startsWith(head)) return key;
  }
  return fallback;
}

export function mapTrashError(error: unknown): string {
  return mapErrorHead(error, TRASH_ERROR_MAP, 'trash.err.unknown');
}

export function mapRestoreError(error: unknown): string {
  return mapErrorHead(error, RESTORE_ERROR_MAP, 'trash.err.unknown');
}
