// Process trees, their memory and CPU time from /proc, a private X server, and
// the statistics the benchmarks print. Shared by bench/startup and bench/memory.
import { spawn } from "node:child_process";
import fs from "node:fs";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";

// Linux reports CPU time in clock ticks of 1/100 s on every architecture it runs on here.
const TICKS_PER_SECOND = 100;

function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  // The name may hold spaces and parentheses; the fields after it cannot.
  const close = stat.lastIndexOf(")");
  return { comm: stat.slice(stat.indexOf("(") + 1, close), fields: stat.slice(close + 2).split(" ") };
}

// pid -> { comm, state, ppid } for every process now alive.
export function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const { comm, fields } = statFields(name);
      table.set(Number(name), { comm, state: fields[0], ppid: Number(fields[1]) });
    } catch {
      // gone since the listing
    }
  }
  return table;
}

// The tree below `root`, root first.
export function tree(root, table = processTable()) {
  const children = new Map();
  for (const [pid, p] of table) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(pid);
  }
  const out = [];
  const visit = (pid) => {
    if (!table.has(pid)) return;
    out.push(pid);
    for (const c of children.get(pid) ?? []) visit(c);
  };
  visit(root);
  return out;
}

// Memory of one process in KiB: PSS, USS (its private pages), anonymous; zeros once it is gone.
export function memoryKiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+([0-9]+) kB`, "m").exec(text)?.[1] ?? 0);
    return {
      rss: field("Rss"),
      pss: field("Pss"),
      uss: field("Private_Clean") + field("Private_Dirty"),
      anon: field("Anonymous"),
    };
  } catch {
    return { rss: 0, pss: 0, uss: 0, anon: 0 };
  }
}

// CPU seconds of one process, with what its ended children left it (they are no longer in the tree).
export function cpuSeconds(pid) {
  try {
    const { fields } = statFields(pid);
    // utime, stime, cutime, cstime: fields 14 to 17 of stat, 12 to 15 after the name.
    return [11, 12, 13, 14].reduce((sum, i) => sum + Number(fields[i]), 0) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

// Summed over a process tree: memory in MiB, CPU in seconds, and who is in it.
export function measureTree(root) {
  const table = processTable();
  const pids = tree(root, table);
  const sum = { pss: 0, uss: 0, anon: 0, cpu: 0 };
  const parts = [];
  for (const pid of pids) {
    const m = memoryKiB(pid);
    const cpu = cpuSeconds(pid);
    sum.pss += m.pss;
    sum.uss += m.uss;
    sum.anon += m.anon;
    sum.cpu += cpu;
    parts.push({ pid, comm: table.get(pid)?.comm ?? "?", pssMiB: m.pss / 1024, cpu });
  }
  return { pssMiB: sum.pss / 1024, ussMiB: sum.uss / 1024, anonMiB: sum.anon / 1024, cpu: sum.cpu, parts, pids };
}

export function alive(pid) {
  try {
    return statFields(pid).fields[0] !== "Z";
  } catch {
    return false;
  }
}

export function signal(pids, sig) {
  for (const pid of pids) {
    try {
      process.kill(pid, sig);
    } catch {
      // already gone
    }
  }
}

export async function waitGone(pids, ms) {
  const until = performance.now() + ms;
  while (pids.some(alive)) {
    if (performance.now() > until) return false;
    await sleep(50);
  }
  return true;
}

// Ends the tree below `root` (the bus too) and returns once every process is gone.
export async function stopTree(root, exited, ms = 5000) {
  const pids = tree(root);
  signal(pids, "SIGTERM");
  if (!(await waitGone(pids, ms))) {
    signal(pids, "SIGKILL");
    if (!(await waitGone(pids, ms))) throw new Error(`processes ${pids.filter(alive).join(" ")} would not end`);
  }
  await exited;
}

export function startXvfb(screen = "1920x1080x24") {
  return new Promise((resolve, reject) => {
    const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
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
      const display = ":" + fd.trim();
      resolve({
        proc: x,
        display,
        stop: () =>
          new Promise((done) => {
            if (x.exitCode !== null) return done();
            x.once("exit", done);
            x.kill("SIGTERM");
          }),
      });
    });
    x.once("error", (e) => reject(new Error(`cannot start Xvfb (${e.message}); it is in Debian's xvfb package`)));
    x.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display:\n${err}`)));
  });
}

export function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  const median = s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
  return { median, min: s[0], max: s[s.length - 1], n: s.length };
}

// "median (min-max)", or "-" when nothing was measured.
export function cell(xs, digits) {
  if (xs.length === 0) return "-";
  const st = stats(xs);
  return `${st.median.toFixed(digits)} (${st.min.toFixed(digits)}-${st.max.toFixed(digits)})`;
}

// Rows of cells as aligned columns.
export function columns(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => String(r[c] ?? "").length)) + 2);
  return rows.map((r) => r.map((v, c) => (c === r.length - 1 ? String(v) : String(v).padEnd(widths[c]))).join("")).join("\n");
}
