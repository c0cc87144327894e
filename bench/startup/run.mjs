#!/usr/bin/env node
// Start-up benchmark: the shell against a bare WebKitGTK window showing the same
// page, on one private X server, and beside them the product shell with its real
// web client on /signin. For each program it measures exec to first
// paint and the summed PSS of its process tree once the page is idle.
// usage: node bench/startup/run.mjs [--runs N] [--build DIR]   (DIR: the desktop build, build/desktop)
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

const PORT = 47813; // the page reports to this port; it is written into page.js
const IDLE_MS = 2000;
const PAINT_TIMEOUT_MS = 60000;
const STOP_TIMEOUT_MS = 5000;

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function parseArgs(argv) {
  const opts = { runs: 5, build: "build/desktop" };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === "--runs") {
      const v = value();
      if (!/^[1-9][0-9]{0,2}$/.test(v)) throw new Error(`--runs takes a whole number from 1 to 999, not ${v}`);
      opts.runs = Number(v);
    } else if (a === "--build") {
      opts.build = value();
    } else {
      throw new Error(`unknown argument ${a} (usage: run.mjs [--runs N] [--build DIR])`);
    }
  }
  return opts;
}

// pid -> { comm, state, ppid } for every process now alive.
function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone since the listing
    }
    // The name may hold spaces and parentheses; the fields after it cannot.
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    table.set(Number(name), { comm: stat.slice(stat.indexOf("(") + 1, close), state: fields[0], ppid: Number(fields[1]) });
  }
  return table;
}

// The tree below `root`. With `busWrapper` the root is dbus-run-session: neither
// it nor the bus daemon (with whatever the bus started) belongs to the program.
function tree(root, table, { busWrapper = false } = {}) {
  const children = new Map();
  for (const [pid, p] of table) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(pid);
  }
  const out = [];
  const visit = (pid, depth) => {
    const p = table.get(pid);
    if (!p) return;
    if (busWrapper && depth === 1 && p.comm === "dbus-daemon") return;
    if (!(busWrapper && depth === 0)) out.push(pid);
    for (const c of children.get(pid) ?? []) visit(c, depth + 1);
  };
  visit(root, 0);
  return out;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+([0-9]+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0; // exited between the walk and the read
  }
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

function signal(pids, sig) {
  for (const pid of pids) {
    try {
      process.kill(pid, sig);
    } catch {
      // already gone
    }
  }
}

async function waitGone(pids, ms) {
  const until = performance.now() + ms;
  while (pids.some(alive)) {
    if (performance.now() > until) return false;
    await sleep(50);
  }
  return true;
}

// Kills the whole tree, the bus included, and returns once every process is gone.
async function stopTree(run) {
  const pids = tree(run.child.pid, processTable());
  signal(pids, "SIGTERM");
  if (!(await waitGone(pids, STOP_TIMEOUT_MS))) {
    signal(pids, "SIGKILL");
    if (!(await waitGone(pids, STOP_TIMEOUT_MS))) throw new Error(`processes ${pids.filter(alive).join(" ")} would not end`);
  }
  await run.exited;
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let err = "";
    let fd = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not name its display within 10 s")), 10000);
    x.stderr.on("data", (d) => (err = (err + d).slice(-2000)));
    x.stdio[3].on("data", (d) => {
      fd += d;
      if (!fd.includes("\n")) return;
      clearTimeout(timer);
      resolve({ proc: x, display: ":" + fd.trim() });
    });
    x.once("error", (e) => reject(new Error(`cannot start Xvfb (${e.message}); it is in Debian's xvfb package`)));
    x.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display:\n${err}`)));
  });
}

function listen(onPainted) {
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      const at = performance.now();
      const url = new URL(req.url, "http://127.0.0.1");
      const ours = req.method === "GET" && url.pathname === "/painted";
      res.writeHead(ours ? 204 : 404, { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" });
      res.end();
      if (ours) onPainted({ at, pageMs: Number(url.searchParams.get("t")) });
    });
    server.once("error", (e) => {
      if (e.code === "EADDRINUSE") {
        reject(new Error(`port ${PORT} on 127.0.0.1 is taken (is another benchmark running?); free it and try again`));
      } else {
        reject(e);
      }
    });
    server.listen(PORT, "127.0.0.1", () => resolve(server));
  });
}

// A fresh home and XDG folders, so that no run finds the state (or the bus name) of another.
function freshEnv(home, display) {
  const runtime = path.join(home, "runtime");
  const env = {
    ...process.env,
    HOME: home,
    DISPLAY: display,
    GDK_BACKEND: "x11",
    // Without an address GLib would start a bus on the X server that later runs
    // reuse; dbus-run-session puts the shell on a bus of its own instead.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${runtime}/no-session-bus`,
    // The shell's bus would start the accessibility services cold in every run and
    // the bare view would find none: a difference that is not the shell's.
    NO_AT_BRIDGE: "1",
    AT_SPI_BUS_ADDRESS: `unix:path=${runtime}/no-a11y-bus`,
  };
  delete env.WAYLAND_DISPLAY;
  for (const [k, sub] of [
    ["XDG_CONFIG_HOME", ".config"],
    ["XDG_DATA_HOME", ".local/share"],
    ["XDG_CACHE_HOME", ".cache"],
    ["XDG_STATE_HOME", ".local/state"],
    ["XDG_RUNTIME_DIR", "runtime"],
  ]) {
    env[k] = path.join(home, sub);
    fs.mkdirSync(env[k], { recursive: true, mode: 0o700 });
  }
  return env;
}

async function runOnce(program, display, paint) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorpin-bench-"));
  let run = null;
  try {
    const env = freshEnv(home, display);
    const painted = paint.next();
    const t0 = performance.now();
    const child = spawn(program.argv[0], program.argv.slice(1), { env, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => (err = (err + d).slice(-4000)));
    const exited = new Promise((resolve) => child.once("close", (code, sig) => resolve(sig ?? code)));
    const failed = new Promise((resolve) => child.once("error", (e) => resolve(e)));
    run = { child, exited };
    const timeout = new AbortController();
    const first = await Promise.race([
      painted.then((report) => ({ report })),
      exited.then((how) => ({ why: `it ended (${how}) before the page painted` })),
      failed.then((e) => ({ why: `it could not be started: ${e.message}` })),
      sleep(PAINT_TIMEOUT_MS, null, { signal: timeout.signal })
        .then(() => ({ why: `the page did not paint within ${PAINT_TIMEOUT_MS / 1000} s` }))
        .catch(() => ({})),
    ]);
    timeout.abort();
    if (!first.report) throw new Error(`${program.name}: ${first.why}\n${err}`);
    await sleep(IDLE_MS);
    const table = processTable();
    const pids = tree(child.pid, table, { busWrapper: program.busWrapper });
    if (pids.length === 0) throw new Error(`${program.name}: it ended while idle\n${err}`);
    return {
      ms: first.report.at - t0,
      pageMs: first.report.pageMs,
      mib: pids.reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024,
      names: pids.map((pid) => table.get(pid)?.comm ?? "?"),
    };
  } finally {
    paint.cancel();
    if (run && run.child.pid !== undefined) await stopTree(run);
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// One program runs at a time, so the next report belongs to the one waiting.
function paintWaiter() {
  let waiting = null;
  return {
    next: () => new Promise((resolve) => (waiting = resolve)),
    cancel: () => (waiting = null),
    report: (t) => {
      const w = waiting;
      waiting = null;
      if (w) w(t);
    },
  };
}

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  const median = s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
  return { median, min: s[0], max: s[s.length - 1] };
}

function table(runs, shell, minimal, product) {
  const cell = (st, digits) => `${st.median.toFixed(digits)} (${st.min.toFixed(digits)}-${st.max.toFixed(digits)})`;
  const rows = [
    [`startup (${runs} run${runs === 1 ? "" : "s"})`, "vorpin shell", "minimal webkit", "ratio", "product, real web client (/signin)"],
    ...[
      ["exec to first paint ms", "ms", 0],
      ["PSS at idle MiB", "mib", 1],
    ].map(([label, key, digits]) => {
      const a = stats(shell.map((r) => r[key]));
      const b = stats(minimal.map((r) => r[key]));
      const c = stats(product.map((r) => r[key]));
      return [label, cell(a, digits), cell(b, digits), (a.median / b.median).toFixed(2), cell(c, digits)];
    }),
  ];
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)) + 2);
  return rows.map((r) => r.map((v, c) => (c === r.length - 1 ? v : v.padEnd(widths[c]))).join("")).join("\n");
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const bin = path.resolve(repo, opts.build, "bench");
  const programs = [
    { key: "shell", name: "vorpin shell", busWrapper: true, argv: ["dbus-run-session", "--", path.join(bin, "vorpin_bench_shell")] },
    { key: "minimal", name: "minimal webkit", busWrapper: false, argv: [path.join(bin, "vorpin_bench_minimal"), path.join(repo, "bench/startup/page/index.html")] },
    // The shipped start-up with the real client: first paint once the app has mounted on /signin.
    { key: "product", name: "product web client", busWrapper: true, argv: ["dbus-run-session", "--", path.join(bin, "vorpin_bench_product")] },
  ];
  for (const p of programs) {
    const exe = p.argv[p.busWrapper ? 2 : 0];
    if (!fs.existsSync(exe)) throw new Error(`${exe} is not built; run bench/startup/run.sh`);
  }

  const paint = paintWaiter();
  const server = await listen(paint.report);
  let xvfb = null;
  try {
    xvfb = await startXvfb();
    const results = { shell: [], minimal: [], product: [] };
    for (let i = 0; i < opts.runs; i++) {
      // Rotating the order keeps a warm-up effect off one program alone.
      const order = programs.map((_, k) => programs[(k + i) % programs.length]);
      for (const p of order) {
        const r = await runOnce(p, xvfb.display, paint);
        results[p.key].push(r);
        console.error(
          `run ${i + 1}/${opts.runs} ${p.name}: ${r.ms.toFixed(0)} ms (page clock ${r.pageMs.toFixed(0)} ms), ` +
            `${r.mib.toFixed(1)} MiB in ${r.names.join(", ")}`,
        );
      }
    }
    console.log(table(opts.runs, results.shell, results.minimal, results.product));
  } finally {
    server.close();
    if (xvfb) {
      xvfb.proc.kill("SIGTERM");
      await new Promise((resolve) => (xvfb.proc.exitCode !== null ? resolve() : xvfb.proc.once("exit", resolve)));
    }
  }
}

main().catch((e) => {
  console.error(`bench/startup: ${e.message}`);
  process.exit(1);
});
