import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { netnsPool } from "../../test-support/netns_pool.ts";

const root = fileURLToPath(new URL("../..", import.meta.url));

// The integration tests' stack (a shell under an X server, the stand-in, Chromium) in a
// network namespace of its own; figures only, so one file and a long limit.
export default defineConfig({
  root,
  test: {
    environment: "node",
    include: ["bench/callShell/*.run.ts"],
    pool: netnsPool,
    maxWorkers: 1,
    testTimeout: 1_200_000,
    hookTimeout: 300_000,
    reporters: ["dot"],
    env: { VORPIN_BUILD: resolve(root, process.env.VORPIN_BUILD ?? "build") },
  },
});
