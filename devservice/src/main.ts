#!/usr/bin/env node
// node dist/main.js [--data DIR] [--port N] [--control-port N] [--auth-port N]
//   [--auth-origin URL] [--project demo-ID] [--settings FILE] [--seed FILE] [--web-app-origin URL]
//   [--storage-port N]
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { startDevService } from "./service.js";
import { loadSettings } from "./settings.js";
import { tlsHostsFromEnv } from "./tls/hosts.js";

function portArg(value: string | undefined, name: string): number | undefined {
  if (value === undefined) return undefined;
  const n = Number(value);
  if (!/^\d+$/.test(value) || n > 65535) throw new Error(`--${name} takes a port number (0 picks a free one)`);
  return n;
}

async function main(): Promise<void> {
  const { values } = parseArgs({
    options: {
      data: { type: "string" },
      port: { type: "string" },
      "control-port": { type: "string" },
      "auth-port": { type: "string" },
      "auth-origin": { type: "string" },
      project: { type: "string" },
      settings: { type: "string" },
      seed: { type: "string" },
      "web-app-origin": { type: "string" },
      // Outside a namespace that has the storage host: the plain-HTTP storage's port.
      "storage-port": { type: "string" },
    },
    strict: true,
  });
  // Inside a namespace that has the storage host, the stand-in serves it by its name.
  const storageHost = loadSettings(values.settings).storageHost;
  const service = await startDevService({
    storageTls: tlsHostsFromEnv()?.addresses.has(storageHost) ?? false,
    dataDir: values.data ?? fileURLToPath(new URL("../.data/", import.meta.url)),
    port: portArg(values.port, "port"),
    controlPort: portArg(values["control-port"], "control-port"),
    projectId: values.project,
    settingsFile: values.settings,
    seedFile: values.seed,
    webAppOrigin: values["web-app-origin"],
    storagePort: portArg(values["storage-port"], "storage-port"),
    auth: { origin: values["auth-origin"], port: portArg(values["auth-port"], "auth-port") },
    // Sign-in links reach the person through this log: nothing is mailed for real.
    log: (line) => void process.stdout.write(line + "\n"),
  });
  const { apiOrigin, controlOrigin, authEmulatorOrigin, projectId, storageOrigin } = service;
  // One line that scripts wait for and read.
  process.stdout.write(`devservice ready ${JSON.stringify({ apiOrigin, controlOrigin, authEmulatorOrigin, projectId, storageOrigin })}\n`);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    service.stop().then(() => process.exit(0), (e: unknown) => {
      process.stderr.write(`devservice: stopping failed: ${(e as Error).message}\n`);
      process.exit(1);
    });
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((e: unknown) => {
  process.stderr.write(`devservice: ${(e as Error).message}\n`);
  process.exit(1);
});
