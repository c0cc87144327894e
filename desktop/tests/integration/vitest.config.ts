import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL("../../..", import.meta.url));

// Each test drives real shell processes under one display: one file at a time.
export default defineConfig({
  root,
  test: {
    environment: "node",
    // Tests that mostly wait (*.slow.test.ts) run as their own suite beside the others.
    include: [process.env.VORPIN_INTEGRATION_SLOW ? "desktop/tests/integration/**/*.slow.test.ts" : "desktop/tests/integration/**/*.test.ts"],
    exclude: process.env.VORPIN_INTEGRATION_SLOW ? [] : ["desktop/tests/integration/**/*.slow.test.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
    passWithNoTests: false,
    env: {
      VORPIN_BUILD: resolve(root, process.env.VORPIN_BUILD ?? "build"),
    },
  },
});
