// Path rules: advice on what a place on disk is and whether it is safe to clean.
// Rules only advise; nothing is ever deleted or moved because of them.

import { DICTS, getLang, tIn } from './i18n';
import type { LangCode } from './i18n';

export interface PathRule {
  pattern: string;
  /** "green" (clean up), "red" or any other text (keep), or "none": no advice at all here */
  state: string;
  reason: string;
  action: string;
  source?: string;
  /** a bare-name rule that holds only when an entry of this name lies beside the entry (Cargo.toml) */
  beside?: string;
}

export interface RuleVerdict {
  state: string;
  reason: string;
  action: string;
}

type Row = [pattern: string, state: 'red' | 'green' | 'none', reason: string, action: string, beside?: string];

/** The state of a rule that silences advice: the place gets no tint and no advice line. */
export const NO_ADVICE = 'none';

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
  [
    '?:\\Users\\*\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache',
    'green',
    'rule.reason.chromeCache',
    'rule.action.safeToClean',
  ],
  [
    '?:\\Users\\*\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache',
    'green',
    'rule.reason.edgeCache',
    'rule.action.safeToClean',
  ],
  [
    '?:\\Users\\*\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\*\\cache2',
    'green',
    'rule.reason.firefoxCache',
    'rule.action.safeToClean',
  ],

  // POSIX systems. Every row is anchored at the root or at a home folder ("~"),
  // so a folder that merely shares a name inside Documents or a source tree
  // stays untinted; only trash folders, which are named alike on every volume,
  // and the build output of the two package managers below, go by name.
  // Anchored rows compare case-sensitively (see compile).
  ['/usr', 'red', 'rule.reason.osFiles', 'rule.action.usePackageManager'],
  // What the package manager does not manage: software the administrator put
  // there by hand, which only its own uninstaller or make target removes. No
  // advice rather than wrong advice; and, like the system folders, no guess by
  // name inside it (its node_modules are installed programs).
  ['/usr/local', 'none', '', ''],
  ['/bin', 'red', 'rule.reason.osFiles', 'rule.action.usePackageManager'],
  ['/sbin', 'red', 'rule.reason.osFiles', 'rule.action.usePackageManager'],
  ['/lib', 'red', 'rule.reason.osFiles', 'rule.action.usePackageManager'],
  ['/lib64', 'red', 'rule.reason.osFiles', 'rule.action.usePackageManager'],
  ['/etc', 'red', 'rule.reason.sysConfig', 'rule.action.dontDelete'],
  ['/boot', 'red', 'rule.reason.kernelBoot', 'rule.action.usePackageManager'],
  ['/var/lib/dpkg', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  ['/var/lib/apt', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  ['/var/lib/rpm', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  ['/usr/lib/sysimage/rpm', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  ['/var/lib/dnf', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  ['/var/lib/pacman', 'red', 'rule.reason.pkgDatabase', 'rule.action.dontDelete'],
  // The one part of /var/cache that is not a cache: the answers given when packages were set up.
  ['/var/cache/debconf', 'red', 'rule.reason.debconf', 'rule.action.dontDelete'],
  ['/swapfile', 'red', 'rule.reason.swapFile', 'rule.action.swapTools'],
  ['/swap.img', 'red', 'rule.reason.swapFile', 'rule.action.swapTools'],
  ['/swap', 'red', 'rule.reason.swapFile', 'rule.action.swapTools'],
  ['/var/swap', 'red', 'rule.reason.swapFile', 'rule.action.swapTools'],
  ['/var/lib/docker', 'red', 'rule.reason.docker', 'rule.action.dockerPrune'],
  ['/var/lib/containers', 'red', 'rule.reason.containers', 'rule.action.podmanPrune'],
  ['~/.local/share/containers', 'red', 'rule.reason.containers', 'rule.action.podmanPrune'],
  ['/var/lib/libvirt', 'red', 'rule.reason.libvirt', 'rule.action.virsh'],
  ['~/.local/share/libvirt', 'red', 'rule.reason.libvirt', 'rule.action.virsh'],
  ['~/VirtualBox VMs', 'red', 'rule.reason.virtualBox', 'rule.action.virtualBox'],
  ['/var/lib/flatpak', 'red', 'rule.reason.flatpak', 'rule.action.flatpakUninstall'],
  ['~/.local/share/flatpak', 'red', 'rule.reason.flatpak', 'rule.action.flatpakUninstall'],
  // snapd's cache holds hard links to the installed snaps: deleting it frees nothing.
  ['/var/lib/snapd', 'red', 'rule.reason.snap', 'rule.action.snapRemove'],
  ['/snap', 'red', 'rule.reason.snap', 'rule.action.snapRemove'],
  ['/System', 'red', 'rule.reason.osFiles', 'rule.action.dontDelete'],
  ['/private/var/vm', 'red', 'rule.reason.swapFile', 'rule.action.dontDelete'],

  ['~/.cache', 'green', 'rule.reason.userCache', 'rule.action.cleanClosedApps'],
  ['~/Library/Caches', 'green', 'rule.reason.userCache', 'rule.action.cleanClosedApps'],
  ['/var/cache', 'green', 'rule.reason.sysCache', 'rule.action.cleanSysCache'],
  ['/Library/Caches', 'green', 'rule.reason.sysCache', 'rule.action.cleanSysCache'],
  ['~/.cache/thumbnails', 'green', 'rule.reason.thumbCache', 'rule.action.safeToClean'],
  ['~/.local/share/Trash', 'green', 'rule.reason.trash', 'rule.action.emptyTrash'],
  ['~/.Trash', 'green', 'rule.reason.trash', 'rule.action.emptyTrash'],
  ['.Trash-*', 'green', 'rule.reason.trash', 'rule.action.emptyTrash'],
  ['.Trashes', 'green', 'rule.reason.trash', 'rule.action.emptyTrash'],
  ['/var/cache/apt', 'green', 'rule.reason.aptCache', 'rule.action.aptClean'],
  ['/var/cache/dnf', 'green', 'rule.reason.dnfCache', 'rule.action.dnfClean'],
  ['/var/cache/pacman/pkg', 'green', 'rule.reason.pacmanCache', 'rule.action.pacmanClean'],
  ['~/.npm/_cacache', 'green', 'rule.reason.npmCache', 'rule.action.cleanNpmForce'],
  ['~/.cache/pip', 'green', 'rule.reason.pipCache', 'rule.action.cleanPip'],
  ['~/.cache/yarn', 'green', 'rule.reason.yarnCache', 'rule.action.cleanYarn'],
  ['~/.local/share/pnpm/store', 'green', 'rule.reason.pnpmStore', 'rule.action.pnpmPrune'],
  ['~/.cargo/registry', 'green', 'rule.reason.cargoCache', 'rule.action.cargoRefetch'],
  ['~/.cargo/git', 'green', 'rule.reason.cargoCache', 'rule.action.cargoRefetch'],
  ['~/.gradle/caches', 'green', 'rule.reason.gradleCache', 'rule.action.safeToClean'],
  ['~/.m2/repository', 'green', 'rule.reason.mavenRepo', 'rule.action.cleanWithCare'],
  ['~/.cache/go-build', 'green', 'rule.reason.goBuildCache', 'rule.action.goCleanCache'],
  ['~/go/pkg/mod', 'green', 'rule.reason.goModCache', 'rule.action.goCleanModcache'],
  ['~/.nuget/packages', 'green', 'rule.reason.nugetCache', 'rule.action.nugetClear'],
  ['~/Library/Developer/Xcode/DerivedData', 'green', 'rule.reason.xcodeDerived', 'rule.action.safeToClean'],
  ['/var/crash', 'green', 'rule.reason.crashDumps', 'rule.action.cleanCrash'],
  ['/var/lib/systemd/coredump', 'green', 'rule.reason.coreDumps', 'rule.action.coredumpctl'],
  ['/var/log/journal', 'green', 'rule.reason.journal', 'rule.action.journalVacuum'],
  // A project's installed packages and build output: the project needs them to
  // run, but one command brings them back. Inside the system folders above,
  // where node_modules holds installed programs, names are not asked.
  ['node_modules', 'green', 'rule.reason.nodeModules', 'rule.action.npmInstall'],
  // "target" alone is any folder's name; beside a Cargo.toml it is Cargo's.
  ['target', 'green', 'rule.reason.cargoTarget', 'rule.action.cargoBuild', 'Cargo.toml'],
];

export const BUILTIN_RULES: readonly PathRule[] = Object.freeze(
  BUILTIN_ROWS.map(([pattern, state, reason, action, beside]) =>
    Object.freeze(
      beside === undefined
        ? { pattern, state, reason, action, source: 'builtin' }
        : { pattern, state, reason, action, source: 'builtin', beside },
    ),
  ),
);

/** Trim, turn "/" into "\", drop trailing backslashes: one form for every platform's paths. */
export function normalizeRulePath(text: string): string {
  let s = String(text ?? '')
    .trim()
    .replace(/\//g, '\\');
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
  /**
   * normalized pattern, without its leading "~" for a home pattern; lower-cased
   * unless the rule is exact. Empty (and not home) means the rule never matches.
   */
  p: string;
  /** length of the normalized pattern as written (lower-casing can change it) */
  score: number;
  /** backslashes in p: a wildcard pattern only matches paths with as many */
  seps: number;
  wild: boolean;
  drive: boolean;
  bare: boolean;
  /** "~" or "~/…": matched against the part of a path below its home folder */
  home: boolean;
  /**
   * Anchored at the POSIX root or a home folder: compared in the path's own
   * case, since /home/ann/.Cache is not the cache that ~/.cache names. Drive
   * patterns and bare names keep the case-insensitive comparison.
   */
  exact: boolean;
  /** an exact rule that is not green: inside its folder, bare names are not asked */
  keeps: boolean;
  /**
   * For an exact rule, the first component it names (below the root, or below
   * the home folder); null when that component has a wildcard or there is none.
   * Only paths with the same first component can match, so the engine files
   * exact rules under it and asks only the few that can apply.
   */
  key: string | null;
  /**
   * What the rule says, one frozen object per rule, so that equal advice is
   * the same object (the renderer compares verdicts by identity); null for a
   * rule that silences advice.
   */
  verdict: RuleVerdict | null;
  /** a bare-name rule's condition: the name of an entry that must lie beside it */
  beside: string | null;
}

function compile(rule: PathRule): CompiledRule {
  const normalized = normalizeRulePath(rule.pattern);
  const home = normalized === '~' || normalized.startsWith('~\\');
  const exact = home || normalized.startsWith('\\');
  const p = home ? normalized.slice(1) : exact ? normalized : normalized.toLowerCase();
  const drive = !exact && p.startsWith('?:');
  const rest = drive ? p.slice(2) : p;
  return {
    rule,
    p,
    score: normalized.length,
    seps: countBackslashes(p),
    wild: rest.includes('*') || rest.includes('?'),
    drive,
    bare: !exact && !p.includes('\\'),
    home,
    exact,
    keeps: exact && rule.state !== 'green' && normalized.length > 0,
    key: exact ? literalFirstComponent(p) : null,
    verdict:
      rule.state === NO_ADVICE ? null : Object.freeze({ state: rule.state, reason: rule.reason, action: rule.action }),
    beside: !exact && !p.includes('\\') && typeof rule.beside === 'string' && rule.beside ? rule.beside : null,
  };
}

/** "\usr\lib" → "usr"; null for no first component or one with a wildcard. */
function literalFirstComponent(p: string): string | null {
  if (!p.startsWith('\\')) return null;
  const end = p.indexOf('\\', 1);
  const first = end < 0 ? p.slice(1) : p.slice(1, end);
  return first === '' || first.includes('*') || first.includes('?') ? null : first;
}

function lastComponent(a: string): string {
  const i = a.lastIndexOf('\\');
  return i < 0 ? a : a.slice(i + 1);
}

/** A normalized path in the forms the rules compare against, computed once per evaluation. */
interface PreparedPath {
  /** normalized, in its own case */
  exact: string;
  plain: string;
  seps: number;
  plainLast: string;
  /** with a drive letter turned into the "?" wildcard (same as plain without one) */
  drive: string;
  driveLast: string;
  /** below the home folder ("" for the home itself, else starting with "\"); null outside one */
  homeRest: string | null;
  /** first component of `exact` and of `homeRest`, when they start at a separator */
  first: string | null;
  homeFirst: string | null;
}

/**
 * Home folders on Linux (/home/ann, /var/home/ann on image-based Fedora,
 * /root) and macOS (/Users/ann), in the normalized form.
 */
const HOME_FOLDER = /^\\(?:home\\[^\\]+|var\\home\\[^\\]+|Users\\[^\\]+|root)(?=\\|$)/;

/**
 * A backslash in a POSIX name is an ordinary character. Turned into NUL, which
 * no POSIX name can hold, it no longer reads as a separator after
 * normalization: a wildcard still matches it, a literal never does.
 */
const POSIX_BACKSLASH = '\u0000';

/** The user's own home folder in the normalized form, or '' when it is unknown or the root. */
function normalizedHome(home: string | null | undefined): string {
  const h = typeof home === 'string' ? home.trim() : '';
  if (!h.startsWith('/') || h.includes('\\')) return '';
  return normalizeRulePath(h);
}

/** The part of a normalized path below a home folder: "" for the home itself, else from its backslash; null outside. */
function belowHome(exact: string, home: string): string | null {
  // The user's own home first, wherever it lies (/data/users/ann, /srv/home/ann).
  if (home && exact.startsWith(home) && (exact.length === home.length || exact[home.length] === '\\'))
    return exact.slice(home.length);
  const m = HOME_FOLDER.exec(exact);
  return m ? exact.slice(m[0].length) : null;
}

function preparePath(path: string, home = ''): PreparedPath {
  const text = String(path ?? '').trim();
  const posixBackslash = text.startsWith('/') && text.includes('\\');
  const exact = normalizeRulePath(posixBackslash ? text.replace(/\\/g, POSIX_BACKSLASH) : text);
  const plain = exact.toLowerCase();
  // "?:" stands for any drive letter: make the path's letter the same wildcard.
  const drive = plain.length >= 2 && plain[1] === ':' ? '?' + plain.slice(1) : plain;
  const plainLast = lastComponent(plain);
  const homeRest = belowHome(exact, home);
  return {
    exact,
    plain,
    seps: countBackslashes(plain),
    plainLast,
    drive,
    driveLast: drive === plain ? plainLast : lastComponent(drive),
    homeRest,
    first: literalFirstComponent(exact),
    homeFirst: homeRest === null ? null : literalFirstComponent(homeRest),
  };
}

function scoreCompiled(c: CompiledRule, path: PreparedPath): number {
  const { p, score } = c;
  if (score === 0) return 0;
  let a: string;
  let seps: number;
  if (c.home) {
    if (path.homeRest === null) return 0;
    a = path.homeRest;
    seps = countBackslashes(a);
  } else {
    if (c.bare) {
      const last = c.drive ? path.driveLast : path.plainLast;
      return (c.wild ? globLower(p, last) : last === p) ? score : 0;
    }
    a = c.exact ? path.exact : c.drive ? path.drive : path.plain;
    seps = path.seps;
  }
  if (c.wild) return c.seps === seps && globLower(p, a) ? score : 0;
  // A folder prefix: matches the folder itself and everything below it, never a
  // sibling that merely starts with the same letters (C:\WindowsApps, /usrlocal).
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
  if (typeof r.beside === 'string') rule.beside = r.beside;
  return rule;
}

const COMPILED_BUILTINS: readonly CompiledRule[] = BUILTIN_RULES.map(compile);

/** A compiled rule with its place in one engine's user-then-built-in order. */
interface Entry {
  c: CompiledRule;
  order: number;
}

/** Exact rules filed by the first component they name; `any` holds those without one. */
interface Bucket {
  any: Entry[];
  byKey: Map<string, Entry[]>;
}

function fileEntry(b: Bucket, e: Entry): void {
  if (e.c.key === null) {
    b.any.push(e);
    return;
  }
  const list = b.byKey.get(e.c.key);
  if (list) list.push(e);
  else b.byKey.set(e.c.key, [e]);
}

/** The best match so far while one path is evaluated. */
interface Best {
  entry: Entry | null;
  score: number;
}

/** On equal length the earlier rule wins. */
function offer(best: Best, e: Entry, score: number): void {
  if (score > best.score || (score === best.score && best.entry !== null && e.order < best.entry.order)) {
    best.entry = e;
    best.score = score;
  }
}

/** Whether an entry of that name lies beside the entry being evaluated. */
export type Beside = (name: string) => boolean;

export interface RuleEngineOptions {
  /** the user's home folder: "~" rules apply below it wherever it is, besides the usual places */
  home?: string | null;
}

/** Immutable: new user rules, or another home folder, mean a new engine. */
export class RuleEngine {
  readonly userRules: PathRule[];
  readonly home: string | null;
  /** drive patterns, bare names and anything else not anchored on POSIX, in order */
  private readonly loose: Entry[] = [];
  private readonly rooted: Bucket = { any: [], byKey: new Map() };
  private readonly homed: Bucket = { any: [], byKey: new Map() };
  private readonly homeKey: string;
  /** the bare-name rules with a condition on their neighbours */
  private readonly conditional: CompiledRule[] = [];

  constructor(userRules?: unknown[], options: RuleEngineOptions = {}) {
    this.home = typeof options.home === 'string' ? options.home : null;
    this.homeKey = normalizedHome(this.home);
    const list = Array.isArray(userRules) ? userRules : [];
    this.userRules = [];
    for (const raw of list) {
      const rule = toUserRule(raw);
      if (rule) this.userRules.push(rule);
    }
    Object.freeze(this.userRules);
    // User rules first: on equal length the earlier rule wins, so a user rule
    // overrides a built-in rule of the same specificity.
    const compiled = [...this.userRules.map(compile), ...COMPILED_BUILTINS];
    compiled.forEach((c, order) => {
      const e = { c, order };
      if (c.beside !== null) this.conditional.push(c);
      if (c.home) fileEntry(this.homed, e);
      else if (c.exact) fileEntry(this.rooted, e);
      else this.loose.push(e);
    });
  }

  /** Whether the verdict for an entry of this name may depend on what lies beside it (see {@link evaluate}). */
  dependsOnNeighbours(name: string): boolean {
    if (this.conditional.length === 0) return false;
    const last = lastComponent(normalizeRulePath(name).toLowerCase());
    return this.conditional.some((c) => (c.wild ? globLower(c.p, last) : last === c.p));
  }

  /**
   * The advice for a path: the longest matching pattern wins, the earlier rule
   * on equal length. `beside` tells which names lie beside the entry; a rule
   * with such a condition never holds without it. Verdicts of the same rule
   * are the same object.
   */
  evaluate(path: string, beside?: Beside): RuleVerdict | null {
    const a = preparePath(path, this.homeKey);
    const best: Best = { entry: null, score: 0 };
    // POSIX system folders have short names (/usr, /snap), so longest-match
    // alone would let any bare name inside them win: the npm sources under
    // /usr/lib/node_modules hold a folder called "cache". A name is a guess and
    // a place to keep is known, so inside such a place names are not asked.
    let kept = this.anchored(this.rooted.any, a, best);
    if (a.first !== null) kept = this.anchored(this.rooted.byKey.get(a.first), a, best) || kept;
    if (a.homeRest !== null) {
      kept = this.anchored(this.homed.any, a, best) || kept;
      if (a.homeFirst !== null) kept = this.anchored(this.homed.byKey.get(a.homeFirst), a, best) || kept;
    }
    for (const e of this.loose) {
      // A pattern shorter than the current best cannot replace it.
      if (e.c.score < best.score || (kept && e.c.bare)) continue;
      if (e.c.beside !== null && !beside?.(e.c.beside)) continue;
      const score = scoreCompiled(e.c, a);
      if (score > 0) offer(best, e, score);
    }
    return best.entry ? best.entry.c.verdict : null;
  }

  /** Offers every match of the list; true when one of them marks a place to keep. */
  private anchored(list: Entry[] | undefined, a: PreparedPath, best: Best): boolean {
    let kept = false;
    if (!list) return kept;
    for (const e of list) {
      const score = scoreCompiled(e.c, a);
      if (score === 0) continue;
      if (e.c.keeps) kept = true;
      offer(best, e, score);
    }
    return kept;
  }
}

/** The translated text when `text` is a dictionary key, else the text as written. */
export function ruleText(text: string): string {
  return ruleTextIn(getLang(), text);
}

/** {@link ruleText} in a given language (the report's). */
export function ruleTextIn(lang: LangCode, text: string): string {
  if (typeof text !== 'string') return '';
  return Object.prototype.hasOwnProperty.call(DICTS.en, text) ? tIn(lang, text) : text;
}
