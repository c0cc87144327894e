#!/usr/bin/env node
// Task report benchmark in Debian's Chromium: the figures of 2,000 tasks of 200
// people, and the export of that report as a PDF and as a ZIP of PNG pages:
// time, file size, and peak memory (the resident memory of every Chromium
// process, sampled from here every 20 ms). Prints figures only.
// usage: node bench/taskReports/run.mjs [--runs N]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
let runs = 5;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
}

const { build, preview } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));

/** KiB resident in every process below this one: Chromium's browser, renderer and GPU processes. */
function treeRssKiB() {
  const parent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const mine = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent) if (!mine.has(pid) && mine.has(ppid)) (mine.add(pid), (grew = true));
  }
  mine.delete(process.pid);
  let total = 0;
  for (const pid of mine) {
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {
      // Gone.
    }
  }
  return total;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const outDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-reports-"));
// A production build, as the shell ships it.
await build({ configFile: false, root: path.join(repo, "bench/taskReports"), logLevel: "warn", build: { outDir, emptyOutDir: true } });
const server = await preview({
  configFile: false,
  root: path.join(repo, "bench/taskReports"),
  logLevel: "warn",
  build: { outDir },
  preview: { host: "127.0.0.1", port: 0, strictPort: false },
});
let browser;
try {
  const address = server.httpServer.address();
  browser = await chromium.launch({
    executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking"],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 840 } });
  page.on("pageerror", (e) => process.stderr.write(`page error: ${e.message}\n`));
  await page.goto(`http://127.0.0.1:${address.port}/`);
  await page.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });

  const figures = await page.evaluate((n) => window.reportBench.figures(n), runs);
  const results = {};
  for (const kind of ["pdf", "png"]) {
    // One export first, so the PDF writer, the ZIP library and the fonts are loaded.
    await page.evaluate((k) => window.reportBench.exportOnce(k), kind);
    const rows = [];
    for (let i = 0; i < runs; i++) {
      const before = treeRssKiB();
      let peak = before;
      const sampler = setInterval(() => (peak = Math.max(peak, treeRssKiB())), 20);
      const r = await page.evaluate((k) => window.reportBench.exportOnce(k), kind);
      clearInterval(sampler);
      peak = Math.max(peak, treeRssKiB());
      rows.push({ ...r, before, peak });
    }
    results[kind] = rows;
  }

  const mib = (kib) => (kib / 1024).toFixed(1) + " MiB";
  console.log(`task report: figures of ${figures.tasks} tasks, ${figures.rows} people rows   ${figures.ms.toFixed(2)} ms (median of ${runs})`);
  for (const [kind, rows] of Object.entries(results)) {
    const label = kind === "pdf" ? "PDF" : "PNG ZIP";
    console.log(`task report: ${label} export, 200 people, ${rows[0].pages} pages`);
    console.log(`  time                 ${median(rows.map((r) => r.ms)).toFixed(0)} ms (median of ${runs})`);
    console.log(`  file                 ${(rows[0].bytes / 1048576).toFixed(2)} MiB`);
    console.log(`  Chromium resident    before ${mib(median(rows.map((r) => r.before)))}, peak ${mib(median(rows.map((r) => r.peak)))}, growth ${mib(median(rows.map((r) => r.peak - r.before)))} (medians)`);
  }
} finally {
  await browser?.close();
  await server.close();
  rmSync(outDir, { recursive: true, force: true });
}
