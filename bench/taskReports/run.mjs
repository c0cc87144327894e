#!/usr/bin/env node
// Task report benchmark in Debian's Chromium: the figures of 2,000 tasks of 200
// people, and the export of that report as a PDF and as a ZIP of PNG pages:
// time, file size, and peak memory (the PSS of every Chromium process, sampled
// from here every 20 ms). Prints figures only.
// usage: node bench/taskReports/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";
import { memoryKiB, tree } from "../lib/proc.mjs";

const runs = benchRuns(5);

/** MiB of proportional memory in every process below this one: Chromium's browser, renderer and GPU processes. */
function chromiumMiB() {
  return tree(process.pid).slice(1).reduce((sum, pid) => sum + memoryKiB(pid).pss, 0) / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (v) => v.toFixed(1) + " MiB";

const { page, close } = await openBenchPage("taskReports", { production: true });
try {
  const figures = await page.evaluate((n) => window.reportBench.figures(n), runs);
  console.log(`task report: figures of ${figures.tasks} tasks, ${figures.rows} people rows   ${ms(figures.ms)} (median of ${runs})`);
  for (const kind of ["pdf", "png"]) {
    // One export first, so that the PDF writer, the ZIP library and the fonts are loaded.
    await page.evaluate((k) => window.reportBench.exportOnce(k), kind);
    const rows = [];
    for (let i = 0; i < runs; i++) {
      const before = chromiumMiB();
      let peak = before;
      const sampler = setInterval(() => (peak = Math.max(peak, chromiumMiB())), 20);
      const r = await page.evaluate((k) => window.reportBench.exportOnce(k), kind);
      clearInterval(sampler);
      rows.push({ ...r, before, peak: Math.max(peak, chromiumMiB()) });
    }
    console.log(`task report: ${kind === "pdf" ? "PDF" : "PNG ZIP"} export, 200 people, ${rows[0].pages} pages`);
    console.log(`  time                 ${ms(median(rows.map((r) => r.ms)))} (median of ${runs})`);
    console.log(`  file                 ${(rows[0].bytes / 1048576).toFixed(2)} MiB`);
    console.log(`  Chromium PSS         before ${mib(median(rows.map((r) => r.before)))}, peak ${mib(median(rows.map((r) => r.peak)))}, ` +
      `growth ${mib(median(rows.map((r) => r.peak - r.before)))} (medians)`);
  }
} finally {
  await close();
}
