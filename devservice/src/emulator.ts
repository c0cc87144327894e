import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { freePort } from "./ports.js";

export interface AuthEmulator {
  origin: string;
  projectId: string;
  stop(): Promise<void>;
}

export interface AuthEmulatorOptions {
  /** Folder for its firebase.json, home folder and log; created when missing. */
  runDir: string;
  projectId: string;
  /** 0 picks a free port. */
  port?: number;
  startTimeoutMs?: number;
}

function firebaseCli(): string {
  const require = createRequire(import.meta.url);
  return join(dirname(require.resolve("firebase-tools/package.json")), "lib", "bin", "firebase.js");
}

async function waitReady(origin: string, child: ChildProcess, deadline: number): Promise<void> {
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error("the Auth emulator exited while starting");
    try {
      const answer = await fetch(origin + "/", { signal: AbortSignal.timeout(2000) });
      const body = (await answer.json()) as { authEmulator?: { ready?: boolean } };
      if (body.authEmulator?.ready) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 150));
  }
  throw new Error("the Auth emulator did not become ready in time");
}

function stopChild(child: ChildProcess, graceMs = 10_000): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const killer = setTimeout(() => child.kill("SIGKILL"), graceMs);
    child.once("exit", () => {
      clearTimeout(killer);
      resolve();
    });
    // The CLI shuts its emulators down cleanly on SIGINT.
    child.kill("SIGINT");
  });
}

async function startOnce(options: AuthEmulatorOptions, port: number): Promise<AuthEmulator> {
  const { runDir, projectId } = options;
  const home = join(runDir, "home");
  mkdirSync(join(home, "tmp"), { recursive: true });
  // The hub and logging ports are fixed by default; free ones let several emulators run side by side.
  const config = {
    emulators: {
      auth: { host: "127.0.0.1", port },
      hub: { host: "127.0.0.1", port: await freePort() },
      logging: { host: "127.0.0.1", port: await freePort() },
      ui: { enabled: false },
      singleProjectMode: true,
    },
  };
  const configFile = join(runDir, "firebase.json");
  writeFileSync(configFile, JSON.stringify(config, null, 2));
  const logFile = join(runDir, "emulator.log");
  writeFileSync(logFile, "");

  const child = spawn(
    process.execPath,
    [firebaseCli(), "emulators:start", "--only", "auth", "--project", projectId, "--config", configFile],
    {
      cwd: runDir,
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        PATH: process.env.PATH ?? "/usr/bin:/bin",
        // Its own home: no stored login is read, no settings of the user are touched, usage reports stay off.
        HOME: home,
        XDG_CONFIG_HOME: join(home, ".config"),
        TMPDIR: join(home, "tmp"),
        NO_UPDATE_NOTIFIER: "1",
        CI: "true",
        FORCE_COLOR: "0",
      },
    },
  );
  // The emulator may still be talking while its folder is taken away: its lines are
  // dropped then, rather than the write's error ending this process.
  const log = (chunk: Buffer) => {
    try {
      writeFileSync(logFile, chunk, { flag: "a" });
    } catch {
      /* the log's folder is gone */
    }
  };
  child.stdout?.on("data", log);
  child.stderr?.on("data", log);

  const origin = `http://127.0.0.1:${port}`;
  try {
    await waitReady(origin, child, Date.now() + (options.startTimeoutMs ?? 60_000));
  } catch (e) {
    await stopChild(child, 2000);
    const tail = readFileSync(logFile, "utf8").split("\n").slice(-20).join("\n");
    throw new Error(`${(e as Error).message}; its log ends:\n${tail}`);
  }
  let stopping: Promise<void> | undefined;
  return {
    origin,
    projectId,
    stop: () => (stopping ??= stopChild(child)),
  };
}

/** Starts `firebase emulators:start --only auth` for a demo project, offline, and waits until it answers. */
export async function startAuthEmulator(options: AuthEmulatorOptions): Promise<AuthEmulator> {
  mkdirSync(options.runDir, { recursive: true });
  if (options.port) return startOnce(options, options.port);
  // A picked port can be taken before the emulator binds it; try again with another.
  let last: unknown;
  for (let attempt = 0; attempt < 3; attempt++) {
    try {
      return await startOnce(options, await freePort());
    } catch (e) {
      last = e;
    }
  }
  throw last;
}
