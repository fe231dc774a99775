// Front-end benchmark: treemap layout against d3-hierarchy's squarify, the
// engine's layout pass and the sorted list's rows for a folder of 50,000
// files, a full treemap paint against bare fillRect loops over the same
// rectangles, and the nested overview's layout plus render for the
// list_subtree answer of the 600,000-file benchmark tree, in one headless
// Chromium page and one run. Prints medians, ratios, and the goals beside
// the figures that have one.
//
//   node bench/run.mjs [runs]     (default 21 timed runs per figure, after warm-up)

import { buildPage, launchBrowser, serve } from '../tests/browser/harness.mjs';

const runs = Number(process.argv[2]) || 21;
const file = await buildPage('bench', 'bench/page.ts');
const server = await serve();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(server.url + file);
  await page.evaluate(() => {
    const wrap = document.getElementById('canvas-wrap');
    wrap.style.width = '1920px';
    wrap.style.height = '1080px';
  });
  const r = await page.evaluate((n) => window.runBench(n), runs);
  const ms = (v) => v.toFixed(2).padStart(8) + ' ms';
  const ratio = (a, b) => (a / b).toFixed(2) + '×';
  console.log(
    `Treemap benchmark: ${r.n} entries, ${r.width}×${r.height} CSS px at ratio ${r.dpr}, median of ${runs} runs`,
  );
  console.log('');
  console.log('Layout');
  console.log(
    `  from unsorted weights   ours ${ms(r.layout.oursFromWeights)}   d3 hierarchy+sum+sort+treemapSquarify ${ms(r.layout.d3FromWeights)}   ratio ${ratio(r.layout.oursFromWeights, r.layout.d3FromWeights)}  (goal ≤ 1.00×)`,
  );
  console.log(
    `  tiling, sorted input    ours ${ms(r.layout.oursTiling)}   d3 treemapSquarify                    ${ms(r.layout.d3Tiling)}   ratio ${ratio(r.layout.oursTiling, r.layout.d3Tiling)}  (goal ≤ 1.00×)`,
  );
  const goal = (v, max) => `${ms(v)}   goal ≤ ${max} ms  ${v <= max ? 'met' : 'NOT MET'}`;
  console.log('  engine layout pass (items, rule verdicts, packing, grid, paint data) in a home folder:');
  console.log(`    change of view, same data          ${goal(r.layout.viewLayout, 20)}`);
  console.log(`    data refreshed (new page)          ${goal(r.layout.refreshLayout, 20)}`);
  console.log(`    first layout, no verdict cached    ${ms(r.layout.firstLayout)}`);
  console.log(`  sorted list rows (filter, items, verdicts, sort) after a refresh ${ms(r.layout.listRows)}`);
  console.log('');
  console.log(`Paint (${r.tiles} tiles, ${r.drawn} of them at least 1 px each way and drawn)`);
  console.log(`  full render             ${goal(r.paint.render, 40)}`);
  console.log(
    `  floor, tile colours     ${ms(r.paint.floorTileColours)}   ratio ${ratio(r.paint.render, r.paint.floorTileColours)}  (goal ≤ 2.00×)`,
  );
  console.log(
    `  floor, one colour       ${ms(r.paint.floorOneColour)}   ratio ${ratio(r.paint.render, r.paint.floorOneColour)}`,
  );
  console.log(`  hover to another tile   ${ms(r.paint.hover)}   (the buffer copied, the highlight drawn)`);
  console.log('');
  const n = await page.evaluate((k) => window.runNested(k), runs);
  console.log(
    `Nested overview of the 600,000-file / 60,000-folder tree at ${r.width}×${r.height}: list_subtree answer of ${n.rows} folders, ${n.tiles} tiles`,
  );
  console.log(`  layout + render, new answer        ${goal(n.newAnswer, 50)}`);
  console.log(`  layout + render, same answer       ${goal(n.sameAnswer, 50)}`);
  console.log(`    of which the layout alone        ${ms(n.layoutAlone)}`);
  console.log(`  the answer's rows parsed (once per answer) ${ms(n.parse)}`);
  console.log(`  one level, for comparison          ${ms(n.oneLevel)}`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
