import { afterEach, describe, expect, it } from 'vitest';
import { DICTS, setLang } from '../../src/i18n';
import {
  BUILTIN_RULES,
  NO_ADVICE,
  RuleEngine,
  globMatch,
  matchRule,
  normalizeRulePath,
  ruleText,
  type PathRule,
} from '../../src/rules';

const rule = (pattern: string, state = 'green', reason = 'r', action = 'a'): PathRule => ({
  pattern,
  state,
  reason,
  action,
});

describe('normalizeRulePath', () => {
  it.each([
    ['  /Users/me/  ', '\\Users\\me'],
    ['C:\\Windows\\\\', 'C:\\Windows'],
    ['C:\\', 'C:'],
    ['/', ''],
    [' / \\ ', '\\ '],
    ['\t a/b \n', 'a\\b'],
    ['', ''],
  ])('%j -> %j', (input, want) => {
    expect(normalizeRulePath(input)).toBe(want);
  });
});

describe('globMatch', () => {
  it.each([
    ['thumbcache_*', 'thumbcache_32.db', true],
    ['THUMBCACHE_*', 'ThumbCache_IDX.DB', true],
    ['*', '', true],
    ['*', 'anything', true],
    ['*', 'a\\b', false], // "*" never crosses a separator
    ['a*\\*', 'abc\\d', true],
    ['?', '', false],
    ['?', 'x', true],
    ['?', '\\', false],
    ['a?c', 'abc', true],
    ['a?c', 'ac', false],
    ['abc', 'abcd', false], // anchored at the end
    ['bcd', 'abcd', false], // anchored at the start
    ['', '', true],
    ['', 'a', false],
    ['**a', 'xya', true],
    ['a**b', 'ab', true],
    ['a**b', 'a\\b', false],
    ['??*', 'a', false],
    ['ABC', 'abc', true],
    ['*a*b', 'xaab', true],
    ['a*b?c', 'axbbbyc', true],
    ['*.*', 'archive.tar.gz', true],
    ['a*', 'a*b', true], // a literal star in the text is just a character
    ['a*b*c', 'axxbyyc', true],
    ['a*b*c', 'axxbyy', false],
    ['?:\\users\\*\\appdata', '?:\\Users\\ann\\AppData', true],
  ])('globMatch(%j, %j) = %s', (p, s, want) => {
    expect(globMatch(p, s)).toBe(want);
  });

  it('agrees with a regular-expression reference on random inputs', () => {
    const toRegex = (pat: string) =>
      new RegExp(
        '^' +
          [...pat.toLowerCase()]
            .map((c) => (c === '*' ? '[^\\\\]*' : c === '?' ? '[^\\\\]' : c.replace(/[\\^$.|+()[\]{}]/g, '\\$&')))
            .join('') +
          '$',
      );
    // A fixed-seed generator keeps failures reproducible.
    let seed = 12345;
    const rnd = (n: number) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 16) % n;
    };
    const word = (alphabet: string, max: number) => {
      let w = '';
      for (let i = rnd(max + 1); i > 0; i--) w += alphabet[rnd(alphabet.length)];
      return w;
    };
    const mismatches: string[] = [];
    let matched = 0;
    for (let k = 0; k < 5000; k++) {
      const pat = word('aAb\\*?.', 7);
      const text = word('aAb\\.', 9);
      const want = toRegex(pat).test(text.toLowerCase());
      if (want) matched++;
      if (globMatch(pat, text) !== want) mismatches.push(`${pat} ~ ${text}`);
    }
    expect(mismatches).toEqual([]);
    expect(matched).toBeGreaterThan(100); // the inputs exercise matches, not only misses
  });

  it('rejects a pathological pattern on a long text without blowing up', () => {
    const pattern = 'a*'.repeat(40) + 'b';
    const text = 'a'.repeat(4000);
    expect(globMatch(pattern, text)).toBe(false);
    expect(globMatch(pattern, text + 'b')).toBe(true);
    // Long inputs on both sides: a recursive matcher would exhaust the stack here.
    const long = 'x'.repeat(6000);
    expect(globMatch('?'.repeat(3000) + '*', long)).toBe(true);
    expect(globMatch('*' + '?'.repeat(3000) + '*y', long)).toBe(false);
  });
});

describe('matchRule', () => {
  it.each([
    // bare names compare with the last component
    ['cache', '/Users/me/.npm/cache', 5],
    ['cache', 'C:\\X\\Cache', 5],
    ['cache', '/Users/me/Library/Caches', 0],
    ['cache', '/Users/me/cache/inner', 0],
    ['thumbcache_*', 'C:\\Users\\a\\thumbcache_32.db', 12],
    ['thumbcache_*', 'C:\\Users\\a\\thumbcache_idx.db', 12],
    ['thumbcache_*', 'C:\\thumbcache_x\\y', 0],
    // folder prefix, with the drive wildcard
    ['?:\\Windows', 'C:\\Windows', 10],
    ['?:\\Windows', 'd:\\windows\\System32', 10],
    ['?:\\Windows', 'C:\\WindowsApps', 0],
    ['?:\\Windows', '/Windows', 0],
    ['?:\\Windows', 'C:/Windows/', 10],
    // wildcard paths match the whole path, "*" one component only
    ['?:\\Users\\*\\AppData\\Local\\pip\\cache', 'C:\\Users\\ann\\AppData\\Local\\pip\\cache', 34],
    ['?:\\Users\\*\\AppData\\Local\\pip\\cache', 'C:\\Users\\ann\\AppData\\Local\\pip\\cache\\wheels', 0],
    ['?:\\Users\\*\\AppData\\Local\\pip\\cache', 'C:\\Users\\a\\b\\AppData\\Local\\pip\\cache', 0],
    // user patterns written with forward slashes work on POSIX paths
    ['/Users/*/Library/Caches', '/Users/me/Library/Caches', 23],
    ['/opt/data', '/opt/data/x', 9],
    // empty or separator-only patterns never match
    ['', '/anything', 0],
    [' // \\ ', '/anything', 0],
    ['   ', '', 0],
  ])('%j on %j scores %d', (pattern, path, score) => {
    expect(matchRule(path, rule(pattern))).toBe(score);
  });

  it('only treats "?:" as a drive wildcard when the pattern starts with it', () => {
    // "a?:b" is a bare wildcard name: "?" is one character
    expect(matchRule('/x/aZ:b', rule('a?:b'))).toBe(4);
  });
});

describe('BUILTIN_RULES', () => {
  it('opens with the 37 drive-letter and Windows-name rows, red before the first green row', () => {
    expect(BUILTIN_RULES.every((r) => r.source === 'builtin')).toBe(true);
    expect(BUILTIN_RULES[0]).toEqual({
      pattern: '?:\\Windows',
      state: 'red',
      reason: 'rule.reason.systemDir',
      action: 'rule.action.dontDelete',
      source: 'builtin',
    });
    expect(BUILTIN_RULES[36].pattern).toBe('?:\\Users\\*\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\*\\cache2');
    expect(BUILTIN_RULES.findIndex((r) => r.state === 'green')).toBe(20);
  });

  it('adds only rows anchored at the root or a home folder, trash folder names and project build output after them', () => {
    const posix = BUILTIN_RULES.slice(37);
    expect(posix.length).toBeGreaterThan(0);
    const loose = posix.filter((r) => !/^[/~]/.test(r.pattern) && !/^\.Trash/.test(r.pattern));
    expect(loose.map((r) => [r.pattern, r.beside])).toEqual([
      ['node_modules', undefined],
      ['target', 'Cargo.toml'],
    ]);
  });

  it('gives every row a reason and an action from the dictionary, except the one that silences advice', () => {
    expect(BUILTIN_RULES.filter((r) => r.state === NO_ADVICE).map((r) => [r.pattern, r.reason, r.action])).toEqual([
      ['/usr/local', '', ''],
    ]);
    const missing = BUILTIN_RULES.filter((r) => r.state !== NO_ADVICE).flatMap((r) =>
      [r.reason, r.action]
        .filter((k) => !Object.prototype.hasOwnProperty.call(DICTS.en, k))
        .map((k) => `${r.pattern}: ${k}`),
    );
    expect(missing).toEqual([]);
  });
});

describe('RuleEngine.evaluate', () => {
  const engine = new RuleEngine();

  it.each([
    ['C:\\Windows\\Temp', 'rule.reason.sysTemp'], // 15 beats ?:\Windows (10) and Temp (4)
    ['C:\\Windows\\System32', 'rule.reason.systemDir'],
    ['C:\\Users\\ann\\AppData\\Local\\Temp', 'rule.reason.tempFiles'],
    ['C:\\Program Files (x86)\\App', 'rule.reason.installedApps32'],
    ['C:\\Program Files\\App', 'rule.reason.installedApps'],
    ['/Users/me/.npm/_cacache', 'rule.reason.npmCache'],
    ['/home/me/.cache/npm-cache', 'rule.reason.npmCache'],
    ['C:\\pagefile.sys', 'rule.reason.pageFile'],
    ['C:\\Users\\bob\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache', 'rule.reason.edgeCache'],
    ['C:\\Users\\bob\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\abc.default\\cache2', 'rule.reason.firefoxCache'],
    ['/Users/me/Library/Caches', 'rule.reason.userCache'],
    ['/', null],
  ])('%s -> %s', (path, reason) => {
    const v = engine.evaluate(path);
    expect(v ? v.reason : null).toBe(reason);
  });

  it('returns only state, reason and action', () => {
    expect(engine.evaluate('/x/Temp')).toEqual({
      state: 'green',
      reason: 'rule.reason.tempFiles',
      action: 'rule.action.safeToEmpty',
    });
  });

  it('lets a user rule of the same length beat the built-in row, and the earlier of two user rules win', () => {
    const e = new RuleEngine([rule('cache', 'red', 'mine', 'keep'), rule('CACHE', 'green', 'second', 'x')]);
    expect(e.evaluate('/Users/me/.npm/cache')).toEqual({ state: 'red', reason: 'mine', action: 'keep' });
  });

  it('prefers a longer built-in pattern over a shorter user rule', () => {
    const e = new RuleEngine([rule('?:\\Windows', 'green', 'user', 'u')]);
    expect(e.evaluate('C:\\Windows\\Temp')!.reason).toBe('rule.reason.sysTemp');
    expect(e.evaluate('C:\\Windows\\System32')!.reason).toBe('user');
  });

  it('skips elements without a string pattern and tolerates missing texts', () => {
    const e = new RuleEngine([
      null,
      42,
      'cache',
      { state: 'red' },
      { pattern: 7, state: 'red' },
      { pattern: '/data/keep', state: 'red' },
    ]);
    expect(e.userRules).toEqual([{ pattern: '/data/keep', state: 'red', reason: '', action: '' }]);
    expect(e.evaluate('/data/keep/a')).toEqual({ state: 'red', reason: '', action: '' });
  });

  it('ignores a non-array argument', () => {
    expect(new RuleEngine({ pattern: 'x' } as unknown as unknown[]).userRules).toEqual([]);
  });
});

describe('places on Linux, macOS and Windows', () => {
  const engine = new RuleEngine();
  const G = 'green';
  const R = 'red';
  type Want = [state: string, reason: string] | null;

  // One table for the whole built-in set: what a user sees on each kind of system.
  const table: [path: string, want: Want][] = [
    // Linux: caches, trash, package and language caches, dumps, logs
    ['/home/ann/.cache', [G, 'rule.reason.userCache']],
    ['/home/ann/.cache/mozilla/firefox/x.default/cache2', [G, 'rule.reason.userCache']],
    ['/root/.cache', [G, 'rule.reason.userCache']],
    ['/var/home/ann/.cache', [G, 'rule.reason.userCache']],
    ['/home/ann/.cache/thumbnails/large', [G, 'rule.reason.thumbCache']],
    ['/home/ann/.cache/pip/http', [G, 'rule.reason.pipCache']],
    ['/root/.cache/pip', [G, 'rule.reason.pipCache']],
    ['/home/ann/.cache/yarn', [G, 'rule.reason.yarnCache']],
    ['/home/ann/.cache/go-build/ab', [G, 'rule.reason.goBuildCache']],
    ['/home/ann/.cache/npm-cache', [G, 'rule.reason.npmCache']],
    ['/home/ann/.npm/_cacache/index-v5', [G, 'rule.reason.npmCache']],
    ['/home/ann/.local/share/pnpm/store', [G, 'rule.reason.pnpmStore']],
    ['/home/ann/.cargo/registry/src', [G, 'rule.reason.cargoCache']],
    ['/home/ann/.cargo/git/checkouts', [G, 'rule.reason.cargoCache']],
    ['/home/ann/.gradle/caches/8.5', [G, 'rule.reason.gradleCache']],
    ['/home/ann/.m2/repository/org', [G, 'rule.reason.mavenRepo']],
    ['/home/ann/go/pkg/mod/golang.org', [G, 'rule.reason.goModCache']],
    ['/home/ann/.nuget/packages', [G, 'rule.reason.nugetCache']],
    ['/home/ann/.local/share/Trash', [G, 'rule.reason.trash']],
    ['/home/ann/.local/share/Trash/files/Temp', [G, 'rule.reason.trash']],
    ['/media/ann/USB/.Trash-1000', [G, 'rule.reason.trash']],
    ['/var/cache', [G, 'rule.reason.sysCache']],
    ['/var/cache/man/index.db', [G, 'rule.reason.sysCache']],
    ['/var/cache/apt/archives/bash_5.2.15-2_amd64.deb', [G, 'rule.reason.aptCache']],
    ['/var/cache/dnf', [G, 'rule.reason.dnfCache']],
    ['/var/cache/pacman/pkg', [G, 'rule.reason.pacmanCache']],
    ['/var/crash/_usr_bin_foo.1000.crash', [G, 'rule.reason.crashDumps']],
    ['/var/lib/systemd/coredump/core.foo.zst', [G, 'rule.reason.coreDumps']],
    ['/var/log/journal/0123abcd/system.journal', [G, 'rule.reason.journal']],
    // Linux: system folders, package databases, swap, containers and VMs
    ['/usr', [R, 'rule.reason.osFiles']],
    ['/usr/lib/x86_64-linux-gnu', [R, 'rule.reason.osFiles']],
    ['/lib64', [R, 'rule.reason.osFiles']],
    ['/etc/apt', [R, 'rule.reason.sysConfig']],
    ['/boot/vmlinuz-6.1.0-18-amd64', [R, 'rule.reason.kernelBoot']],
    ['/var/lib/dpkg', [R, 'rule.reason.pkgDatabase']],
    ['/var/lib/apt/lists', [R, 'rule.reason.pkgDatabase']],
    ['/var/lib/rpm', [R, 'rule.reason.pkgDatabase']],
    ['/usr/lib/sysimage/rpm', [R, 'rule.reason.pkgDatabase']],
    ['/var/lib/pacman/local', [R, 'rule.reason.pkgDatabase']],
    ['/var/cache/debconf/config.dat', [R, 'rule.reason.debconf']],
    ['/swapfile', [R, 'rule.reason.swapFile']],
    ['/swap.img', [R, 'rule.reason.swapFile']],
    ['/var/lib/docker/overlay2', [R, 'rule.reason.docker']],
    ['/var/lib/containers/storage', [R, 'rule.reason.containers']],
    ['/home/ann/.local/share/containers/storage', [R, 'rule.reason.containers']],
    ['/var/lib/libvirt/images/debian.qcow2', [R, 'rule.reason.libvirt']],
    ['/home/ann/VirtualBox VMs/Win11/Win11.vdi', [R, 'rule.reason.virtualBox']],
    ['/var/lib/flatpak/runtime', [R, 'rule.reason.flatpak']],
    ['/home/ann/.local/share/flatpak', [R, 'rule.reason.flatpak']],
    ['/var/lib/snapd/snaps/core22_1380.snap', [R, 'rule.reason.snap']],
    // A name guess never turns a system tree green: these really exist below /usr and /snap.
    ['/usr/lib/node_modules/npm/node_modules/make-fetch-happen/lib/cache', [R, 'rule.reason.osFiles']],
    ['/usr/lib/node_modules', [R, 'rule.reason.osFiles']],
    // Installed by hand, not by the package manager: no advice, and no guess inside either.
    ['/usr/local', null],
    ['/usr/local/bin/tool', null],
    ['/usr/local/lib/node_modules', null],
    ['/usr/local/share/app/cache', null],
    ['/usr/locale', [R, 'rule.reason.osFiles']],
    // A project's installed packages
    ['/home/ann/src/app/node_modules', [G, 'rule.reason.nodeModules']],
    ['/srv/www/site/node_modules', [G, 'rule.reason.nodeModules']],
    ['/snap/core22/1380/var/cache', [R, 'rule.reason.snap']],
    ['/var/lib/docker/overlay2/x/diff/tmp/Temp', [R, 'rule.reason.docker']],
    // macOS
    ['/Users/ann/Library/Caches/com.apple.Safari', [G, 'rule.reason.userCache']],
    ['/Users/ann/.Trash', [G, 'rule.reason.trash']],
    ['/Volumes/Backup/.Trashes', [G, 'rule.reason.trash']],
    ['/Library/Caches', [G, 'rule.reason.sysCache']],
    ['/Users/ann/Library/Developer/Xcode/DerivedData', [G, 'rule.reason.xcodeDerived']],
    ['/System/Library', [R, 'rule.reason.osFiles']],
    ['/private/var/vm/swapfile0', [R, 'rule.reason.swapFile']],
    // Windows rows as before, case-insensitive
    ['C:\\Windows\\Temp', [G, 'rule.reason.sysTemp']],
    ['c:\\WINDOWS\\system32', [R, 'rule.reason.systemDir']],
    ['D:\\$RECYCLE.BIN', [R, 'rule.reason.recycleBin']],
    ['C:\\Users\\ann\\AppData\\Local\\pip\\cache', [G, 'rule.reason.pipCache']],
    ['C:\\Users\\ann\\AppData\\Local\\Temp', [G, 'rule.reason.tempFiles']],
    ['C:\\Users\\ann\\.cache', null], // a home pattern is a POSIX home only
    ['C:\\usr', null],
    // personal folders and look-alikes stay untinted
    ['/home/ann', null],
    ['/home/ann/Documents', null],
    ['/home/ann/Pictures/2024/IMG_0001.jpg', null],
    ['/home/ann/Documents/project/.cache', null],
    ['/home/ann/Documents/home/bob/.cache', null],
    ['/home/ann/Documents/usr/lib', null],
    ['/home/ann/src/app/target', null], // Cargo's only beside a Cargo.toml (see below)
    ['/home/ann/.cargo/bin', null],
    ['/home/ann/.cache-old', null],
    ['/home/ann/Documents/.Trash', null],
    ['/home/.cache', null],
    ['/srv/backup/var/crash', null],
    ['/usrlocal', null],
    ['/etcetera', null],
    ['/var/lib/systemd/timers', null],
    // The drive-letter era's bare name still means any folder named cache, by design.
    ['/home/ann/Documents/project/cache', [G, 'rule.reason.cacheDir']],
    // POSIX names are case-sensitive: these are other folders than the known ones.
    ['/home/ann/.Cache', null],
    ['/USR/lib', null],
    ['/home/ann/virtualbox vms', null],
    ['/VAR/LOG/JOURNAL', null],
    ['/home/ann/x/CACHE', [G, 'rule.reason.cacheDir']], // bare names match in any case
    // On POSIX a backslash is part of a name, not a separator.
    ['/home/ann/notes\\cache', null],
    ['/home/ann/.cache\\old', null],
    ['/usr\\lib', null],
  ];

  it.each(table)('%s -> %j', (path, want) => {
    const v = engine.evaluate(path);
    expect(v ? [v.state, v.reason] : null).toEqual(want);
  });

  it.each([
    ['/home/ann/.local/share/Trash', 'rule.action.emptyTrash'],
    ['/var/cache/apt', 'rule.action.aptClean'],
    ['/var/log/journal', 'rule.action.journalVacuum'],
    ['/home/ann/.npm/_cacache', 'rule.action.cleanNpmForce'],
    ['/var/lib/docker', 'rule.action.dockerPrune'],
    ['/home/ann/.local/share/containers', 'rule.action.podmanPrune'],
    ['/swapfile', 'rule.action.swapTools'],
    ['/usr', 'rule.action.usePackageManager'],
  ])('%s advises %s', (path, action) => {
    expect(engine.evaluate(path)!.action).toBe(action);
  });
});

describe("the user's own home, neighbours and silenced places", () => {
  const reasonOf = (v: { reason: string } | null) => (v ? v.reason : null);

  it.each([
    ['/data/users/ann/.cache', 'rule.reason.userCache'],
    ['/data/users/ann/.local/share/Trash/files', 'rule.reason.trash'],
    ['/data/users/ann', null],
    ['/data/users/ann2/.cache', null], // a sibling that merely starts alike
    ['/data/users/bob/.cache', null], // someone else's home outside the usual places
    ['/home/bob/.cache', 'rule.reason.userCache'], // the usual places still count
  ])('home /data/users/ann: %s -> %s', (path, reason) => {
    expect(reasonOf(new RuleEngine([], { home: '/data/users/ann/' }).evaluate(path))).toBe(reason);
  });

  it('ignores a home that is the root, relative or holds a backslash', () => {
    for (const home of ['/', 'ann', '/x\\y', '']) {
      const e = new RuleEngine([], { home });
      expect(reasonOf(e.evaluate('/srv/.cache')), home).toBe(null);
      expect(reasonOf(e.evaluate('/home/ann/.cache')), home).toBe('rule.reason.userCache');
    }
  });

  it('holds target to Cargo only with a Cargo.toml beside it', () => {
    const e = new RuleEngine();
    const with_ = (names: string[]) => (n: string) => names.includes(n);
    expect(reasonOf(e.evaluate('/src/crate/target', with_(['Cargo.toml', 'src'])))).toBe('rule.reason.cargoTarget');
    expect(reasonOf(e.evaluate('/src/site/target', with_(['index.html'])))).toBe(null);
    expect(reasonOf(e.evaluate('/src/site/target', with_(['cargo.toml'])))).toBe(null); // the file's exact name
    expect(reasonOf(e.evaluate('/src/crate/target'))).toBe(null); // neighbours unknown
    expect(reasonOf(e.evaluate('/usr/lib/x/target', with_(['Cargo.toml'])))).toBe('rule.reason.osFiles');
    expect(e.dependsOnNeighbours('target')).toBe(true);
    expect(e.dependsOnNeighbours('TARGET')).toBe(true);
    expect(e.dependsOnNeighbours('node_modules')).toBe(false);
  });

  it('gives the same verdict object for the same rule, and a user rule "none" silences a built-in one', () => {
    const e = new RuleEngine([{ pattern: '/var/cache/mine', state: 'none', reason: '', action: '' }]);
    expect(e.evaluate('/usr/lib')).toBe(e.evaluate('/usr/share/doc'));
    expect(e.evaluate('/usr/lib')).not.toBe(e.evaluate('/etc'));
    expect(Object.isFrozen(e.evaluate('/usr'))).toBe(true);
    expect(e.evaluate('/var/cache/mine/x')).toBe(null);
    expect(reasonOf(e.evaluate('/var/cache/other'))).toBe('rule.reason.sysCache');
  });
});

describe('home-folder patterns', () => {
  it.each([
    ['~/.cache', '/home/me/.cache', 8],
    ['~/.cache', '/home/me/.cache/x', 8],
    ['~/.cache', '/root/.cache', 8],
    ['~/.cache', '/Users/me/.cache', 8],
    ['~/.cache', '/var/home/me/.cache', 8],
    ['~\\.cache', '/home/me/.cache', 8],
    ['~/.cache', '/home/me/.cachex', 0],
    ['~/.cache', '/home/.cache', 0],
    ['~/.cache', '/rootx/.cache', 0],
    ['~/.cache', '/srv/home/me/.cache', 0],
    ['~/.cache', 'C:\\home\\me\\.cache', 0],
    ['~', '/home/me', 1],
    ['~', '/root', 1],
    ['~/', '/root/x', 1],
    ['~', '/home', 0],
    ['~/*/target', '/home/me/app/target', 10],
    ['~/*/target', '/home/me/app/target/debug', 0],
    ['~/*/target', '/home/me/a/b/target', 0],
    ['~/Proj*', '/home/me/Projects', 7],
    ['~/Proj*', '/home/me/projects', 0],
    ['~foo', '/x/~foo', 4], // a tilde not followed by a separator is an ordinary name
    ['~foo', '/home/me/foo', 0],
  ])('%j on %j scores %d', (pattern, path, score) => {
    expect(matchRule(path, rule(pattern))).toBe(score);
  });

  it('work in the user rules file, against and beside the built-in rows', () => {
    const e = new RuleEngine([
      { pattern: '~/Projects/*/target', state: 'green', reason: 'build output', action: 'cargo clean' },
      { pattern: '~/.cache', state: 'red', reason: 'mine', action: 'keep' },
      { pattern: '~/Downloads', state: 'red', reason: 'downloads', action: 'sort first' },
      { pattern: '/data/Keep', state: 'red', reason: 'data', action: 'keep' },
    ]);
    const reason = (p: string) => e.evaluate(p)?.reason ?? null;
    expect(reason('/home/ann/Projects/app/target')).toBe('build output');
    expect(reason('/root/Projects/app/target')).toBe('build output');
    expect(reason('/home/ann/Projects/app/src/target')).toBe(null);
    expect(reason('/home/ann/.cache/x')).toBe('mine'); // same length as the built-in row: the user's wins
    expect(reason('/home/ann/.cache/pip')).toBe('rule.reason.pipCache'); // longer built-in row
    expect(reason('/home/ann/Downloads/debian.iso')).toBe('downloads');
    expect(reason('/data/Keep/npm-cache')).toBe('data'); // a keep place is not turned green by a name
    expect(reason('/data/keep')).toBe(null);
  });
});

describe('ruleText', () => {
  afterEach(() => setLang('en'));

  it('translates dictionary keys and leaves other texts as written', () => {
    setLang('en');
    expect(ruleText('rule.reason.cacheDir')).toBe('Cache folder');
    setLang('zh');
    expect(ruleText('rule.reason.cacheDir')).toBe('缓存目录');
    expect(ruleText('My own reason')).toBe('My own reason');
    expect(ruleText('rule.reason.unknown')).toBe('rule.reason.unknown');
    expect(ruleText('constructor')).toBe('constructor');
    expect(ruleText('')).toBe('');
  });
});
