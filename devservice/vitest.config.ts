import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  // Runs from the repository root too (make test), so the root is pinned here.
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    environment: "node",
    include: ["test/**/*.test.ts"],
    passWithNoTests: false,
    globalSetup: ["test/global-setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Vitest's default leaves a core to itself, one worker on two cores: at least two.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
