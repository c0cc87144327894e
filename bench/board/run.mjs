#!/usr/bin/env node
// Board benchmark: the real canvas on boards of 50, 500 and 5,000 objects (60 %
// notes, 20 % shapes, 10 % connectors, 10 % strokes of 100 points), in Debian's
// Chromium and in the shell under Xvfb. Figures: time to first paint, p95 frame
// time while panning, the cost of one remote single-object change, the board map,
// and the PNG and PDF exports of the 5,000-object board with the longest gap
// between painted frames while each runs (how long the interface is blocked), and
// the same for a task report of 200 people as a PDF and a poll as a PNG.
// Prints figures only.
// --exports: the exports alone. The SHA-256 of each exported file (this board's PNG
// and PDF, and every export's fixtures of web/e2e/exportFixtures.ts) is compared with
// the ones recorded for the engine in web/e2e/exportDigests.json: the same inputs
// must give the same bytes whatever draws them. --record-digests records them instead.
// usage: node bench/board/run.mjs [--runs N] [--build DIR] [--no-shell] [--exports] [--record-digests]   (DIR: the desktop build, build/desktop)
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openInChromium } from "../lib/page_bench.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PORT = 47814; // the page in the shell posts its figures here (written into page.ts)
const args = process.argv.slice(2);
let runs = 5;
let build = "build/desktop";
let shell = true;
let only;
let record = false;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs" && /^[1-9][0-9]{0,2}$/.test(args[i + 1] ?? "")) runs = Number(args[++i]);
  else if (args[i] === "--build" && args[i + 1]) build = args[++i];
  else if (args[i] === "--no-shell") shell = false;
  else if (args[i] === "--exports") only = "export";
  else if (args[i] === "--record-digests") record = true;
  else throw new Error(`usage: run.mjs [--runs N] [--build DIR] [--no-shell] [--exports] [--record-digests], not ${args.join(" ")}`);
}
const buildDir = path.resolve(repo, build);

const { preview, build: viteBuild } = await import(path.join(repo, "node_modules/vite/dist/node/index.js"));
// The production build of the page, the same files for Chromium and for the shell.
const pageDir = path.join(fs.existsSync(path.join(buildDir, "CMakeCache.txt")) ? buildDir : fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-board-")), "bench-board-page");

async function buildPage() {
  fs.rmSync(pageDir, { recursive: true, force: true });
  await viteBuild({
    configFile: false,
    root: path.join(repo, "bench/board"),
    base: "./",
    logLevel: "warn",
    build: { outDir: pageDir, emptyOutDir: true, assetsInlineLimit: 0, modulePreload: false, chunkSizeWarningLimit: 10_000 },
  });
  // The poll export draws the product's logo from the page's origin.
  fs.mkdirSync(path.join(pageDir, "brand"), { recursive: true });
  fs.copyFileSync(path.join(repo, "web/public/brand/vorpin-logo.svg"), path.join(pageDir, "brand/vorpin-logo.svg"));
}

// Recorded digests are per engine version: another engine draws other pixels.
const DIGESTS = path.join(repo, "web/e2e/exportDigests.json");
let chromiumEngine = "chromium";
const shellEngine = "webkitgtk-" + spawnSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).stdout.trim();

/** The longest task's CPU time (ms) on the renderer's main thread between each export's marks, median over the runs. */
function exportCpu(events) {
  const mains = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}/${e.tid}`));
  const tasks = events.filter((e) => e.ph === "X" && e.name === "ThreadControllerImpl::RunTask" && mains.has(`${e.pid}/${e.tid}`));
  const out = {};
  for (const kind of ["png", "pdf"]) {
    const starts = events.filter((e) => e.name === `export-${kind}-start`).map((e) => e.ts).sort((a, b) => a - b);
    const ends = events.filter((e) => e.name === `export-${kind}-end`).map((e) => e.ts).sort((a, b) => a - b);
    const longest = starts.map((from, i) => Math.max(0, ...tasks.filter((t) => t.ts >= from && t.ts <= (ends[i] ?? Infinity)).map((t) => (t.tdur ?? 0) / 1000)));
    if (longest.length) out[`export_${kind}_longest_cpu`] = longest.sort((a, b) => a - b)[Math.floor(longest.length / 2)];
  }
  return out;
}

async function inChromium() {
  const server = await preview({
    configFile: false,
    root: path.join(repo, "bench/board"),
    logLevel: "warn",
    build: { outDir: pageDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  let browser;
  try {
    // The task report writes its date and time in the page's language and zone.
    const opened = await openInChromium(`http://127.0.0.1:${server.httpServer.address().port}/index.html`, 120_000, [], { locale: "en-US", timezoneId: "UTC" });
    browser = opened.browser;
    chromiumEngine = "chromium-" + browser.version().split(".")[0];
    // The main thread's tasks while the exports run, for their CPU time: on a loaded machine a
    // gap between frames also holds the time the page waited for a core.
    const tracing = await opened.page.context().newCDPSession(opened.page);
    const events = [];
    tracing.on("Tracing.dataCollected", (d) => events.push(...d.value));
    await tracing.send("Tracing.start", { categories: "toplevel,blink.user_timing", transferMode: "ReportEvents" });
    const figures = await opened.page.evaluate(([n, o]) => window.boardBench(n, o), [runs, only]);
    const complete = new Promise((done) => tracing.once("Tracing.tracingComplete", done));
    await tracing.send("Tracing.end");
    await complete;
    return { ...figures, ...exportCpu(events) };
  } finally {
    await browser?.close();
    await server.close();
  }
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
    let fd = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not name its display within 10 s")), 10_000);
    x.stdio[3].on("data", (d) => {
      fd += d;
      if (!fd.includes("\n")) return;
      clearTimeout(timer);
      resolve({ proc: x, display: ":" + fd.trim() });
    });
    x.once("error", (e) => reject(new Error(`cannot start Xvfb (${e.message})`)));
  });
}

async function inShell() {
  if (!fs.existsSync(path.join(buildDir, "CMakeCache.txt"))) return { skipped: `no configured build in ${buildDir}; run make build first` };
  // The shell with the built page as its web files. The page's folder is globbed when the build is configured: configure again now that it exists.
  if (spawnSync("cmake", [buildDir], { stdio: ["ignore", "ignore", "inherit"] }).status !== 0) throw new Error(`configuring ${buildDir} failed`);
  const made = spawnSync("cmake", ["--build", buildDir, "-j", String(Math.min(3, os.cpus().length)), "--target", "vorpin_bench_board_shell"], { stdio: ["ignore", "ignore", "inherit"] });
  if (made.status !== 0) throw new Error("building vorpin_bench_board_shell failed");

  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-board-shell-"));
  const x = await startXvfb();
  let child;
  let server;
  try {
    const figures = new Promise((resolve) => {
      server = http.createServer((req, res) => {
        let body = "";
        req.on("data", (d) => (body += d));
        req.on("end", () => {
          res.writeHead(204, { "Access-Control-Allow-Origin": "*" }).end();
          if (req.url === "/board") resolve(JSON.parse(body));
        });
      });
      server.listen(PORT, "127.0.0.1");
    });
    const runtime = path.join(home, "runtime");
    const env = { ...process.env, TZ: "UTC", LANG: "C.UTF-8", HOME: home, DISPLAY: x.display, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1", XDG_RUNTIME_DIR: runtime };
    for (const [k, sub] of [["XDG_CONFIG_HOME", ".config"], ["XDG_DATA_HOME", ".local/share"], ["XDG_CACHE_HOME", ".cache"], ["XDG_STATE_HOME", ".local/state"]]) {
      env[k] = path.join(home, sub);
      fs.mkdirSync(env[k], { recursive: true });
    }
    fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
    delete env.WAYLAND_DISPLAY;
    child = spawn("dbus-run-session", ["--", path.join(buildDir, "bench/vorpin_bench_board_shell")], { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
    let err = "";
    child.stderr.on("data", (d) => (err = (err + d).slice(-4000)));
    const ended = new Promise((resolve) => child.once("close", (code) => resolve({ failed: `the shell ended (${code}) before the page reported:\n${err}` })));
    // Unreferenced: once the figures are in, this wait must not hold the run open.
    const timeout = new Promise((resolve) => setTimeout(() => resolve({ failed: `no figures within 300 s:\n${err}` }), 300_000).unref());
    const result = await Promise.race([figures, ended, timeout]);
    if (result.failed) throw new Error(result.failed);
    return result;
  } finally {
    if (child) {
      // The whole process group: the shell's web and network processes hold its stderr open and would keep this run alive.
      const group = (signal) => {
        try {
          process.kill(-child.pid, signal);
        } catch {
          // already gone
        }
      };
      group("SIGTERM");
      await new Promise((r) => setTimeout(r, 500));
      group("SIGKILL");
      child.stderr.destroy();
    }
    // The shell's network process may keep its connection open: drop it, or the server holds the run open.
    server?.closeAllConnections();
    server?.close();
    const xEnded = new Promise((r) => (x.proc.exitCode !== null ? r() : x.proc.once("close", r)));
    x.proc.kill("SIGTERM");
    await xEnded;
    fs.rmSync(home, { recursive: true, force: true });
  }
}

await buildPage();
const chromiumFigures = await inChromium();
const shellFigures = shell ? await inShell() : { skipped: "--no-shell" };

const ms = (v) => (typeof v === "number" && Number.isFinite(v) ? v.toFixed(2).padStart(9) + " ms" : "        -   ");
const ratio = (a, b) => (typeof a === "number" && typeof b === "number" && b > 0 ? (a / b).toFixed(2).padStart(7) : "      -");
const rows = [
  ["first paint, 50 objects", "paint_small"],
  ["first paint, 5,000 objects", "paint_large"],
  ["p95 frame while panning, 50", "pan_frame_p95_small"],
  ["p95 frame while panning, 5,000", "pan_frame_p95_large"],
  ["p95 work per pan frame, 50", "pan_work_p95_small"],
  ["p95 work per pan frame, 5,000", "pan_work_p95_large"],
  ["one remote change, 500 objects", "update_mid"],
  ["one remote change, 5,000 objects", "update_large"],
  ["map: full paint, 5,000 objects", "map_full_large"],
  ["map: one object moved, 5,000", "map_change_large"],
  ["map: a panning frame, 5,000", "map_pan_large"],
  ["PNG export, 5,000 objects", "export_png"],
  ["  longest gap between frames", "export_png_longest_gap"],
  ["  frames late, beyond 50 ms each", "export_png_late"],
  ["  longest task in CPU time", "export_png_longest_cpu"],
  ["PDF export, 5,000 objects", "export_pdf"],
  ["  longest gap between frames", "export_pdf_longest_gap"],
  ["  frames late, beyond 50 ms each", "export_pdf_late"],
  ["  longest task in CPU time", "export_pdf_longest_cpu"],
  ["task report PDF, 200 people", "export_report_pdf"],
  ["  longest gap between frames", "export_report_pdf_longest_gap"],
  ["poll PNG", "export_poll_png"],
  ["  longest gap between frames", "export_poll_png_longest_gap"],
];
console.log(`board: medians of ${runs} runs for first paint, 60 remote changes; panning 120 frames at 1280 x 840`);
console.log("board:                                    Chromium          shell");
for (const [label, key] of rows) console.log(`board: ${label.padEnd(34)}${ms(chromiumFigures[key])}   ${ms(shellFigures[key])}`);
const ratios = [
  ["first paint 5,000 / 50", "paint_large", "paint_small"],
  ["p95 pan frame 5,000 / 50 (target <= 2)", "pan_frame_p95_large", "pan_frame_p95_small"],
  ["p95 pan work 5,000 / 50 (target <= 2)", "pan_work_p95_large", "pan_work_p95_small"],
  ["remote change 5,000 / 500 (target <= 1.2)", "update_large", "update_mid"],
  ["map: one moved / full paint, 5,000", "map_change_large", "map_full_large"],
];
for (const [label, a, b] of ratios) console.log(`board: ${label.padEnd(42)}${ratio(chromiumFigures[a], chromiumFigures[b])}        ${ratio(shellFigures[a], shellFigures[b])}`);
const recorded = JSON.parse(fs.readFileSync(DIGESTS, "utf8"));
if (record) {
  for (const [engine, figures] of [[chromiumEngine, chromiumFigures], [shellEngine, shellFigures]]) {
    if (figures.digests) recorded.engines[engine] = { ...recorded.engines[engine], ...figures.digests };
  }
  fs.writeFileSync(DIGESTS, JSON.stringify(recorded, null, 2) + "\n");
  console.log(`board: export digests recorded for ${[chromiumFigures.digests && chromiumEngine, shellFigures.digests && shellEngine].filter(Boolean).join(" and ")}`);
}
const sameAs = (engine, digests) => {
  if (!digests) return "-";
  const want = recorded.engines[engine];
  if (!want) return `nothing recorded for ${engine}`;
  const names = Object.keys(digests);
  const differ = names.filter((n) => digests[n] !== want[n]);
  return `${names.length - differ.length} of ${names.length}` + (differ.length ? ` (differ: ${differ.join(", ")})` : "");
};
console.log(`board: export files with the recorded bytes  Chromium ${sameAs(chromiumEngine, chromiumFigures.digests)}  shell ${sameAs(shellEngine, shellFigures.digests)}`);
if (shellFigures.skipped) console.log(`board: shell: ${shellFigures.skipped}`);
