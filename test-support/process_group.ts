// A process started with `detached: true` leads a process group of its own, which
// holds what it started too (a browser's renderers, a shell's web processes and bus).
// Stopping only the leader leaves those running, still writing into folders the test
// is about to remove; these end the whole group and wait until it is gone.
import { readdirSync, readFileSync } from "node:fs";

// Members of the group that still run (zombies waiting to be reaped do not count).
export function groupMembers(pgid: number): number[] {
  const members: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat: string;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(pgrp) === pgid && state !== "Z") members.push(Number(entry));
  }
  return members;
}

function signalGroup(pgid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(-pgid, signal);
  } catch {
    // nothing left to signal
  }
}

async function gone(pgid: number, timeoutMs: number): Promise<boolean> {
  const end = Date.now() + timeoutMs;
  while (groupMembers(pgid).length > 0) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

// Sends `signal` to the group; whatever is left after `graceMs` is killed. Resolves
// once no member runs.
export async function stopGroup(pgid: number, signal: NodeJS.Signals = "SIGTERM", graceMs = 10_000): Promise<void> {
  signalGroup(pgid, signal);
  if (signal !== "SIGKILL" && (await gone(pgid, graceMs))) return;
  signalGroup(pgid, "SIGKILL");
  if (!(await gone(pgid, 10_000))) throw new Error(`process group ${pgid} outlived SIGKILL: ${groupMembers(pgid).join(", ")}`);
}
