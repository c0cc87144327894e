#!/usr/bin/env node
// Gantt chart benchmark in Debian's Chromium: the first paint and the frames
// of a steady scroll on 2,000 rows with 3,000 arrows beside 200 rows with 300,
// and how many rows and arrows are drawn at once. Prints figures only.
// usage: node bench/gantt/run.mjs [--runs N]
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

const outDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-gantt-"));
// A production build, as the shell ships it: development checks would dominate the times.
await build({ configFile: false, root: path.join(repo, "bench/gantt"), logLevel: "warn", plugins: [react()], build: { outDir, emptyOutDir: true } });
const server = await preview({
  configFile: false,
  root: path.join(repo, "bench/gantt"),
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
  const r = await page.evaluate((n) => window.ganttBench(n), runs);
  const ms = (v) => v.toFixed(1).padStart(6) + " ms";
  const [small, large] = [0, 1].map((i) => `${r.rows[i].toLocaleString("en")} rows, ${r.links[i].toLocaleString("en")} arrows`);
  for (const [i, size] of [small, large].entries()) {
    const s = r.scroll[i];
    console.log(`gantt: first paint, ${size.padEnd(26)} ${ms(r.render[i])} (median of ${runs})`);
    console.log(`gantt: scroll step to paint, ${size.padEnd(20)} median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)} (120 frames)`);
    console.log(`gantt: drawn at once, ${size.padEnd(27)} ${s.drawnRows} rows, ${s.drawnArrows} arrows`);
  }
  console.log(`gantt: ratio 2,000 / 200, first paint                ${(r.render[1] / r.render[0]).toFixed(2)}`);
  console.log(`gantt: ratio 2,000 / 200, median scroll step         ${(r.scroll[1].median / r.scroll[0].median).toFixed(2)}`);
} finally {
  await browser?.close();
  await server.close();
  rmSync(outDir, { recursive: true, force: true });
}
