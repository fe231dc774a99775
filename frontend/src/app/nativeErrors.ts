// Native errors to dictionary keys. Every error the native side answers
// carries a code (src/base/error_codes.h) beside its text: the log keeps the
// text as it is, the user reads what the code means in the page's language.

import type { Params } from '../i18n';

/**
 * The native table, code by code, with the text each error starts with
 * ("{}" where a detail such as a path follows). A unit test holds it against
 * src/base/error_codes.h. The texts serve callers that send no code (a text
 * alone, as test doubles of the native side do).
 */
export const NATIVE_ERROR_TEXTS = {
  no_tree: '尚无扫描树（未开始扫描）',
  epoch_mismatch: '代次不匹配: 请求 {} 当前 {}',
  scan_not_done: '扫描尚未完成',
  path_missing: '路径不存在: {}',
  idx_out_of_range: 'idx 越界: {} (共 {} 节点)',
  node_detached: '节点已移出扫描树: {}',
  find_empty_name: '查找失败: 空的名称',
  no_documents_dir: '无法定位文档目录: {}',
  csv_create: '创建 CSV 失败: {}: {}',
  csv_write: '写入 CSV 失败: {}: {}',
  html_write: '写入 HTML 失败: {}: {}',
  trash_root: '不能移到回收站: 扫描根目录',
  trash_outside: '不能移到回收站: 不在扫描范围内: {}',
  trash_not_in_tree: '不能移到回收站: 不在扫描树中: {}',
  trash_gone: '不能移到回收站: 已不存在: {}',
  trash_no_trash: '不能移到回收站: 该文件系统没有回收站: {}',
  trash_ambiguous: '不能移到回收站: 名称不唯一: {}',
  trash_in_trash: '已在回收站中: {}',
  trash_failed: '移到回收站失败: {}',
  restore_not_in_trash: '无法恢复: 回收站中没有此项: {}',
  restore_taken: '无法恢复: 原位置已被占用: {}',
  restore_ambiguous: '恢复失败: 名称不唯一: {}',
  restore_not_in_tree: '恢复失败: 原位置不在当前扫描树中: {}',
  restore_failed: '恢复失败: {}',
} as const;

export type NativeErrorCode = keyof typeof NATIVE_ERROR_TEXTS;

/** Codes that no message names, each with why the user never meets it. */
export const UNSHOWN_CODES: Readonly<Partial<Record<NativeErrorCode, string>>> = {
  idx_out_of_range: 'a folder page the page itself named by index: only logged',
  node_detached: 'a folder page of a folder moved out of the tree: only logged, the refresh follows',
  find_empty_name: 'the page never sends an empty name to find',
};

type KeyMap = Readonly<Partial<Record<NativeErrorCode, string>>>;

/** What each command's refusals say, by code; anything else is the fallback. */
export const SCAN_ERROR_KEYS: KeyMap = { path_missing: 'err.scanStart' };
export const SCAN_ERROR_FALLBACK = 'err.generic';

export const EXPORT_ERROR_KEYS: KeyMap = {
  no_tree: 'export.err.noScan',
  epoch_mismatch: 'export.err.stale',
  no_documents_dir: 'export.err.noDocs',
  csv_create: 'export.err.write',
  csv_write: 'export.err.write',
  html_write: 'export.err.write',
};
export const EXPORT_ERROR_FALLBACK = 'export.err.unknown';

export const TRASH_ERROR_KEYS: KeyMap = {
  trash_root: 'trash.err.root',
  trash_outside: 'trash.err.outside',
  trash_not_in_tree: 'trash.err.notInTree',
  trash_gone: 'trash.err.gone',
  trash_no_trash: 'trash.err.noTrash',
  trash_ambiguous: 'trash.err.ambiguous',
  trash_in_trash: 'trash.err.inTrash',
  epoch_mismatch: 'trash.err.stale',
  scan_not_done: 'trash.err.scanning',
  trash_failed: 'trash.err.system',
};

export const RESTORE_ERROR_KEYS: KeyMap = {
  restore_taken: 'restore.err.taken',
  restore_not_in_trash: 'restore.err.notInTrash',
  restore_ambiguous: 'restore.err.ambiguous',
  epoch_mismatch: 'trash.err.stale',
  scan_not_done: 'trash.err.scanning',
  restore_not_in_tree: 'trash.err.system',
  restore_failed: 'trash.err.system',
};
export const TRASH_ERROR_FALLBACK = 'trash.err.unknown';

/** A native refusal: its code ('other' when the table has none) and its text. */
export interface NativeFailure {
  code: string;
  text: string;
}

function textOf(error: unknown): string {
  try {
    if (typeof error === 'string') return error;
    if (error instanceof Error) return error.message;
    // An event's payload: {error, code}.
    if (error && typeof error === 'object' && typeof (error as { error?: unknown }).error === 'string') {
      return (error as { error: string }).error;
    }
    return String(error);
  } catch {
    return '';
  }
}

/** The fixed start of a code's text: all of it before the first detail. */
function headOf(code: NativeErrorCode): string {
  const text = NATIVE_ERROR_TEXTS[code];
  const at = text.indexOf('{}');
  return at < 0 ? text : text.slice(0, at);
}

const CODES = Object.keys(NATIVE_ERROR_TEXTS) as NativeErrorCode[];

/**
 * The code of a text that came without one: the table entry whose fixed
 * start it begins with, the longest such (a path, the user's own words, may
 * hold another entry's words, so the start alone counts).
 */
function codeOfText(text: string): string {
  let best: NativeErrorCode | null = null;
  for (const code of CODES) {
    const head = headOf(code);
    if (text.startsWith(head) && (best === null || head.length > headOf(best).length)) best = code;
  }
  return best ?? 'other';
}

/** The code and the text of a rejection (an Error from the bridge, a bare text, an event's payload). */
export function nativeFailure(error: unknown): NativeFailure {
  const text = textOf(error);
  const code =
    error && typeof error === 'object' && typeof (error as { code?: unknown }).code === 'string'
      ? (error as { code: string }).code
      : null;
  return { code: code ?? codeOfText(text.trimStart()), text };
}

function keyOf(error: unknown, keys: KeyMap, fallback: string): string {
  const { code } = nativeFailure(error);
  return (keys as Record<string, string | undefined>)[code] ?? fallback;
}

export function mapScanError(error: unknown): string {
  return keyOf(error, SCAN_ERROR_KEYS, SCAN_ERROR_FALLBACK);
}

export function mapExportError(error: unknown): string {
  return keyOf(error, EXPORT_ERROR_KEYS, EXPORT_ERROR_FALLBACK);
}

export function mapTrashError(error: unknown): string {
  return keyOf(error, TRASH_ERROR_KEYS, TRASH_ERROR_FALLBACK);
}

export function mapRestoreError(error: unknown): string {
  return keyOf(error, RESTORE_ERROR_KEYS, TRASH_ERROR_FALLBACK);
}

const WRITE_CODES: readonly string[] = ['csv_create', 'csv_write', 'html_write'];

/**
 * What a failed export says to the user: a file that could not be written is
 * named with the system's reason ("创建 CSV 失败: {path}: {reason}"), the
 * rest by their meaning alone.
 */
export function exportErrorText(error: unknown, tr: (key: string, params?: Params) => string): string {
  const { code, text } = nativeFailure(error);
  if (WRITE_CODES.includes(code)) {
    const head = headOf(code as NativeErrorCode);
    const detail = text.startsWith(head) ? text.slice(head.length) : '';
    // The path may itself hold ": "; the system's reason never does.
    const m = /^([\s\S]+): ([^:]+)$/.exec(detail);
    if (m) return tr('export.err.writeAt', { p: m[1], r: m[2] });
  }
  return tr(mapExportError(error));
}
