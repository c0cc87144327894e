#!/usr/bin/env node
// Task import benchmark: a 60 MB export zip (a 300-row table beside large CSV
// files of random text) read in Debian's Chromium by the client's streaming
// reader, against unzipping the whole file at once, each in a fresh browser so
// the renderer's peak resident memory (VmHWM) belongs to that reading alone;
// then the service's preview of the table. Prints figures only.
// The shared page helper opens one browser without its process id, so this
// one launches its own.
// usage: node bench/taskImport/run.mjs [--mb N]
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { repo } from "../lib/page_bench.mjs";

const args = process.argv.slice(2);
let mb = 60;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--mb" && /^[1-9][0-9]?$/.test(args[i + 1] ?? "")) mb = Number(args[++i]);
  else throw new Error(`usage: run.mjs [--mb N] (N from 1 to 60), not ${args.join(" ")}`);
}

const { build, preview } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
const { chromium } = await import(path.join(repo, "node_modules/playwright-core/index.mjs"));
const { zipSync } = await import(path.join(repo, "node_modules/fflate/esm/index.mjs"));

const work = mkdtempSync(path.join(tmpdir(), "vorpin-bench-import-"));
const outDir = path.join(work, "dist");

function table(rows) {
  const stages = ["To do", "Doing", "Review"];
  const lines = ["Name,Status,Priority,Due,Tags,Notes"];
  for (let i = 1; i <= rows; i++) lines.push(`Imported task ${i},${stages[i % 3]},${i % 7 ? "Normal" : "High"},2027-03-1${i % 10},${i % 5 ? "" : "Imported"},Notes ${i}`);
  return lines.join("\n") + "\n";
}

const files = { "Export/Tasks tasks_all.csv": new TextEncoder().encode(table(300)) };
const per = 8 * 1_048_576;
// Random base64 in lines deflates to about 0.79 of its size; the last file fills up to just under `mb`.
const blob = (bytes) => new TextEncoder().encode("Blob\n" + randomBytes(Math.floor((bytes * 3) / 4)).toString("base64").replace(/(.{76})/g, "$1\n"));
const whole = Math.floor((mb * 1_048_576 * 0.98) / (per * 0.79));
for (let i = 0; i < whole; i++) files[`Export/attachments ${i}.csv`] = blob(per);
const rest = (mb * 1_048_576 * 0.98 - whole * per * 0.79) / 0.79;
if (rest > 65_536) files[`Export/attachments ${whole}.csv`] = blob(rest);
const zipPath = path.join(work, "export.zip");
writeFileSync(zipPath, zipSync(files, { level: 1 }));
const zipBytes = readFileSync(zipPath).length;

await build({ configFile: false, root: path.join(repo, "bench/taskImport"), logLevel: "warn", build: { outDir, emptyOutDir: true } });
const web = await preview({
  configFile: false, root: path.join(repo, "bench/taskImport"), logLevel: "warn", build: { outDir },
  preview: { host: "127.0.0.1", port: 0, strictPort: false },
});

/** Resident peak (kB) of the browser's renderer processes. */
function rendererPeak(browserPid) {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const ppid = Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      children.set(Number(pid), ppid);
    } catch {}
  }
  const mine = new Set([browserPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of children) if (mine.has(ppid) && !mine.has(pid)) mine.add(pid), (grew = true);
  }
  let peak = 0;
  for (const pid of mine) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) continue;
      peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]));
    } catch {}
  }
  return peak;
}

async function reading(how) {
  // A server, so that the browser's process id is known.
  const server = await chromium.launchServer({
    executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox", "--disable-background-networking"],
  });
  const browser = await chromium.connect(server.wsEndpoint());
  const pid = server.process().pid;
  try {
    const page = await browser.newPage();
    page.on("pageerror", (e) => process.stderr.write(`page error: ${e.message}\n`));
    await page.goto(`http://127.0.0.1:${web.httpServer.address().port}/`);
    await page.waitForFunction(() => document.title === "ready", null, { timeout: 120_000 });
    await page.setInputFiles("#file", zipPath);
    const before = rendererPeak(pid);
    const r = await page.evaluate((h) => window.importBench(h), how);
    return { ...r, before, peak: rendererPeak(pid) };
  } finally {
    await browser.close();
    await server.close();
  }
}

try {
  const stream = await reading("stream");
  const whole = await reading("whole");
  const mib = (kb) => (kb / 1024).toFixed(0) + " MiB";
  console.log(`taskImport: export zip                                     ${(zipBytes / 1_048_576).toFixed(1)} MiB (limit 60 MiB), ${Object.keys(files).length} CSV files, table of 300 rows`);
  console.log(`taskImport: read, streaming with caps (the client's)       ${stream.ms.toFixed(0)} ms, renderer peak ${mib(stream.peak)} (${mib(stream.peak - stream.before)} over the open page)`);
  console.log(`taskImport: read, whole file unzipped at once              ${whole.ms.toFixed(0)} ms, renderer peak ${mib(whole.peak)} (${mib(whole.peak - whole.before)} over the open page)`);

  // The service's side: the table parsed, matched and planned.
  const { parseTable, planImport, suggestMapping } = await import(path.join(repo, "devservice/dist/tasks/importTable.js"));
  const t0 = performance.now();
  const parsed = parseTable(stream.text);
  const plan = planImport(parsed, suggestMapping(parsed.headers), {
    stages: [{ id: "a", name: "To do", done: false }, { id: "b", name: "Done", done: true }], labels: [], people: [], titles: new Set(),
  });
  const planMs = performance.now() - t0;
  console.log(`taskImport: service preview of the table                   ${planMs.toFixed(1)} ms for ${plan.will_create} tasks`);
} finally {
  await web.close();
  rmSync(work, { recursive: true, force: true });
}
