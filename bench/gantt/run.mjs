#!/usr/bin/env node
// Gantt chart benchmark in Debian's Chromium: the first paint and the frames
// of a steady scroll on 2,000 rows with 3,000 arrows beside 200 rows with 300,
// and how many rows and arrows are drawn at once. Prints figures only.
// usage: node bench/gantt/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";

const runs = benchRuns(9);
const { page, close } = await openBenchPage("gantt", { production: true });
try {
  const r = await page.evaluate((n) => window.ganttBench(n), runs);
  const t = (v) => ms(v).padStart(8);
  const sizes = [0, 1].map((i) => `${r.rows[i].toLocaleString("en")} rows, ${r.links[i].toLocaleString("en")} arrows`.padEnd(26));
  for (const [i, size] of sizes.entries()) {
    const s = r.scroll[i];
    console.log(`gantt: first paint,          ${size} ${t(r.render[i])} (median of ${runs})`);
    console.log(`gantt: scroll step to paint, ${size} median ${t(s.median)}, p95 ${t(s.p95)}, max ${t(s.max)} (120 frames)`);
    console.log(`gantt: drawn at once,        ${size} ${s.drawnRows} rows, ${s.drawnArrows} arrows`);
  }
  console.log(`gantt: ratio 2,000 / 200, first paint           ${(r.render[1] / r.render[0]).toFixed(2)}`);
  console.log(`gantt: ratio 2,000 / 200, median scroll step    ${(r.scroll[1].median / r.scroll[0].median).toFixed(2)}`);
} finally {
  await close();
}
