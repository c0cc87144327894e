#!/usr/bin/env node
// Files benchmark, in Debian's Chromium: the real files page over 5,000 files
// against one of 100, to its first rows, and the frame time while scrolling the
// 5,000 (the list draws only what the window shows); and the time the document
// viewer takes to draw a 50-page PDF. Prints figures only.
// usage: node bench/files/run.mjs [--runs N]
import path from "node:path";
import { benchRuns, ms, openBenchPage, repo } from "../lib/page_bench.mjs";

const runs = benchRuns(5);
const { page, close } = await openBenchPage("files", { dev: { envDir: path.join(repo, "web") }, readyTimeout: 600_000 });
try {
  const r = await page.evaluate((n) => window.filesBench(n), runs);
  console.log(`files: first rows of a workspace of 100 files           ${ms(r.small)} (median of ${runs})`);
  console.log(`files: first rows of a workspace of 5,000 files         ${ms(r.large)} (median of ${runs})`);
  console.log(`files: ratio 5,000 / 100                                ${(r.large / r.small).toFixed(2)}`);
  console.log(`files: scroll frame over 5,000 files, median / slowest  ${ms(r.frame)} / ${ms(r.worst)} (cards drawn at most: ${r.cards})`);
  console.log(`files: preview of a 50-page PDF, all pages drawn        ${ms(r.pdf)} (median of ${Math.min(runs, 3)})`);
} finally {
  await close();
}
