import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { startAuthEmulator } from "../src/emulator.js";
import { loadSettings } from "../src/settings.js";

declare module "vitest" {
  export interface ProvidedContext {
    authOrigin: string;
  }
}

// One emulator for every test file; each file runs its own stand-ins against it.
export default async function setup(project: TestProject) {
  // The command-line test runs the built program; build it so that it matches the sources.
  const root = fileURLToPath(new URL("..", import.meta.url));
  execFileSync(join(root, "node_modules", ".bin", "tsc"), ["-p", join(root, "tsconfig.json")], { stdio: "inherit" });
  const runDir = mkdtempSync(join(tmpdir(), "vorpin-devservice-auth-"));
  const emulator = await startAuthEmulator({ runDir, projectId: loadSettings().projectId, port: 0 });
  project.provide("authOrigin", emulator.origin);
  return async () => {
    await emulator.stop();
    rmSync(runDir, { recursive: true, force: true });
  };
}
