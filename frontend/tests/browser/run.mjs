// Runs every tests/browser/*.test.mjs in one headless Chromium.
//
//   node tests/browser/run.mjs            all tests
//   node tests/browser/run.mjs zoom drag  only tests whose name contains one of the words
//
// A test file imports { test, assert } from './harness.mjs' and registers tests;
// each test gets a fixture:
//   openPage(name, { viewport, deviceScaleFactor })  bundles tests/browser/pages/<name>.ts
//       (once per run), opens it in a fresh browser context and returns the playwright Page
//   buildPage(name, entry, { html })                  bundles any other entry first, after
//       which openPage(name) opens it
//   browser, baseUrl                                  for anything else
//   skip(reason)                                      leaves the test out, saying why: the one
//       way to skip; under CI (CI set, as .ci/run sets it) a skip fails instead
// Contexts opened through the fixture are closed after the test. A test fails
// after BROWSER_TEST_TIMEOUT_MS (default 180000) instead of hanging the run.
// Each test prints one line: "ok N - name", "ok N # SKIP reason" or "not ok N - name".

import { readdir } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { FRONTEND, buildPage, launchBrowser, registeredTests, serve } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const filters = process.argv.slice(2);
/** A test that takes longer than this fails instead of hanging the run. */
const TEST_TIMEOUT_MS = Number(process.env.BROWSER_TEST_TIMEOUT_MS) || 180000;

function withTimeout(promise, ms) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const files = (await readdir(here)).filter((f) => f.endsWith('.test.mjs')).sort();
for (const f of files) await import(pathToFileURL(path.join(here, f)).href);
const tests = registeredTests().filter((t) => filters.length === 0 || filters.some((w) => t.name.includes(w)));

const built = new Map();
async function ensureBuilt(name, entry, opts) {
  if (!built.has(name)) built.set(name, buildPage(name, entry, opts));
  return built.get(name);
}

/** Thrown by fixture.skip: the test did not run, for the reason it gives. */
class Skip extends Error {}
const underCi = Boolean(process.env.CI);

const server = await serve();
const browser = await launchBrowser();
let passed = 0;
let failed = 0;
let skipped = 0;
let n = 0;

try {
  for (const t of tests) {
    n++;
    const contexts = [];
    const fixture = {
      browser,
      baseUrl: server.url,
      skip(reason) {
        throw new Skip(String(reason));
      },
      buildPage: (name, entry, opts) => ensureBuilt(name, entry, opts),
      async openPage(name, { viewport = { width: 800, height: 600 }, deviceScaleFactor = 1 } = {}) {
        let file = built.get(name);
        if (!file) {
          const entry = path.join('tests/browser/pages', name + '.ts');
          if (!existsSync(path.join(FRONTEND, entry)))
            throw new Error(`no page ${name}: build it with buildPage first`);
          file = ensureBuilt(name, entry);
        }
        const context = await browser.newContext({ viewport, deviceScaleFactor });
        contexts.push(context);
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(e));
        await page.goto(server.url + (await file));
        if (errors.length) throw errors[0];
        return page;
      },
    };
    const started = Date.now();
    try {
      await withTimeout(
        Promise.resolve().then(() => t.fn(fixture)),
        TEST_TIMEOUT_MS,
      );
      passed++;
      console.log(`ok ${n} - ${t.name} (${Date.now() - started} ms)`);
    } catch (e) {
      if (e instanceof Skip && !underCi) {
        skipped++;
        console.log(`ok ${n} # SKIP ${t.name}: ${e.message}`);
        continue;
      }
      failed++;
      if (e instanceof Skip) e = new Error(`skipped under CI, where every test must run: ${e.message}`);
      console.log(
        `not ok ${n} - ${t.name}\n      ${String(e && e.stack ? e.stack : e)
          .split('\n')
          .slice(0, 4)
          .join('\n      ')}`,
      );
    } finally {
      for (const c of contexts) await c.close().catch(() => {});
    }
  }
} finally {
  await browser.close().catch(() => {});
  await server.close();
}

console.log(`${passed} passed, ${skipped} skipped, ${failed} failed`);
process.exit(failed > 0 || tests.length === 0 ? 1 : 0);
