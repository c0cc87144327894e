import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL("../..", import.meta.url));

// Each file drives its own headless Chromium and stand-in, and spends most of its
// time waiting on them, but a page with media, timers and a second browser keeps
// cores busy in bursts, and the other suites run beside this one: one file per two
// cores this run may use (taskset counts), at least two. VORPIN_BROWSER_WORKERS sets
// the number instead.
const cores = availableParallelism();

// The files whose pages hold calls (several cameras and microphones each, encoded and
// decoded in real time, forwarded by the stand-in's room in script) are a group of their
// own, run one file at a time: beside each other or a loaded machine's other work, the
// media library's own connection limits run out before any test's wait does.
// VORPIN_BROWSER_GROUP is "calls" for them, "rest" for the others; unset, all of them.
const CALL_FILES = ["call", "callRoom", "meetings", "ringing"].map((f) => `web/e2e/${f}.test.ts`);
const group = process.env.VORPIN_BROWSER_GROUP;
const workers = group === "calls" ? 1
  : Number.parseInt(process.env.VORPIN_BROWSER_WORKERS ?? "", 10) || Math.max(2, Math.ceil(cores / 2));

export default defineConfig({
  root,
  test: {
    environment: "node",
    include: group === "calls" ? CALL_FILES : ["web/e2e/**/*.test.ts"],
    exclude: group === "rest" ? CALL_FILES : [],
    passWithNoTests: false,
    maxWorkers: workers,
    // Every wait inside a test has a limit of its own; this one only ends a test that
    // hangs, so it is the sum a loaded two-core machine needs for a three-person call.
    testTimeout: 240_000,
    hookTimeout: 240_000,
    env: {
      VORPIN_WEB_BUILD: resolve(root, process.env.VORPIN_WEB_BUILD ?? "build/web"),
    },
  },
});
