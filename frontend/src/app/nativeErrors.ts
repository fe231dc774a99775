// Native error texts to dictionary keys. The native side's errors are Chinese
// and technical: the log keeps them as they are, the user reads what they mean
// in the page's language.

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
