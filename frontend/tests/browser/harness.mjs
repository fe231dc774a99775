// Shared pieces of the browser tests and the benchmark: bundle a page script,
// serve it from a throwaway local server, and drive Debian's Chromium through
// playwright-core.

import { build } from 'esbuild';
import { createServer } from 'node:http';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const FRONTEND = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
/** Bundles and pages land here; the folder is ignored by git. */
export const OUT_DIR = path.join(FRONTEND, '.browser-test');

export const CHROMIUM_PATH = process.env.QUARROW_CHROMIUM || '/usr/bin/chromium';
// Without the networking flags Chromium's background connections are refused on
// the build machines and it stalls at start.
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** A Chromium with a fresh temporary profile (playwright makes and removes it). */
export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS, headless: true });
}

const DEFAULT_HTML = `<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; padding: 0; }
  #canvas-wrap { position: absolute; left: 0; top: 0; width: 800px; height: 600px; overflow: hidden; }
  #treemap { display: block; }
  #tooltip { position: absolute; display: none; pointer-events: none; }
</style></head>
<body><div id="canvas-wrap"><canvas id="treemap"></canvas><div id="tooltip"></div></div>
<script src="{script}"></script></body></html>
`;

/**
 * Bundles `entry` (a path relative to frontend/) into OUT_DIR/<name>.js and writes
 * OUT_DIR/<name>.html around it. `html` may replace the page; "{script}" in it
 * becomes the bundle's file name. Returns the page's file name.
 */
export async function buildPage(name, entry, { html = DEFAULT_HTML } = {}) {
  await mkdir(OUT_DIR, { recursive: true });
  await build({
    entryPoints: [path.resolve(FRONTEND, entry)],
    outfile: path.join(OUT_DIR, name + '.js'),
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['es2020'],
    jsx: 'automatic',
    jsxImportSource: 'preact',
    sourcemap: 'inline',
    logLevel: 'warning',
  });
  await writeFile(path.join(OUT_DIR, name + '.html'), html.replace('{script}', name + '.js'));
  return name + '.html';
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

/** Serves `root` on 127.0.0.1 at a free port; resolves to { url, close }. */
export function serve(root = OUT_DIR) {
  const server = createServer(async (req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.resolve(root, rel || 'index.html');
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(() => r())) });
    });
  });
}

// ---- a very small test registry ------------------------------------------

const registry = [];

/** Registers a browser test; `fn` receives the fixture object of run.mjs. */
export function test(name, fn) {
  registry.push({ name, fn });
}

export function registeredTests() {
  return registry;
}

export class AssertionError extends Error {}

function show(v) {
  try {
    return JSON.stringify(v);
  } catch {
    return String(v);
  }
}

export const assert = {
  ok(v, msg = 'expected a true value') {
    if (!v) throw new AssertionError(msg);
  },
  equal(actual, expected, msg = '') {
    if (!Object.is(actual, expected))
      throw new AssertionError(`${msg} expected ${show(expected)}, got ${show(actual)}`.trim());
  },
  deepEqual(actual, expected, msg = '') {
    if (show(actual) !== show(expected))
      throw new AssertionError(`${msg} expected ${show(expected)}, got ${show(actual)}`.trim());
  },
  close(actual, expected, tol, msg = '') {
    if (!(Math.abs(actual - expected) <= tol)) {
      throw new AssertionError(`${msg} expected ${expected} ± ${tol}, got ${actual}`.trim());
    }
  },
};
