#!/usr/bin/env node
// Memory benchmark: the shell signed in on its main screen against a bare
// WebKitGTK window and Chromium in app mode on the same page (bench/lib/client_stack.mjs),
// each started fresh on a copy of its signed-in profile, one at a time on one
// private X server. Each launch is measured at 15 s and 60 s after its first paint
// (and, on request, after a longer idle time): PSS and USS summed over its whole
// process tree from /proc/<pid>/smaps_rollup, and the CPU time the tree spent
// until then. Rounds interleave the programs; medians, ranges and the ratios
// (pair by pair per round) are printed last.
// PSS and USS count the pages of shared libraries by how many processes map them
// at that moment, anywhere on the machine: on a shared machine they move with
// what others run. Anonymous memory does not, so it is the figure to compare
// settings by (for Chromium it counts pages its forked processes share more than once).
// usage: node bench/memory/run.mjs [--rounds N] [--idle-minutes M] [--programs LIST]
//          [--variant NAME=SETTINGS]... [--call-window] [--hidden-minutes M] [--build DIR]
//   --variant       a shell with other engine settings (their text form, over the
//                   shell's own choice); several give one column each
//   --call-window   the shell opens a call window once painted (shell columns only)
//   --hidden-minutes  instead: after the 15 s sample the shell's main window is
//                   closed (hidden in the tray, as a person leaves it) and the CPU
//                   time its tree spends over that many minutes is measured
import { execFileSync } from "node:child_process";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { cell, columns, measureTree, stats } from "../lib/proc.mjs";
import { launchProgram, screenshot, startClientStack } from "../lib/client_stack.mjs";

function parseArgs(argv) {
  const opts = { rounds: 5, idleMinutes: 0, hiddenMinutes: 0, programs: ["shell", "bare", "chromium"], variants: [], callWindow: false, build: "build" };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    const whole = (v, max) => {
      if (!/^[0-9]+$/.test(v) || Number(v) > max) throw new Error(`${a} takes a whole number up to ${max}, not ${v}`);
      return Number(v);
    };
    if (a === "--rounds") opts.rounds = Math.max(1, whole(value(), 99));
    else if (a === "--idle-minutes") opts.idleMinutes = whole(value(), 120);
    else if (a === "--hidden-minutes") opts.hiddenMinutes = whole(value(), 120);
    else if (a === "--programs") opts.programs = value().split(",");
    else if (a === "--variant") {
      const v = value();
      const eq = v.indexOf("=");
      if (eq < 1) throw new Error(`--variant takes NAME=SETTINGS, not ${v}`);
      opts.variants.push({ name: v.slice(0, eq), engine: v.slice(eq + 1) });
    } else if (a === "--call-window") opts.callWindow = true;
    else if (a === "--build") opts.build = value();
    else throw new Error(`unknown argument ${a} (see the usage at the top of bench/memory/run.mjs)`);
  }
  for (const p of opts.programs) if (!["shell", "bare", "chromium"].includes(p)) throw new Error(`no program ${p}`);
  if (opts.hiddenMinutes && (opts.programs.join() !== "shell" || opts.idleMinutes))
    throw new Error("--hidden-minutes measures the shell alone (--programs shell), without --idle-minutes");
  return opts;
}

// After its paint, the shell opens a call window on a meeting of a joined workspace.
const OPEN_CALL_WINDOW = `fetch("vorpin-ipc://localhost/open_call_window", { method: "POST", headers: { "Content-Type": "application/json" },
  body: JSON.stringify({ project: "5eed0a01", meeting: crypto.randomUUID(), account: crypto.randomUUID(), mic: false, cam: false }) });`;

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const log = (line) => console.error(`bench/memory: ${line}`);
  const stack = await startClientStack({ build: opts.build, windowManager: opts.hiddenMinutes > 0, log });
  try {
    const then = opts.callWindow ? OPEN_CALL_WINDOW : "";
    const shells = opts.variants.length ? opts.variants : [{ name: "shell", engine: "" }];
    const programs = [];
    if (opts.programs.includes("shell"))
      for (const v of shells)
        programs.push({ key: v.name, shell: true, ...stack.shell({ engine: v.engine, then, trayHost: opts.hiddenMinutes > 0 }) });
    if (opts.programs.includes("bare")) programs.push({ key: "bare webkit", ...stack.bare() });
    if (opts.programs.includes("chromium")) programs.push({ key: "chromium --app", ...stack.chromium() });

    const marks = [15, 60, ...(opts.idleMinutes ? [opts.idleMinutes * 60] : [])];
    const results = new Map(programs.map((p) => [p.key, []]));
    const failures = [];
    for (let round = 0; round < opts.rounds; round++) {
      // Rotating the order keeps a warm-up effect off one program alone.
      const order = programs.map((_, k) => programs[(k + round) % programs.length]);
      for (const p of order) {
        const r = opts.hiddenMinutes ? await measureHidden(p, stack, opts.hiddenMinutes) : await measure(p, stack, marks);
        results.get(p.key).push(r.failed ? null : r);
        if (r.failed) {
          failures.push(`round ${round + 1} ${p.key}: ${r.failed}`);
          log(`round ${round + 1} ${p.key}: skipped, ${r.failed}`);
          log(`the screen then: ${screenshot(stack.display, `memory-${p.key}`)}`);
          continue;
        }
        if (r.hidden) {
          log(`round ${round + 1}/${opts.rounds} ${p.key}: hidden ${r.hidden.seconds.toFixed(0)} s, ${r.hidden.cpu.toFixed(2)} s CPU (${r.hidden.percent.toFixed(3)} % of a core) [${r.hidden.parts.join(", ")}]`);
          continue;
        }
        const last = r.samples.at(-1);
        log(
          `round ${round + 1}/${opts.rounds} ${p.key}: paint ${r.paintMs.toFixed(0)} ms, ` +
            r.samples.map((x) => `${x.mark} s ${x.pssMiB.toFixed(0)}/${x.ussMiB.toFixed(0)}/${x.anonMiB.toFixed(0)} MiB ${x.cpu.toFixed(2)} s`).join(", ") +
            ` [${last.parts.map((x) => `${x.comm} ${x.pssMiB.toFixed(0)}`).join(", ")}]`,
        );
      }
    }
    console.log(opts.hiddenMinutes ? hiddenReport(opts, programs, results, failures) : report(opts, programs, results, marks, failures));
  } finally {
    await stack.stop();
  }
}

// One fresh launch: its paint, then a sample at each mark (seconds after the paint).
async function measure(program, stack, marks) {
  const launched = await launchProgram(stack, program);
  try {
    const first = await launched.painted;
    if (first.why) return { failed: first.why };
    const samples = [];
    for (const mark of marks) {
      const wait = first.at + mark * 1000 - performance.now();
      if (wait > 0) await sleep(wait);
      const m = measureTree(launched.run.child.pid);
      if (m.pids.length === 0) return { failed: `it ended before ${mark} s\n${launched.run.stderr().slice(-1500)}` };
      samples.push({ mark, ...m });
    }
    return { paintMs: first.at - launched.run.startedAt, samples };
  } finally {
    await launched.stop();
  }
}

// X clients on the benchmark's display.
function onDisplay(display, command, args) {
  try {
    return execFileSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch (e) {
    // xdotool's search ends with status 1 when nothing matches.
    if (command === "xdotool" && e.status === 1) return "";
    throw e;
  }
}

// The shell's main window closed as a person closes it (it hides in the tray), then
// the tree's CPU time over `minutes`.
async function measureHidden(program, stack, minutes) {
  const launched = await launchProgram(stack, program);
  try {
    const first = await launched.painted;
    if (first.why) return { failed: first.why };
    await sleep(Math.max(0, first.at + 15_000 - performance.now()));
    const pid = launched.run.child.pid;
    onDisplay(stack.display, "wmctrl", ["-c", "Vorpin"]);
    for (let i = 0; ; i++) {
      await sleep(250);
      if (onDisplay(stack.display, "xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"]).trim() === "") break;
      if (i > 40) return { failed: "the main window did not hide within 10 s of being closed" };
    }
    // The hidden page settles first: timers of the hide itself are not idle work.
    await sleep(5000);
    const before = measureTree(pid);
    const t0 = performance.now();
    await sleep(minutes * 60_000);
    const after = measureTree(pid);
    if (after.pids.length === 0) return { failed: "it ended while hidden" };
    const seconds = (performance.now() - t0) / 1000;
    const cpu = after.cpu - before.cpu;
    const was = new Map(before.parts.map((x) => [x.pid, x.cpu]));
    const parts = after.parts.map((x) => `${x.comm} ${(x.cpu - (was.get(x.pid) ?? 0)).toFixed(2)} s`);
    return { hidden: { seconds, cpu, percent: (100 * cpu) / seconds, pssMiB: after.pssMiB, parts } };
  } finally {
    await launched.stop();
  }
}

function hiddenReport(opts, programs, results, failures) {
  const rows = [[`hidden main window, ${opts.hiddenMinutes} min (${opts.rounds} rounds)`, ...programs.map((p) => p.key)]];
  const get = (k, f) => results.get(k).filter(Boolean).map((r) => f(r.hidden));
  rows.push(["CPU while hidden s", ...programs.map((p) => cell(get(p.key, (h) => h.cpu), 2))]);
  rows.push(["% of one core", ...programs.map((p) => cell(get(p.key, (h) => h.percent), 3))]);
  rows.push(["PSS at the end MiB", ...programs.map((p) => cell(get(p.key, (h) => h.pssMiB), 1))]);
  const lines = [columns(rows)];
  if (failures.length) lines.push("", `skipped launches (${failures.length}):`, ...failures.map((f) => "  " + f.split("\n")[0]));
  return lines.join("\n");
}

function markLabel(mark) {
  return mark < 120 ? `${mark} s` : `${mark / 60} min`;
}

function report(opts, programs, results, marks, failures) {
  const keys = programs.map((p) => p.key);
  const ok = (key) => results.get(key).filter(Boolean);
  const rows = [[`memory, signed-in main screen (${opts.rounds} rounds)`, ...keys]];
  rows.push(["exec to first paint ms", ...keys.map((k) => cell(ok(k).map((r) => r.paintMs), 0))]);
  marks.forEach((mark, i) => {
    const at = markLabel(mark);
    rows.push([`PSS at ${at} MiB`, ...keys.map((k) => cell(ok(k).map((r) => r.samples[i].pssMiB), 1))]);
    rows.push([`USS at ${at} MiB`, ...keys.map((k) => cell(ok(k).map((r) => r.samples[i].ussMiB), 1))]);
    rows.push([`anonymous at ${at} MiB`, ...keys.map((k) => cell(ok(k).map((r) => r.samples[i].anonMiB), 1))]);
    rows.push([`CPU until ${at} s`, ...keys.map((k) => cell(ok(k).map((r) => r.samples[i].cpu), 2))]);
  });
  const lines = [columns(rows)];

  // Where the memory is, per process name, at the last common mark.
  const last = marks.length - 1;
  lines.push("", `PSS by process at ${markLabel(marks[last])}, MiB (median):`);
  for (const k of keys) {
    const byName = new Map();
    for (const r of ok(k)) {
      const sums = new Map();
      for (const part of r.samples[last].parts) sums.set(part.comm, (sums.get(part.comm) ?? 0) + part.pssMiB);
      for (const [name, v] of sums) byName.set(name, [...(byName.get(name) ?? []), v]);
    }
    lines.push(`  ${k}: ` + [...byName].map(([name, vs]) => `${name} ${stats(vs).median.toFixed(1)}`).join(", "));
  }

  if (marks.length > 2) {
    lines.push("", `after ${markLabel(marks[last])} against 60 s, launch by launch:`);
    for (const k of keys) {
      const r = (key) => cell(ok(k).map((x) => x.samples[last][key] / x.samples[1][key]), 3);
      lines.push(`  ${k}: PSS ${r("pssMiB")}, anonymous ${r("anonMiB")}`);
    }
  }

  // Ratios of each shell column against the others, within each round.
  const shells = programs.filter((p) => p.shell).map((p) => p.key);
  const others = keys.filter((k) => !shells.includes(k));
  if (shells.length && (others.length || shells.length > 1)) {
    lines.push("", "ratios, pair by pair per round, median (min-max):");
    const against = [...others, ...(shells.length > 1 ? [shells[0]] : [])];
    const ratioRows = [["", ...marks.flatMap((m) => [`PSS ${markLabel(m)}`, `USS ${markLabel(m)}`, `anon ${markLabel(m)}`, `CPU ${markLabel(m)}`])]];
    for (const s of shells) {
      for (const o of against) {
        if (o === s) continue;
        const pairs = results.get(s).map((r, i) => [r, results.get(o)[i]]).filter(([a, b]) => a && b);
        const ratio = (i, key) => cell(pairs.map(([a, b]) => a.samples[i][key] / b.samples[i][key]), 2);
        ratioRows.push([`${s} / ${o}`, ...marks.flatMap((_, i) => [ratio(i, "pssMiB"), ratio(i, "ussMiB"), ratio(i, "anonMiB"), ratio(i, "cpu")])]);
      }
    }
    lines.push(columns(ratioRows));
  }
  if (failures.length) lines.push("", `skipped launches (${failures.length}):`, ...failures.map((f) => "  " + f.split("\n")[0]));
  return lines.join("\n");
}

main().catch((e) => {
  console.error(`bench/memory: ${e.stack ?? e.message}`);
  process.exit(1);
});
