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
 * character other than a backslash.
 */
export function globMatch(pattern: string, text: string): boolean {
  return globLower(String(pattern).toLowerCase(), String(text).toLowerCase());
}

function countBackslashes(s: string): number {
  let k = 0;
  for (let i = s.indexOf('\\'); i >= 0; i = s.indexOf('\\', i + 1)) k++;
  return k;
}

/**
 * globMatch on inputs that are already lower-cased. Neither wildcard matches a
 * backslash, so pattern and text must have the same number of them and can be
 * matched component by component; most paths fail that count at once, which
 * keeps rule evaluation cheap for every tile the treemap lays out.
 */
function globLower(p: string, s: string): boolean {
  if (countBackslashes(p) !== countBackslashes(s)) return false;
  let pi = 0;
  let si = 0;
  for (;;) {
    const pSep = p.indexOf('\\', pi);
    const sSep = s.indexOf('\\', si);
    const pEnd = pSep < 0 ? p.length : pSep;
    const sEnd = sSep < 0 ? s.length : sSep;
    if (!componentMatch(p, pi, pEnd, s, si, sEnd)) return false;
    if (pSep < 0) return true; // equal counts: the text ends here too
    pi = pSep + 1;
    si = sSep + 1;
  }
}

/**
 * One component (no backslashes in either range). Iterative matching that only
 * remembers the last star: a later star can absorb anything an earlier one
 * could, so backing up to it suffices. Each backtrack advances the text mark,
 * bounding the work by the product of the lengths with no recursion at all.
 */
function componentMatch(p: string, pi: number, pEnd: number, s: string, si: number, sEnd: number): boolean {
  let star = -1;
  let mark = 0;
  while (si < sEnd) {
    const c = pi < pEnd ? p[pi] : '';
    if (c === '*') {
      star = pi++;
      mark = si;
    } else if (c !== '' && (c === '?' || c === s[si])) {
      pi++;
      si++;
    } else if (star >= 0) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pEnd && p[pi] === '*') pi++;
  return pi === pEnd;
}

interface CompiledRule {
  rule: PathRule;
  /** normalized, lower-cased pattern; empty means the rule never matches */
  p: string;
  /** length of the normalized pattern as written (lower-casing can change it) */
  score: number;
  /** backslashes in p: a wildcard pattern only matches paths with as many */
  seps: number;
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
    seps: countBackslashes(p),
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
  seps: number;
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
  return {
    plain,
    seps: countBackslashes(plain),
    plainLast,
    drive,
    driveLast: drive === plain ? plainLast : lastComponent(drive),
  };
}

function scoreCompiled(c: CompiledRule, path: PreparedPath): number {
  const { p, score } = c;
  if (score === 0) return 0;
  const a = c.drive ? path.drive : path.plain;
  if (c.bare) {
    const last = c.drive ? path.driveLast : path.plainLast;
    return (c.wild ? globLower(p, last) : last === p) ? score : 0;
  }
  if (c.wild) return c.seps === path.seps && globLower(p, a) ? score : 0;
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
