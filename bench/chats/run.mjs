#!/usr/bin/env node
// Chats page benchmark in Debian's Chromium, against the real chat cache worker:
// the time to the first rows of a 500-chat workspace from the device snapshot
// against from the network (the list served over loopback HTTP). Prints figures only.
// usage: node bench/chats/run.mjs [--runs N]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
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

const outDir = mkdtempSync(path.join(tmpdir(), "vorpin-bench-chats-"));
// A production build, as the shell ships it: development checks would dominate the times.
await build({
  configFile: false,
  root: path.join(repo, "bench/chats"),
  logLevel: "warn",
  plugins: [react()],
  build: { outDir, emptyOutDir: true },
});
// The list the network path loads: the same 500 chats the page makes.
const now = Date.now();
writeFileSync(path.join(outDir, "chats.json"), JSON.stringify({
  conversations: Array.from({ length: 500 }, (_, i) => ({
    id: `c-${i}`, kind: i === 0 ? "project" : i % 3 === 0 ? "direct" : "group", name: `Chat ${i}`, other_name: `Person ${i}`,
    project_id: "p", sub_project_id: null, unread: i % 7, last_at: new Date(now - i * 60_000).toISOString(), last_body: `Last message in chat ${i}`,
    last_author: "Someone Else", last_deleted: false, is_call: false, member_count: 4, created_at: new Date(now - 86_400_000).toISOString(),
  })),
  calls: { total: 0, unread: 0, unread_chats: 0 },
}));
const server = await preview({
  configFile: false,
  root: path.join(repo, "bench/chats"),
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
  const r = await page.evaluate((n) => window.chatsBench(n), runs);
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(`chats: first rows of 500 chats from the device snapshot  ${ms(r.cached)} (median of ${runs})`);
  console.log(`chats: first rows of 500 chats from the network          ${ms(r.network)} (median of ${runs}; loopback, no service work)`);
} finally {
  await browser?.close();
  await server.close();
  rmSync(outDir, { recursive: true, force: true });
}
