import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { netnsPool } from "../../../test-support/netns_pool.ts";

const root = fileURLToPath(new URL("../../..", import.meta.url));

// Each file drives real shells under an X server of its own, in a network namespace
// of its own (see the pool), so files run side by side on the build's fixed ports.
// Each holds a shell with its web processes, some a browser too: four at a time
// leave room on a machine of eight cores that others use as well, and one per two
// cores on a smaller one (at least two).
export default defineConfig({
  root,
  test: {
    environment: "node",
    // Tests that mostly wait (*.slow.test.ts) run as their own suite beside the others.
    include: [process.env.VORPIN_INTEGRATION_SLOW ? "desktop/tests/integration/**/*.slow.test.ts" : "desktop/tests/integration/**/*.test.ts"],
    exclude: process.env.VORPIN_INTEGRATION_SLOW ? [] : ["desktop/tests/integration/**/*.slow.test.ts"],
    pool: netnsPool,
    maxWorkers: Number(process.env.VORPIN_INTEGRATION_WORKERS ?? Math.min(4, Math.max(2, Math.floor(availableParallelism() / 2)))),
    testTimeout: 120_000,
    hookTimeout: 120_000,
    passWithNoTests: false,
    env: {
      VORPIN_BUILD: resolve(root, process.env.VORPIN_BUILD ?? "build"),
    },
  },
});
