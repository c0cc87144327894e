// Test-only global setup of the service tests: one stand-in for the run.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { standInModule, type StandIn } from "./serviceHarness.js";

let standIn: StandIn | undefined;
let dataDir: string | undefined;

export async function setup(project: TestProject): Promise<void> {
  const module = await standInModule();
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-web-service-"));
  standIn = await module.startDevService({ dataDir, port: 0, controlPort: 0, auth: { port: 0 } });
  const seed = module.loadSeed(module.defaultSeedFile);
  project.provide("service", {
    apiOrigin: standIn.apiOrigin,
    controlOrigin: standIn.controlOrigin,
    authEmulatorOrigin: standIn.authEmulatorOrigin,
    webApiKey: standIn.webApiKey,
    seedPeople: seed.people.map(({ key, email, password }) => ({ key, email, password })),
  });
}

export async function teardown(): Promise<void> {
  await standIn?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}
