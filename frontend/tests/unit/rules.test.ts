import { afterEach, describe, expect, it } from 'vitest';
import { setLang } from '../../src/i18n';
import {
  BUILTIN_RULES,
  RuleEngine,
  globMatch,
  matchRule,
  normalizeRulePath,
  ruleText,
  type PathRule,
} from '../../src/rules';

const rule = (pattern: string, state = 'green', reason = 'r', action = 'a'): PathRule => ({ pattern, state, reason, action });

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
  it('has the 37 rows, all built-in, red before the first green row', () => {
    expect(BUILTIN_RULES).toHaveLength(37);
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
});

describe('RuleEngine.evaluate', () => {
  const engine = new RuleEngine();

  it.each([
    ['C:\\Windows\\Temp', 'rule.reason.sysTemp'], // 15 beats ?:\Windows (10) and Temp (4)
    ['C:\\Windows\\System32', 'rule.reason.systemDir'],
    ['C:\\Users\\ann\\AppData\\Local\\Temp', 'rule.reason.tempFiles'],
    ['C:\\Program Files (x86)\\App', 'rule.reason.installedApps32'],
    ['C:\\Program Files\\App', 'rule.reason.installedApps'],
    ['/Users/me/.npm/_cacache', null],
    ['/home/me/.cache/npm-cache', 'rule.reason.npmCache'],
    ['C:\\pagefile.sys', 'rule.reason.pageFile'],
    ['C:\\Users\\bob\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache', 'rule.reason.edgeCache'],
    ['C:\\Users\\bob\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\abc.default\\cache2', 'rule.reason.firefoxCache'],
    ['/Users/me/Library/Caches', null],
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
