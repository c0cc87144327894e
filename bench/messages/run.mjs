#!/usr/bin/env node
// Messages benchmark: the time to draw a conversation of 2,000 mixed messages
// (text, files, polls) with the real bubble against one of 200, in Debian's
// Chromium; and the PDF writer's time and memory for 20 full-HD pages, in Node.
// Prints figures only.
// usage: node bench/messages/run.mjs [--runs N]
import path from "node:path";
import { benchRuns, ms, openBenchPage, repo } from "../lib/page_bench.mjs";

const runs = benchRuns(7);
const { page, server, close } = await openBenchPage("messages", { dev: { publicDir: path.join(repo, "web/public") } });
try {
  const r = await page.evaluate((n) => window.messagesBench(n), runs);
  console.log(`messages: draw a conversation of 200 mixed messages      ${ms(r.small)} (median of ${runs})`);
  console.log(`messages: draw a conversation of 2,000 mixed messages    ${ms(r.large)} (median of ${runs})`);
  console.log(`messages: ratio 2,000 / 200                              ${(r.large / r.small).toFixed(2)}`);

  const jpeg = Uint8Array.from(await page.evaluate(() => window.fullHdJpeg()));
  const { buildPdf } = await server.ssrLoadModule(path.join(repo, "web/src/app/pdf/buildPdf.ts"));
  const pages = Array.from({ length: 20 }, () => ({ jpeg, w: 1920, h: 1080, pw: 1190, ph: 669.375 }));
  buildPdf(pages);
  const times = [];
  let extra = 0;
  let size = 0;
  for (let i = 0; i < runs; i++) {
    globalThis.gc?.();
    const before = process.memoryUsage();
    const started = performance.now();
    const pdf = buildPdf(pages);
    times.push(performance.now() - started);
    const after = process.memoryUsage();
    extra = Math.max(extra, after.arrayBuffers - before.arrayBuffers + (after.heapUsed - before.heapUsed));
    size = pdf.length;
  }
  times.sort((a, b) => a - b);
  const mb = (v) => (v / 1048576).toFixed(1) + " MiB";
  console.log(`pdf: 20 full-HD pages (${mb(jpeg.length)} JPEG each)          ${ms(times[Math.floor(times.length / 2)])} (median of ${runs})`);
  console.log(`pdf: file ${mb(size)}, memory held by one build          ${mb(extra)} (JPEGs ${mb(jpeg.length * 20)} in)`);
} finally {
  await close();
}
