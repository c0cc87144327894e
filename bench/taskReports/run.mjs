#!/usr/bin/env node
// Task report benchmark in Debian's Chromium: the figures of 2,000 tasks of 200
// people, and the export of that report as a PDF and as a ZIP of PNG pages:
// time, file size, peak memory (the PSS of every Chromium process, sampled
// from here every 20 ms), and the longest main-thread task while it runs (by the
// long-task observer, and in CPU time from a trace). Prints figures only.
// usage: node bench/taskReports/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";
import { memoryKiB, tree } from "../lib/proc.mjs";

const runs = benchRuns(5);

/** MiB of proportional memory in every process below this one: Chromium's browser, renderer and GPU processes. */
function chromiumMiB() {
  return tree(process.pid).slice(1).reduce((sum, pid) => sum + memoryKiB(pid).pss, 0) / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The longest main-thread task while `work` runs: wall time by the page's observer, CPU time from a trace of the renderer. */
async function longestTask(page, work) {
  await page.evaluate(() => {
    window.__longest = 0;
    window.__observer?.disconnect();
    window.__observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    });
    window.__observer.observe({ type: "longtask", buffered: false });
  });
  const tracing = await page.context().newCDPSession(page);
  const events = [];
  tracing.on("Tracing.dataCollected", (d) => events.push(...d.value));
  await tracing.send("Tracing.start", { categories: "toplevel", transferMode: "ReportEvents" });
  const result = await work();
  const complete = new Promise((done) => tracing.once("Tracing.tracingComplete", done));
  await tracing.send("Tracing.end");
  await complete;
  await tracing.detach();
  const wall = await page.evaluate(() => (window.__observer.disconnect(), window.__longest));
  const mains = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}/${e.tid}`));
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== "X" || e.name !== "ThreadControllerImpl::RunTask" || !mains.has(`${e.pid}/${e.tid}`)) continue;
    const key = `${e.pid}/${e.tid}`;
    byThread.set(key, [...(byThread.get(key) ?? []), (e.tdur ?? 0) / 1000]);
  }
  const cpu = [...byThread.values()].sort((a, b) => b.length - a.length)[0] ?? [];
  return { result, wall, cpu: Math.max(0, ...cpu) };
}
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
      const { result: r, wall, cpu } = await longestTask(page, () => page.evaluate((k) => window.reportBench.exportOnce(k), kind));
      clearInterval(sampler);
      rows.push({ ...r, before, peak: Math.max(peak, chromiumMiB()), wall, cpu });
    }
    console.log(`task report: ${kind === "pdf" ? "PDF" : "PNG ZIP"} export, 200 people, ${rows[0].pages} pages`);
    console.log(`  time                 ${ms(median(rows.map((r) => r.ms)))} (median of ${runs})`);
    console.log(`  file                 ${(rows[0].bytes / 1048576).toFixed(2)} MiB`);
    console.log(`  longest task         ${ms(median(rows.map((r) => r.wall)))}, in CPU time ${ms(median(rows.map((r) => r.cpu)))} (medians)`);
    console.log(`  Chromium PSS         before ${mib(median(rows.map((r) => r.before)))}, peak ${mib(median(rows.map((r) => r.peak)))}, ` +
      `growth ${mib(median(rows.map((r) => r.peak - r.before)))} (medians)`);
  }
} finally {
  await close();
}
