#!/usr/bin/env node
// Staff table benchmark in Debian's Chromium: a click that sorts a 5,000-row
// table until its body is redrawn (per column kind: the first click, then the
// median of the clicks after it), the same sort without the
// DOM, and the CSV of a 10,000-row chart table. Prints figures only.
// usage: node bench/staffTables/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";

const runs = benchRuns(5);
const { page, close } = await openBenchPage("staffTables", { production: true });
try {
  const table = await page.evaluate((n) => window.staffBench.tableSort(n), runs);
  for (const [column, time] of Object.entries(table)) {
    console.log(`staff table: first click sort of 5,000 rows by ${column.padEnd(6)} ${ms(time.first)}`);
    console.log(`staff table: click sort of 5,000 rows by ${column.padEnd(6)}       ${ms(time.median)} (median of ${runs} after it)`);
  }
  console.log(`staff table: sort of 5,000 names, no DOM       ${ms(await page.evaluate((n) => window.staffBench.plainSort(n), runs))} (median of ${runs})`);
  const csv = await page.evaluate((n) => window.staffBench.csvExport(n), runs);
  console.log(`staff chart: CSV of 10,000 rows                ${ms(csv.ms)} (median of ${runs}), ${(csv.bytes / 1024).toFixed(0)} KiB`);
} finally {
  await close();
}
