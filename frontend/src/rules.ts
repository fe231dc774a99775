// Path rules: advice on what a place on disk is and whether it is safe to clean.
// Rules only advise; nothing is ever deleted or moved because of them.

import { DICTS, t } from './i18n';

export interface PathRule {
  pattern: string;
  state: string;
  reason: string;
  action: string;
  source?: string;
}

export interface RuleVerdict {
  state: string;
  reason: string;
  action: string;
}

type Row = [pattern: string, state: 'red' | 'green', reason: string, action: string];

// Order matters: on equal pattern length the earlier row wins.
const BUILTIN_ROWS: Row[] = [
  ['?:\\Windows', 'red', 'rule.reason.systemDir', 'rule.action.dontDelete'],
  ['?:\\Program Files', 'red', 'rule.reason.installedApps', 'rule.action.uninstall'],
  ['?:\\Program Files (x86)', 'red', 'rule.reason.installedApps32', 'rule.action.uninstall'],
  ['?:\\ProgramData', 'red', 'rule.reason.programData', 'rule.action.caution'],
  ['?:\\$Recycle.Bin', 'red', 'rule.reason.recycleBin', 'rule.action.emptyRecycleBin'],
  ['?:\\System Volume Information', 'red', 'rule.reason.systemRestore', 'rule.action.dontDelete'],
  ['?:\\Boot', 'red', 'rule.reason.bootFiles', 'rule.action.dontDelete'],
  ['?:\\Recovery', 'red', 'rule.reason.recoveryPartition', 'rule.action.dontDelete'],
  ['?:\\EFI', 'red', 'rule.reason.efiBoot', 'rule.action.dontDelete'],
  ['?:\\PerfLogs', 'red', 'rule.reason.perfLogs', 'rule.action.dontDelete'],
  ['?:\\Users\\Default', 'red', 'rule.reason.userTemplates', 'rule.action.dontDelete'],
  ['?:\\Users\\Public', 'red', 'rule.reason.publicUsers', 'rule.action.caution'],
  ['?:\\Windows.old', 'red', 'rule.reason.oldWindows', 'rule.action.useDiskCleanup'],
  ['pagefile.sys', 'red', 'rule.reason.pageFile', 'rule.action.dontDelete'],
  ['hiberfil.sys', 'red', 'rule.reason.hiberFile', 'rule.action.dontDelete'],
  ['swapfile.sys', 'red', 'rule.reason.swapFile', 'rule.action.dontDelete'],
  ['DumpStack.log.tmp', 'red', 'rule.reason.dumpStackLog', 'rule.action.dontDelete'],
  ['ntuser.dat', 'red', 'rule.reason.ntUserHive', 'rule.action.dontDelete'],
  ['?:\\Users\\*\\AppData\\Local\\Microsoft', 'red', 'rule.reason.msAppData', 'rule.action.caution'],
  ['?:\\Users\\*\\AppData\\Roaming\\Microsoft', 'red', 'rule.reason.msAppData', 'rule.action.caution'],
  ['Temp', 'green', 'rule.reason.tempFiles', 'rule.action.safeToEmpty'],
  ['?:\\Windows\\Temp', 'green', 'rule.reason.sysTemp', 'rule.action.safeToEmpty'],
  ['?:\\Windows\\SoftwareDistribution\\Download', 'green', 'rule.reason.winUpdateCache', 'rule.action.safeToClean'],
  ['npm-cache', 'green', 'rule.reason.npmCache', 'rule.action.cleanNpm'],
  ['.pnpm-store', 'green', 'rule.reason.pnpmStore', 'rule.action.safeToClean'],
  ['pnpm-cache', 'green', 'rule.reason.pnpmCache', 'rule.action.safeToClean'],
  ['cache', 'green', 'rule.reason.cacheDir', 'rule.action.safeToClean'],
  ['CrashDumps', 'green', 'rule.reason.crashDumps', 'rule.action.safeToClean'],
  ['ReportArchive', 'green', 'rule.reason.reportArchive', 'rule.action.safeToClean'],
  ['thumbcache_*', 'green', 'rule.reason.thumbCache', 'rule.action.safeToClean'],
  ['?:\\Users\\*\\AppData\\Local\\pip\\cache', 'green', 'rule.reason.pipCache', 'rule.action.cleanPip'],
  ['?:\\Users\\*\\AppData\\Local\\Yarn\\Cache', 'green', 'rule.reason.yarnCache', 'rule.action.cleanYarn'],
  ['?:\\Users\\*\\.gradle\\caches', 'green', 'rule.reason.gradleCache', 'rule.action.safeToClean'],
  ['?:\\Users\\*\\.m2\\repository', 'green', 'rule.reason.mavenRepo', 'rule.action.cleanWithCare'],
  ['?:\\Users\\*\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache', 'green', 'rule.reason.chromeCache', 'rule.action.safeToClean'],
  ['?:\\Users\\*\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache', 'green', 'rule.reason.edgeCache', 'rule.action.safeToClean'],
  ['?:\\Users\\*\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\*\\cache2', 'green', 'rule.reason.firefoxCache', 'rule.action.safeToClean'],
];

export const BUILTIN_RULES: readonly PathRule[] = Object.freeze(
  BUILTIN_ROWS.map(([pattern, state, reason, action]) =>
    Object.freeze({ pattern, state, reason, action, source: 'builtin' }),
  ),
);

/** Trim, turn "/" into "\", drop trailing backslashes: one form for every platform's paths. */
export function normalizeRulePath(text: string): string {
  let s = String(text ?? '').trim().replace(/\//g, '\\');
  let end = s.length;
  while (end > 0 && s.charCodeAt(end - 1) === 92 /* \ */) end--;
  if (end !== s.length) s = s.slice(0, end);
  return s;
}

/**
 * Anchored, case-insensitive glob: "*" is any run without a backslash, "?" one
 * character other than a backslash. Dynamic programming over (pattern position,
 * text position), one row at a time from the end, so the cost is bounded by the
 * product of the lengths and no input can exhaust the stack.
 */
export function globMatch(pattern: string, text: string): boolean {
  return globLower(String(pattern).toLowerCase(), String(text).toLowerCase());
}

/** globMatch on inputs that are already lower-cased. */
function globLower(pattern: string, s: string): boolean {
  // A run of stars matches what one star matches; collapsing them shrinks the table.
  const p = pattern.includes('**') ? pattern.replace(/\*{2,}/g, '*') : pattern;
  const n = s.length;
  if (!p.includes('*')) {
    if (p.length !== n) return false;
    if (!p.includes('?')) return p === s;
  } else if (p.length - countStars(p) > n) {
    return false;
  }
  // next[j]: does p[i+1..] match s[j..]; cur[j]: does p[i..] match s[j..].
  let next = new Uint8Array(n + 1);
  let cur = new Uint8Array(n + 1);
  next[n] = 1;
  for (let i = p.length - 1; i >= 0; i--) {
    const c = p[i];
    if (c === '*') {
      cur[n] = next[n];
      for (let j = n - 1; j >= 0; j--) {
        cur[j] = next[j] || (s[j] !== '\\' && cur[j + 1]) ? 1 : 0;
      }
    } else {
      cur[n] = 0;
      const any = c === '?';
      for (let j = n - 1; j >= 0; j--) {
        const ch = s[j];
        cur[j] = next[j + 1] && (any ? ch !== '\\' : ch === c) ? 1 : 0;
      }
    }
    const tmp = next;
    next = cur;
    cur = tmp;
  }
  return next[0] === 1;
}

function countStars(p: string): number {
  let k = 0;
  for (let i = 0; i < p.length; i++) if (p[i] === '*') k++;
  return k;
}

interface CompiledRule {
  rule: PathRule;
  /** normalized, lower-cased pattern; empty means the rule never matches */
  p: string;
  /** length of the normalized pattern as written (lower-casing can change it) */
  score: number;
  wild: boolean;
  drive: boolean;
  bare: boolean;
}

function compile(rule: PathRule): CompiledRule {
  const normalized = normalizeRulePath(rule.pattern);
  const p = normalized.toLowerCase();
  const drive = p.startsWith('?:');
  const rest = drive ? p.slice(2) : p;
  return {
    rule,
    p,
    score: normalized.length,
    wild: rest.includes('*') || rest.includes('?'),
    drive,
    bare: !p.includes('\\'),
  };
}

function lastComponent(a: string): string {
  const i = a.lastIndexOf('\\');
  return i < 0 ? a : a.slice(i + 1);
}

/** A normalized path in the forms the rules compare against, computed once per evaluation. */
interface PreparedPath {
  plain: string;
  plainLast: string;
  /** with a drive letter turned into the "?" wildcard (same as plain without one) */
  drive: string;
  driveLast: string;
}

function preparePath(path: string): PreparedPath {
  const plain = normalizeRulePath(path).toLowerCase();
  // "?:" stands for any drive letter: make the path's letter the same wildcard.
  const drive = plain.length >= 2 && plain[1] === ':' ? '?' + plain.slice(1) : plain;
  const plainLast = lastComponent(plain);
  return { plain, plainLast, drive, driveLast: drive === plain ? plainLast : lastComponent(drive) };
}

function scoreCompiled(c: CompiledRule, path: PreparedPath): number {
  const { p, score } = c;
  if (score === 0) return 0;
  const a = c.drive ? path.drive : path.plain;
  if (c.bare) {
    const last = c.drive ? path.driveLast : path.plainLast;
    return (c.wild ? globLower(p, last) : last === p) ? score : 0;
  }
  if (c.wild) return globLower(p, a) ? score : 0;
  // A folder prefix: matches the folder itself and everything below it, never a
  // sibling that merely starts with the same letters (C:\WindowsApps).
  if (a.length < p.length || !a.startsWith(p)) return 0;
  if (a.length > p.length && a[p.length] !== '\\') return 0;
  return score;
}

/** 0 for no match, else the length of the normalized pattern (longer is more specific). */
export function matchRule(path: string, rule: PathRule): number {
  if (!rule || typeof rule.pattern !== 'string') return 0;
  return scoreCompiled(compile(rule), preparePath(path));
}

function asText(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function toUserRule(raw: unknown): PathRule | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.pattern !== 'string') return null;
  // A rule without reason or action shows an empty text rather than "undefined".
  const rule: PathRule = {
    pattern: r.pattern,
    state: asText(r.state),
    reason: asText(r.reason),
    action: asText(r.action),
  };
  if (typeof r.source === 'string') rule.source = r.source;
  return rule;
}

const COMPILED_BUILTINS: readonly CompiledRule[] = BUILTIN_RULES.map(compile);

/** Immutable: new user rules mean a new engine. */
export class RuleEngine {
  readonly userRules: PathRule[];
  private readonly compiled: readonly CompiledRule[];

  constructor(userRules?: unknown[]) {
    const list = Array.isArray(userRules) ? userRules : [];
    this.userRules = [];
    for (const raw of list) {
      const rule = toUserRule(raw);
      if (rule) this.userRules.push(rule);
    }
    Object.freeze(this.userRules);
    // User rules first: on equal length the earlier rule wins, so a user rule
    // overrides a built-in rule of the same specificity.
    this.compiled = [...this.userRules.map(compile), ...COMPILED_BUILTINS];
  }

  evaluate(path: string): RuleVerdict | null {
    const a = preparePath(path);
    let best: CompiledRule | null = null;
    let bestScore = 0;
    for (const c of this.compiled) {
      // A pattern no longer than the current best cannot replace it.
      if (c.score <= bestScore) continue;
      const score = scoreCompiled(c, a);
      if (score > bestScore) {
        best = c;
        bestScore = score;
      }
    }
    if (!best) return null;
    const { state, reason, action } = best.rule;
    return { state, reason, action };
  }
}

/** The translated text when `text` is a dictionary key, else the text as written. */
export function ruleText(text: string): string {
  if (typeof text !== 'string') return '';
  return Object.prototype.hasOwnProperty.call(DICTS.en, text) ? t(text) : text;
}
