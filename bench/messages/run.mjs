#!/usr/bin/env node
// Messages benchmark: the time to draw a conversation of 2,000 mixed messages
// (text, files, polls) with the real bubble against one of 200, in Debian's
// Chromium; and the PDF writer's time and memory for 20 full-HD pages, in Node.
// Prints figures only.
// usage: node bench/messages/run.mjs [--runs N]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
let runs = 7;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--runs N] (N from 1 to 999), not ${args.join(" ")}`);
}

const { createServer } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));
const react = (await import(path.join(repo, "node_modules/@vitejs/plugin-react/dist/index.js"))).default;

const cacheDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-messages-"));
const server = await createServer({
  configFile: false,
  root: path.join(repo, "bench/messages"),
  cacheDir,
  logLevel: "warn",
  clearScreen: false,
  plugins: [react()],
  publicDir: path.join(repo, "web/public"),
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
  await page.goto(`http://127.0.0.1:${address.port}/`);
  await page.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });
  const r = await page.evaluate((n) => window.messagesBench(n), runs);
  const ms = (v) => v.toFixed(1) + " ms";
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
  await browser?.close();
  await server.close();
  rmSync(cacheDir, { recursive: true, force: true });
}
