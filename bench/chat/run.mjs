#!/usr/bin/env node
// Chat cache benchmark in Debian's Chromium: the time to open a cached
// conversation of 10,000 messages against one of 100 (from the device store,
// not memory), and how many rows a second write of an unchanged thread puts.
// Prints figures only.
// usage: node bench/chat/run.mjs [--runs N]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
let runs = 15;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
}

const { createServer } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));

const cacheDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-chat-"));
const server = await createServer({
  configFile: false,
  root: path.join(repo, "bench/chat"),
  cacheDir,
  logLevel: "warn",
  clearScreen: false,
  server: { host: "127.0.0.1", port: 0, strictPort: false, fs: { allow: [repo] }, hmr: false, watch: null },
  optimizeDeps: { entries: ["page.ts"] },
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
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${address.port}/`);
  await page.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });
  const r = await page.evaluate((n) => window.chatBench(n), runs);
  const ms = (v) => v.toFixed(2) + " ms";
  console.log(`chat: open a cached conversation of 100 messages      ${ms(r.small)} (median of ${runs})`);
  console.log(`chat: open a cached conversation of 10,000 messages   ${ms(r.large)} (median of ${runs})`);
  console.log(`chat: ratio 10,000 / 100                              ${(r.large / r.small).toFixed(2)}`);
  console.log(`chat: rows written rewriting an unchanged thread      ${r.rewrittenSmall} (100 messages), ${r.rewrittenLarge} (newest 100 of 10,000)`);
} finally {
  await browser?.close();
  await server.close();
  rmSync(cacheDir, { recursive: true, force: true });
}
