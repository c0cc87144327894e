#!/usr/bin/env node
// Task list benchmark in Debian's Chromium, against the real task cache worker:
// a cold open from the device copy to the first rendered rows of a 5,000-task
// Space against a 500-task one (and to the whole list read behind them), a filter keystroke to paint at both sizes, the
// longest main-thread task while 500 task.changed events arrive in 2 s with the
// rows they write against the tasks they change, and the rows an identical rewrite puts. Prints figures only.
// usage: node bench/tasks/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";

const runs = benchRuns(9);
const { page, close } = await openBenchPage("tasks", { production: true });
try {
  // VORPIN_BENCH_PROFILE=FILE: a CPU profile of the whole run, to find what a figure is made of.
  const profiling = process.env.VORPIN_BENCH_PROFILE ? await page.context().newCDPSession(page) : null;
  if (profiling) {
    await profiling.send("Profiler.enable");
    await profiling.send("Profiler.start");
  }
  const r = await page.evaluate((n) => window.taskBench(n), runs);
  if (profiling) {
    const { profile } = await profiling.send("Profiler.stop");
    (await import("node:fs")).writeFileSync(process.env.VORPIN_BENCH_PROFILE, JSON.stringify(profile));
  }
  console.log(`tasks: cold open to first rows, 500 tasks             ${ms(r.open500)} (median of ${runs})`);
  console.log(`tasks: cold open to first rows, 5,000 tasks           ${ms(r.open5000)} (median of ${runs}; target under 300 ms)`);
  console.log(`tasks: ratio 5,000 / 500                              ${(r.open5000 / r.open500).toFixed(2)} (target within 2)`);
  console.log(`tasks: cold open to the whole list read, 500 tasks    ${ms(r.whole500)} (median of ${runs})`);
  console.log(`tasks: cold open to the whole list read, 5,000 tasks  ${ms(r.whole5000)} (median of ${runs})`);
  console.log(`tasks: filter keystroke to paint, 500 tasks           ${ms(r.filter500)} (median of ${runs})`);
  console.log(`tasks: filter keystroke to paint, 5,000 tasks         ${ms(r.filter5000)} (median of ${runs})`);
  console.log(`tasks: ratio 5,000 / 500                              ${(r.filter5000 / r.filter500).toFixed(2)} (target 2 or less)`);
  console.log(`tasks: longest main-thread task, 500 task.changed in 2 s  ${ms(r.longest)} (5,000 tasks shown)`);
  console.log(`tasks: rows written for those events                ${String(r.stormWritten).padStart(5)} for ${r.stormChanged} tasks changed (target equal)`);
  console.log(`tasks: rows written by an identical rewrite           ${r.rewritten} of 5,000 (target 0)`);
} finally {
  await close();
}
