import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error -- plain ES module without type declarations
import { ASSETS, buildAssets } from '../../build.mjs';

let out = '';
const read = (name: string) => readFile(path.join(out, name), 'utf8');

beforeAll(async () => {
  out = await mkdtemp(path.join(os.tmpdir(), 'quarrow-build-'));
  await buildAssets({ outdir: out });
}, 60_000);

afterAll(async () => {
  if (out) await rm(out, { recursive: true, force: true });
});

/** Custom properties declared in the first rule block whose selector is exactly `selector`. */
function declaredTokens(css: string, selector: string): Map<string, string> {
  const re = new RegExp(`(^|\\})\\s*${selector.replace(/[.]/g, '\\.')}\\s*\\{([^}]*)\\}`, 'm');
  const body = re.exec(css)?.[2] ?? '';
  const tokens = new Map<string, string>();
  for (const m of body.matchAll(/(--[\w-]+|color-scheme)\s*:\s*([^;]+);/g)) tokens.set(m[1], m[2].trim());
  return tokens;
}

describe('front-end build', () => {
  it('produces exactly the eight shipped assets', async () => {
    expect((await readdir(out)).sort()).toEqual([...ASSETS].sort());
    expect(ASSETS).toHaveLength(8);
  });

  it('pages load their scripts from files and carry no inline script', async () => {
    for (const [page, script] of [
      ['index.html', 'main.js'],
      ['tray_menu.html', 'tray_menu.js'],
    ]) {
      const html = await read(page);
      const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
      expect(scripts).toHaveLength(1);
      expect(scripts[0][1]).toContain(`src="${script}"`);
      expect(scripts[0][2].trim()).toBe('');
      expect(html).not.toMatch(/\son[a-z]+=/i); // no inline event handlers either
    }
  });

  it('main page loads tokens, app styles and kit styles in that order', async () => {
    const html = await read('index.html');
    const sheets = [...html.matchAll(/<link rel="stylesheet" href="([^"]+)"/g)].map((m) => m[1]);
    expect(sheets).toEqual(['tokens.css', 'style.css', 'main.css']);
    expect(html).toContain('<div id="app">');
  });

  it('tray page has its root and one inline style block with the nonce placeholder', async () => {
    const html = await read('tray_menu.html');
    expect(html).toContain('href="tray_menu.css"');
    expect(html).toMatch(/<div id="tray-root"[^>]*>/);
    const styles = [...html.matchAll(/<style\b([^>]*)>/g)];
    expect(styles.map((m) => m[1].trim())).toEqual(['nonce="__QUARROW_STYLE_NONCE__"']);
  });

  it('style sheets fetch nothing from outside the app', async () => {
    for (const name of ASSETS.filter((a: string) => a.endsWith('.css'))) {
      const css = await read(name);
      expect(css, name).not.toMatch(/@import/);
      for (const m of css.matchAll(/url\(\s*["']?([^"')]+)/g)) expect(m[1], name).toMatch(/^data:/);
    }
  });

  it('defines every token in both themes', async () => {
    const css = await read('tokens.css');
    const dark = declaredTokens(css, ':root');
    const light = declaredTokens(css, ':root.light');
    expect(dark.size).toBe(24);
    expect([...light.keys()].sort()).toEqual([...dark.keys()].sort());
    expect(dark.get('color-scheme')).toBe('dark');
    expect(light.get('color-scheme')).toBe('light');
    expect(dark.get('--chev')).toContain('%23a3aab8');
    expect(light.get('--chev')).toContain('%23676e7b');
  });

  it('tray sheet is the tokens, then the kit, then the page rules', async () => {
    const [tray, tokens, kit] = await Promise.all([read('tray_menu.css'), read('tokens.css'), read('main.css')]);
    expect(tray.startsWith(tokens.trimEnd())).toBe(true);
    const kitAt = tray.indexOf(kit.trimEnd());
    expect(kitAt).toBeGreaterThan(0);
    // the page's 210px width must come after the kit's default so it wins
    expect(tray.lastIndexOf('width: 210px')).toBeGreaterThan(kitAt + kit.length - 1);
    expect(tray).toMatch(/\.closing\s*\{[^}]*opacity:\s*0;[^}]*transition:\s*opacity 90ms ease-out/);
  });
});
