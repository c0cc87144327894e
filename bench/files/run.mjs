#!/usr/bin/env node
// Files benchmark, in Debian's Chromium: the real files page over 5,000 files
// against one of 100, to its first rows, and the frame time while scrolling the
// 5,000 (the list draws only what the window shows); and the time the document
// viewer takes to draw a 50-page PDF. Prints figures only.
// usage: node bench/files/run.mjs [--runs N]
import { mkdtempSync, rmSync } from "node:fs";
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

const { createServer } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));
const react = (await import(path.join(repo, "node_modules/@vitejs/plugin-react/dist/index.js"))).default;

const cacheDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-files-"));
const server = await createServer({
  configFile: false,
  root: path.join(repo, "bench/files"),
  cacheDir,
  logLevel: "warn",
  clearScreen: false,
  plugins: [react()],
  envDir: path.join(repo, "web"),
  server: { host: "127.0.0.1", port: 0, strictPort: false, fs: { allow: [repo] }, hmr: false, watch: null },
  optimizeDeps: { entries: ["page.tsx"], include: ["react", "react-dom", "react-dom/client", "react/jsx-dev-runtime"] },
});
let browser;
try {
  await server.listen();
  const address = server.httpServer.address();
  browser = await chromium.launch({
    executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking"],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 840 } });
  page.on("pageerror", (e) => console.error("page error:", e.message));
  await page.goto(`http://127.0.0.1:${address.port}/`);
  await page.waitForFunction(() => document.title === "ready", null, { timeout: 600_000 });
  const r = await page.evaluate((n) => window.filesBench(n), runs);
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(`files: first rows of a workspace of 100 files           ${ms(r.small)} (median of ${runs})`);
  console.log(`files: first rows of a workspace of 5,000 files         ${ms(r.large)} (median of ${runs})`);
  console.log(`files: ratio 5,000 / 100                                ${(r.large / r.small).toFixed(2)}`);
  console.log(`files: scroll frame over 5,000 files, median / slowest  ${ms(r.frame)} / ${ms(r.worst)} (cards drawn at most: ${r.cards})`);
  console.log(`files: preview of a 50-page PDF, all pages drawn        ${ms(r.pdf)} (median of ${Math.min(runs, 3)})`);
} finally {
  await browser?.close();
  await server.close();
  rmSync(cacheDir, { recursive: true, force: true });
}
