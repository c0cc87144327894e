// A Vitest pool whose workers each run in a network namespace of their own, made by
// scripts/netns.sh (loopback, and a default route for Chromium). Vitest starts a
// fresh worker for every test file, so each file has a loopback to itself: the
// addresses the build compiles in (web 5173, API 8787, control 8788, emulator 9099)
// are free for it, whatever runs beside it or elsewhere on the machine.
//
// Making a namespace needs root, and the worker's channel to Vitest must survive
// into it (sudo would close it): run the suite as root, as CI does, or under sudo
// (`sudo -E npx vitest run --config ...`) or inside scripts/netns.sh.
import { spawn, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { PoolOptions, PoolRunnerInitializer, PoolWorker, WorkerRequest } from "vitest/node";

const netns = fileURLToPath(new URL("../scripts/netns.sh", import.meta.url));

class NamespacedWorker implements PoolWorker {
  readonly name = "netns";
  readonly cacheFs = true;
  private child: ChildProcess | undefined;

  constructor(private readonly options: PoolOptions) {}

  private get process(): ChildProcess {
    if (!this.child) throw new Error("the test worker has not started or has ended");
    return this.child;
  }

  on(event: string, callback: (arg: unknown) => void): void {
    this.process.on(event, callback);
  }

  off(event: string, callback: (arg: unknown) => void): void {
    this.process.off(event, callback);
  }

  send(message: WorkerRequest): void {
    this.process.send(message);
  }

  deserialize(data: unknown): unknown {
    return data;
  }

  async start(): Promise<void> {
    if (this.child) return;
    if (process.getuid?.() !== 0)
      throw new Error("these tests run each file in a network namespace of its own: run them as root (sudo -E, or inside scripts/netns.sh)");
    const { distPath, execArgv, env, project } = this.options;
    // Vitest's own worker for child processes, in the namespace; the channel is descriptor 3.
    const child = spawn(netns, [process.execPath, ...execArgv, resolve(distPath, "workers/forks.js")], {
      env,
      stdio: ["ignore", "pipe", "pipe", "ipc"],
      serialization: "advanced",
    });
    child.stdout!.pipe(project.vitest.logger.outputStream, { end: false });
    child.stderr!.pipe(project.vitest.logger.errorStream, { end: false });
    this.child = child;
  }

  async stop(): Promise<void> {
    const child = this.child;
    if (!child) return;
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise<void>((r) => child.once("exit", () => r()));
      const killer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      child.kill("SIGTERM");
      await exited;
      clearTimeout(killer);
    }
    child.stdout!.unpipe();
    child.stderr!.unpipe();
    this.child = undefined;
  }
}

export const netnsPool: PoolRunnerInitializer = {
  name: "netns",
  createPoolWorker: (options) => new NamespacedWorker(options),
};
