#!/usr/bin/env node
// Task list benchmark in Debian's Chromium, against the real task cache worker:
// a cold open from the device copy to the first rendered rows of a 5,000-task
// Space against a 500-task one, a filter keystroke to paint at both sizes, the
// longest main-thread task while 500 task.changed events arrive in 2 s, and the
// rows an identical rewrite puts. Prints figures only.
// usage: node bench/tasks/run.mjs [--runs N]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
let runs = 9;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
}

const { build, preview } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const react = (await import(path.join(repo, "node_modules/@vitejs/plugin-react/dist/index.js"))).default;
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));

const outDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-tasks-"));
// A production build, as the shell ships it: development checks would dominate the times.
await build({
  configFile: false,
  root: path.join(repo, "bench/tasks"),
  logLevel: "warn",
  plugins: [react()],
  build: { outDir, emptyOutDir: true },
});
const server = await preview({
  configFile: false,
  root: path.join(repo, "bench/tasks"),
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
  if (process.env.BENCH_DEBUG) page.on("console", (m) => process.stderr.write(`page: ${m.text()}\n`));
  await page.goto(`http://127.0.0.1:${address.port}/`);
  await page.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });
  const r = await page.evaluate((n) => window.taskBench(n), runs);
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(`tasks: cold open to first rows, 500 tasks             ${ms(r.open500)} (median of ${runs})`);
  console.log(`tasks: cold open to first rows, 5,000 tasks           ${ms(r.open5000)} (median of ${runs}; target under 300 ms)`);
  console.log(`tasks: ratio 5,000 / 500                              ${(r.open5000 / r.open500).toFixed(2)} (target within 2)`);
  console.log(`tasks: filter keystroke to paint, 500 tasks           ${ms(r.filter500)} (median of ${runs})`);
  console.log(`tasks: filter keystroke to paint, 5,000 tasks         ${ms(r.filter5000)} (median of ${runs})`);
  console.log(`tasks: ratio 5,000 / 500                              ${(r.filter5000 / r.filter500).toFixed(2)} (target 2 or less)`);
  console.log(`tasks: longest main-thread task, 500 task.changed in 2 s  ${ms(r.longest)} (5,000 tasks shown)`);
  console.log(`tasks: rows written by an identical rewrite           ${r.rewritten} of 5,000 (target 0)`);
} finally {
  await browser?.close();
  await server.close();
  rmSync(outDir, { recursive: true, force: true });
}
