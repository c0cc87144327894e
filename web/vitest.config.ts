import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { configDefaults, defineConfig } from "vitest/config";

export default defineConfig({
  // Runs from the repository root too (make test), so the root is pinned here.
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A run that finds no test fails rather than passing empty.
    passWithNoTests: false,
    // Those need the local stand-in: web/vitest.service.config.ts runs them.
    exclude: [...configDefaults.exclude, "src/**/*.service.test.ts", "src/**/*.service.test.tsx"],
    restoreMocks: true,
    // A limit a busy or two-core machine meets: no case asserts on time, and
    // jsdom screens with uploads or fake timers take seconds under load.
    testTimeout: 30_000,
    setupFiles: ["./vitest.setup.ts"],
    unstubGlobals: true,
    // Vitest's default leaves a core to itself (one worker on two cores), which on a
    // small machine idles half of it: the files are CPU-bound, so at least two run.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
