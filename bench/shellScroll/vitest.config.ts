import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL("../..", import.meta.url));

// The shell's scrolling benchmark drives the web test shell (the product's client
// embedded) against the stand-in, with the shell tests' fixture; it prints figures
// and asserts nothing about time.
export default defineConfig({
  root,
  test: {
    environment: "node",
    include: ["bench/shellScroll/figures.ts"],
    testTimeout: 900_000,
    hookTimeout: 300_000,
    silent: false,
    env: {
      VORPIN_BUILD: resolve(root, process.env.VORPIN_BUILD ?? "build"),
    },
  },
});
