#!/usr/bin/env node
// Start-up benchmark of the client itself: the shell against a bare WebKitGTK
// window on the same client page (bench/lib/client_stack.mjs), one launch at a
// time on one private X server, rounds interleaved:
//   - signed out: a first launch on an empty profile, to the sign-in page;
//   - signed in: a launch on a copy of the signed-in profile, to the main screen.
// Each launch gives the wall time from exec to first paint and to idle (the first
// second after the paint in which its process tree used under 5 % of a core), the
// CPU time its tree spent until each, and its PSS at idle. Ratios shell / bare
// are taken pair by pair within each round. A launch that fails to paint is
// reported and skipped.
// Then a second launch while the shell runs: its wall time, CPU time and memory
// as it exits (it only hands its arguments over), beside an empty program that
// links the same libraries, which is what loading them costs.
// usage: node bench/startup/run.mjs [--rounds N] [--second-launches N] [--build DIR]
import { spawn } from "node:child_process";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { cell, columns, measureTree } from "../lib/proc.mjs";
import { launchEnv, launchProgram, screenshot, startClientStack } from "../lib/client_stack.mjs";

const IDLE_WINDOW_MS = 1000;
const IDLE_CPU_S = 0.05; // 5 % of one core over the window
const IDLE_LIMIT_MS = 30_000;
const SAMPLE_MS = 100;

function parseArgs(argv) {
  const opts = { rounds: 5, second: 10, build: "build" };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    const whole = (v) => {
      if (!/^[1-9][0-9]{0,2}$/.test(v)) throw new Error(`${a} takes a whole number from 1 to 999, not ${v}`);
      return Number(v);
    };
    if (a === "--rounds") opts.rounds = whole(value());
    else if (a === "--second-launches") opts.second = whole(value());
    else if (a === "--build") opts.build = value();
    else throw new Error(`unknown argument ${a} (usage: run.mjs [--rounds N] [--second-launches N] [--build DIR])`);
  }
  return opts;
}

// One fresh launch: first paint, then idle, each with the CPU time of its tree.
async function measure(program, stack) {
  const launched = await launchProgram(stack, program);
  try {
    const first = await launched.painted;
    if (first.why) return { failed: first.why };
    const pid = launched.run.child.pid;
    const t0 = launched.run.startedAt;
    const paintCpu = measureTree(pid).cpu;
    // CPU time read every SAMPLE_MS; idle once a whole window went by nearly unused.
    const seen = [{ at: performance.now(), cpu: paintCpu }];
    for (;;) {
      await sleep(SAMPLE_MS);
      const now = { at: performance.now(), cpu: measureTree(pid).cpu };
      seen.push(now);
      const start = seen.find((s) => s.at >= now.at - IDLE_WINDOW_MS);
      if (start && now.at - start.at >= IDLE_WINDOW_MS - SAMPLE_MS && now.cpu - start.cpu < IDLE_CPU_S) {
        return { paintMs: first.at - t0, paintCpu, idleMs: start.at - t0, idleCpu: start.cpu, pssMiB: measureTree(pid).pssMiB };
      }
      if (now.at - first.at > IDLE_LIMIT_MS) {
        return { paintMs: first.at - t0, paintCpu, idleMs: null, idleCpu: null, pssMiB: measureTree(pid).pssMiB };
      }
    }
  } finally {
    await launched.stop();
  }
}

const METRICS = [
  ["exec to first paint ms", "paintMs", 0],
  ["CPU to first paint s", "paintCpu", 2],
  ["exec to idle ms", "idleMs", 0],
  ["CPU to idle s", "idleCpu", 2],
  ["PSS at idle MiB", "pssMiB", 1],
];

async function compare(title, programs, stack, rounds, log) {
  const results = Object.fromEntries(programs.map((p) => [p.key, []]));
  const failures = [];
  for (let round = 0; round < rounds; round++) {
    const order = programs.map((_, k) => programs[(k + round) % programs.length]);
    for (const p of order) {
      const r = await measure(p, stack);
      results[p.key].push(r.failed ? null : r);
      if (r.failed) {
        failures.push(`round ${round + 1} ${p.key}: ${r.failed.split("\n")[0]}`);
        log(`${title}, round ${round + 1} ${p.key}: skipped, ${r.failed}`);
        log(`the screen then: ${screenshot(stack.display, `startup-${title}-${p.key}`)}`);
      } else {
        log(
          `${title}, round ${round + 1}/${rounds} ${p.key}: paint ${r.paintMs.toFixed(0)} ms (${r.paintCpu.toFixed(2)} s CPU), ` +
            `idle ${r.idleMs === null ? "not within 30 s" : `${r.idleMs.toFixed(0)} ms (${r.idleCpu.toFixed(2)} s CPU)`}, ${r.pssMiB.toFixed(0)} MiB`,
        );
      }
    }
  }
  const [a, b] = programs.map((p) => p.key);
  const rows = [[`start-up, ${title} (${rounds} rounds)`, a, b, `${a} / ${b}, pair by pair`]];
  for (const [label, key, digits] of METRICS) {
    const values = (k) => results[k].filter((r) => r && r[key] !== null).map((r) => r[key]);
    const ratios = results[a].map((r, i) => [r, results[b][i]]).filter(([x, y]) => x && y && x[key] !== null && y[key] !== null);
    rows.push([label, cell(values(a), digits), cell(values(b), digits), cell(ratios.map(([x, y]) => x[key] / y[key]), 2)]);
  }
  const lines = [columns(rows)];
  if (failures.length) lines.push(`  skipped: ${failures.join("; ")}`);
  return lines.join("\n");
}

// Runs `argv` under the exit probe; resolves with its figures.
function probeExit(probe, argv, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(probe, argv, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err = (err + d).slice(-2000)));
    child.once("error", reject);
    child.once("close", () => {
      const line = out.trim().split("\n").at(-1);
      try {
        resolve(JSON.parse(line));
      } catch {
        reject(new Error(`the exit probe said nothing readable: ${out}${err}`));
      }
    });
  });
}

async function secondLaunch(stack, opts, count, log) {
  const bin = path.resolve(opts.build, "desktop");
  const probe = path.join(bin, "bench/vorpin_bench_exit_probe");
  const launched = await launchProgram(stack, stack.shell());
  try {
    const first = await launched.painted;
    if (first.why) return `second launch: the first instance did not paint, so nothing was measured (${first.why.split("\n")[0]})`;
    await sleep(2000);
    const env = { ...launchEnv(launched.home, stack.display), DBUS_SESSION_BUS_ADDRESS: launched.run.bus };
    const runs = { shell: [], floor: [] };
    for (let i = 0; i < count; i++) {
      // The shipped program, as a desktop link or a second click would start it.
      runs.shell.push(await probeExit(probe, [path.join(bin, "vorpin")], env));
      runs.floor.push(await probeExit(probe, [path.join(bin, "bench/vorpin_bench_link_floor")], env));
    }
    const bad = runs.shell.filter((r) => r.status !== 0);
    if (bad.length) log(`second launch: ${bad.length} of ${count} ended with status ${bad.map((r) => r.status).join(", ")}`);
    const rows = [[`second launch while the shell runs (${count} launches)`, "vorpin", "empty program, same libraries"]];
    const kib = (r, k) => r[k] / 1024;
    for (const [label, get, digits] of [
      ["wall ms", (r) => r.wall_ms, 1],
      ["CPU ms", (r) => r.user_ms + r.sys_ms, 1],
      ["USS at exit MiB", (r) => kib(r, "uss_kib"), 1],
      ["PSS at exit MiB", (r) => kib(r, "pss_kib"), 1],
      ["RSS at exit MiB", (r) => kib(r, "rss_kib"), 1],
      ["max RSS MiB", (r) => kib(r, "max_rss_kib"), 1],
    ]) {
      rows.push([label, cell(runs.shell.map(get), digits), cell(runs.floor.map(get), digits)]);
    }
    return columns(rows);
  } finally {
    await launched.stop();
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const log = (line) => console.error(`bench/startup: ${line}`);
  const stack = await startClientStack({ build: opts.build, log });
  try {
    const signedOut = await compare(
      "signed out, first launch",
      [{ key: "shell", ...stack.shell({ signedIn: false }) }, { key: "bare webkit", ...stack.bare({ signedIn: false }) }],
      stack,
      opts.rounds,
      log,
    );
    const signedIn = await compare(
      "signed in, main screen",
      [{ key: "shell", ...stack.shell() }, { key: "bare webkit", ...stack.bare() }],
      stack,
      opts.rounds,
      log,
    );
    const second = await secondLaunch(stack, opts, opts.second, log);
    console.log([signedOut, "", signedIn, "", second].join("\n"));
  } finally {
    await stack.stop();
  }
}

main().catch((e) => {
  console.error(`bench/startup: ${e.stack ?? e.message}`);
  process.exit(1);
});
