// Front-end build: bundles the two page scripts and copies the pages and style
// sheets, producing exactly the assets the native program embeds.
//
//   node build.mjs                      -> dist/ with the eight shipped assets
//   node build.mjs --outdir DIR         -> the same assets into DIR
//   node build.mjs --dev                -> unminified, with inline source maps
//   node build.mjs --entry FILE [...]   -> also bundle FILE (a test page script)
//                                          to DIR/<name>.js
//
// Other scripts can import { buildAssets, bundle } instead of spawning this file.

import { build } from 'esbuild';
import { copyFile, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The shipped assets; the native side's asset table lists the same eight names. */
export const ASSETS = [
  'index.html',
  'main.js',
  'style.css',
  'tokens.css',
  'main.css',
  'tray_menu.html',
  'tray_menu.js',
  'tray_menu.css',
];

const SCRIPTS = [
  ['src/main.tsx', 'main.js'],
  ['src/tray_menu.tsx', 'tray_menu.js'],
];
const PAGES = ['pages/index.html', 'pages/tray_menu.html'];
const STYLES = ['styles/tokens.css', 'styles/style.css', 'styles/main.css'];
// The tray page loads one sheet: the tokens, then the kit's components, then its own rules.
const TRAY_CSS_PARTS = ['styles/tokens.css', 'styles/main.css', 'styles/tray_menu.css'];

async function writeTrayCss(outfile) {
  const parts = await Promise.all(TRAY_CSS_PARTS.map((f) => readFile(path.join(here, f), 'utf8')));
  await writeFile(outfile, parts.map((css) => css.trimEnd() + '\n').join('\n'));
}

// The maker's addresses shown in the about section. They are settings of the
// build, so a rebranded or staged build changes them here (or through the
// environment) without touching the page code.
export const BUILD_SETTINGS = {
  __QUARROW_TERMS_URL__: process.env.QUARROW_TERMS_URL || 'https://quarrow.app/terms',
  __QUARROW_PRIVACY_URL__: process.env.QUARROW_PRIVACY_URL || 'https://quarrow.app/privacy',
  __QUARROW_SUPPORT_MAIL__: process.env.QUARROW_SUPPORT_MAIL || 'mailto:support@quarrow.app',
};

/** One self-contained script for the system webview (WebKitGTK, Safari 15 level). */
export async function bundle(entry, outfile, { dev = false } = {}) {
  await build({
    entryPoints: [path.resolve(here, entry)],
    outfile,
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['es2020', 'safari15'],
    jsx: 'automatic',
    jsxImportSource: 'preact',
    minify: !dev,
    sourcemap: dev ? 'inline' : false,
    legalComments: 'none',
    define: {
      'process.env.NODE_ENV': dev ? '"development"' : '"production"',
      ...Object.fromEntries(Object.entries(BUILD_SETTINGS).map(([k, v]) => [k, JSON.stringify(v)])),
    },
    logLevel: 'warning',
  });
}

export async function buildAssets({ outdir = path.join(here, 'dist'), dev = false, entries = [] } = {}) {
  const out = path.resolve(outdir);
  // Only the default folder is emptied: a stale file there would be embedded
  // into the program, while a caller's own folder is left as the caller keeps it.
  if (out === path.join(here, 'dist')) await rm(out, { recursive: true, force: true });
  await mkdir(out, { recursive: true });

  await Promise.all([
    ...SCRIPTS.map(([src, name]) => bundle(src, path.join(out, name), { dev })),
    ...entries.map((src) =>
      bundle(src, path.join(out, path.basename(src).replace(/\.[cm]?[jt]sx?$/, '') + '.js'), { dev }),
    ),
    ...[...PAGES, ...STYLES].map((f) => copyFile(path.join(here, f), path.join(out, path.basename(f)))),
    writeTrayCss(path.join(out, 'tray_menu.css')),
  ]);

  if (entries.length === 0 && out === path.join(here, 'dist')) {
    const produced = (await readdir(out)).sort();
    const expected = [...ASSETS].sort();
    if (produced.join('\n') !== expected.join('\n')) {
      throw new Error(`dist/ holds ${produced.join(', ')}; expected exactly ${expected.join(', ')}`);
    }
  }
  return out;
}

function parseArgs(argv) {
  const opts = { dev: false, entries: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`${a} needs a value`);
      return v;
    };
    if (a === '--outdir') opts.outdir = value();
    else if (a.startsWith('--outdir=')) opts.outdir = a.slice('--outdir='.length);
    else if (a === '--dev') opts.dev = true;
    else if (a === '--entry') opts.entries.push(value());
    else if (a.startsWith('--entry=')) opts.entries.push(a.slice('--entry='.length));
    else throw new Error(`unknown argument: ${a}`);
  }
  return opts;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  try {
    const out = await buildAssets(parseArgs(process.argv.slice(2)));
    console.log(`front end built into ${path.relative(process.cwd(), out) || '.'}`);
  } catch (err) {
    console.error(err instanceof Error ? err.message : err);
    process.exit(1);
  }
}
