import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL("../..", import.meta.url));

// Each file drives its own headless Chromium; two at a time keeps a small CI
// machine responsive.
export default defineConfig({
  root,
  test: {
    environment: "node",
    include: ["web/e2e/**/*.test.ts"],
    passWithNoTests: false,
    maxWorkers: 2,
    testTimeout: 90_000,
    hookTimeout: 90_000,
    env: {
      VORPIN_WEB_BUILD: resolve(root, process.env.VORPIN_WEB_BUILD ?? "build/web"),
    },
  },
});
