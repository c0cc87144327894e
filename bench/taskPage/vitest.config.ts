import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The task page benchmark drives the built client in Chromium against the stand-in,
// with the browser tests' stack; it prints figures and asserts nothing about time.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/taskPage/figures.ts"],
    testTimeout: 600_000,
    hookTimeout: 240_000,
    silent: false,
  },
});
