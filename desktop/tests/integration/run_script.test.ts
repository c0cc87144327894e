// `make run` (scripts/run.sh) as a person uses it: it starts the stand-in, the web
// development server and the client, stops all of it when the client exits or it is
// interrupted, refuses to start beside servers already on its ports, and keeps the
// person signed in across a restart of the whole stack.
//
// Each run gets a build folder of its own: its `desktop/vorpin` is the client under test,
// and the stand-in's data and the logs land beside it, as they do in the real build folder.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../../../test-support/chromium";
import { until } from "../../../test-support/until";
import { desktopEnv, pageControl, sleep, startWindowManager, webShellBinary, type Bus } from "./driver";
import { useDesktop } from "./fixture";
import type { Recorder } from "./recorder";
import { asPerson, signInShell, type Pages } from "./shell_sign_in";

const desktop = useDesktop();

const root = new URL("../../..", import.meta.url).pathname;
const PORTS: Record<number, string> = {
  5173: "the web client's development server",
  8787: "the stand-in's API",
  8788: "the stand-in's test control",
  9099: "the sign-in emulator",
};
const API = "http://127.0.0.1:8787";
const CONTROL = "http://127.0.0.1:8788";

interface Proc {
  pid: number;
  ppid: number;
  args: string;
}

// Every process on the machine, from /proc (zombies count as gone).
function processes(): Proc[] {
  const all: Proc[] = [];
  for (const entry of readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number)) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] === "Z") continue;
      const args = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").join(" ").trim();
      all.push({ pid: entry, ppid: Number(fields[1]), args });
    } catch {
      // ended while being read
    }
  }
  return all;
}

function descendants(pid: number): Proc[] {
  const all = processes();
  const found: Proc[] = [];
  const queue = [pid];
  while (queue.length > 0) {
    const parent = queue.shift()!;
    for (const p of all) if (p.ppid === parent) (found.push(p), queue.push(p.pid));
  }
  return found;
}

const stillRunning = (seen: Proc[]) => {
  const now = new Map(processes().map((p) => [p.pid, p.args]));
  return seen.filter((p) => now.get(p.pid) === p.args);
};

function listening(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

interface Run {
  child: ChildProcess;
  output(): string;
  exited: Promise<number | null>;
}

const runs: Run[] = [];
const seenProcesses: Proc[] = [];

function runScript(build: string, env: NodeJS.ProcessEnv): Run {
  const child = spawn("bash", [join(root, "scripts/run.sh"), build], { cwd: root, env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout!.on("data", (d) => (out += d));
  child.stderr!.on("data", (d) => (out += d));
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code, signal) => resolve(code ?? (signal ? -1 : null))));
  const run = { child, output: () => out, exited };
  runs.push(run);
  return run;
}

// The whole tree under run.sh while it runs, kept so that a failed test leaves nothing behind.
function tree(run: Run): Proc[] {
  const found = descendants(run.child.pid!);
  seenProcesses.push(...found);
  return found;
}

// After a failure half-way: the script stops its stack itself, and what it leaves is killed.
afterEach(async () => {
  for (const r of runs.splice(0)) {
    if (r.child.exitCode !== null || r.child.signalCode !== null) continue;
    tree(r);
    r.child.kill("SIGINT");
    await Promise.race([r.exited, sleep(40_000)]);
    r.child.kill("SIGKILL");
  }
  for (const p of stillRunning(seenProcesses.splice(0))) {
    try {
      process.kill(p.pid, "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
});

beforeAll(async () => {
  for (const port of Object.keys(PORTS).map(Number)) {
    if (await listening(port)) throw new Error(`port ${port} is taken; these tests need the build's own addresses free`);
  }
});

// A build folder whose client is `client` (a program path) or a script of that text.
function buildWith(client: { program: string } | { script: string }): string {
  const build = mkdtempSync(join(tmpdir(), "vorpin-run-"));
  desktop.defer(() => rmSync(build, { recursive: true, force: true }));
  mkdirSync(join(build, "desktop"));
  const vorpin = join(build, "desktop", "vorpin");
  if ("program" in client) symlinkSync(client.program, vorpin);
  else (writeFileSync(vorpin, client.script), chmodSync(vorpin, 0o755));
  return build;
}

describe("make run's stack", () => {
  it.each([
    ["the client exits", 0],
    ["make run is interrupted (Ctrl-C)", 130],
  ])("leaves no process and no port behind when %s", { timeout: 180_000 }, async (how, status) => {
    // A client that stays until it is told to exit.
    const build = buildWith({ script: `#!/bin/sh\necho "client running"\nwhile [ ! -e "$0.exit" ]; do sleep 0.1; done\n` });
    const run = runScript(build, { ...process.env, DISPLAY: desktop.display.name });
    await until("the client to start", async () => run.output().includes("client running"), 120_000);
    expect(run.output()).toContain("web client: http://127.0.0.1:5173");

    const started = tree(run);
    const names = started.map((p) => p.args);
    for (const part of ["devservice/dist/main.js", "firebase", "vite", "tail -n +1 -F", "desktop/vorpin"]) {
      expect(names.some((a) => a.includes(part)), `${part} in ${names.join("\n")}`).toBe(true);
    }
    for (const port of Object.keys(PORTS).map(Number)) expect(await listening(port), `port ${port}`).toBe(true);

    if (how === "the client exits") writeFileSync(join(build, "desktop", "vorpin.exit"), "");
    else run.child.kill("SIGINT");
    expect(await run.exited).toBe(status);
    expect(stillRunning(started).map((p) => p.args)).toEqual([]);
    for (const port of Object.keys(PORTS).map(Number)) expect(await listening(port), `port ${port}`).toBe(false);
  });

  it.each(Object.entries(PORTS).map(([port, use]) => [Number(port), use] as const))(
    "stops before it starts anything when port %i (%s) is taken",
    { timeout: 60_000 },
    async (port, use) => {
      const holder = createServer().listen(port, "127.0.0.1");
      await new Promise((r) => holder.once("listening", r));
      try {
        const build = buildWith({ script: "#!/bin/sh\necho client started\n" });
        const run = runScript(build, { ...process.env, DISPLAY: desktop.display.name });
        expect(await run.exited).toBe(1);
        expect(run.output()).toContain(`port ${port} (${use}) is already in use`);
        expect(run.output()).toContain("nothing was started");
        expect(run.output()).not.toContain("client started");
        expect(existsSync(join(build, "run-logs"))).toBe(false);
      } finally {
        await new Promise((r) => holder.close(r));
      }
    },
  );
});

describe("a restart of make run's stack", () => {
  let bus: Bus;
  let browser: Browser;
  let recorder: Recorder;

  beforeAll(async () => {
    desktop.defer(await startWindowManager(desktop.display));
    bus = await desktop.bus();
    recorder = desktop.recorder();
    browser = await launchChromium();
    desktop.defer(() => browser.close());
  }, 120_000);

  // The shell under run.sh, once its main window's app has mounted.
  async function startShell(build: string): Promise<{ run: Run; app: Pages }> {
    const run = runScript(build, {
      ...desktopEnv(desktop.display, recorder.home, bus),
      VORPIN_TEST_CONTROL_PORT: "0",
      ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1",
    });
    const port = await until("the shell's control port", async () => /^control-port (\d+)$/m.exec(run.output())?.[1], 180_000);
    const app = pageControl(Number(port));
    await app.waitIn("main", `return !!document.querySelector("#root .app")`, "the app to mount in the main window");
    return { run, app };
  }

  async function stopStack(run: Run): Promise<void> {
    const started = tree(run);
    // As Ctrl-C in the terminal of `make run`.
    run.child.kill("SIGINT");
    expect(await run.exited).toBe(130);
    // The shell's web processes end by themselves once the shell is gone.
    await until("every process of the stack to end", async () => stillRunning(started).length === 0, 15_000);
  }

  it("opens the shell signed in as the same person with the same workspaces", { timeout: 420_000 }, async () => {
    const build = buildWith({ program: webShellBinary });
    let { run, app } = await startShell(build);
    const uid = await signInShell({ app, recorder, browser, standIn: { controlOrigin: CONTROL } });
    // Nothing is mailed for real: the sign-in link shows in the terminal.
    expect(run.output()).toMatch(/^mail to desk-\S+@vorpin\.test: Your Vorpin sign-in link http:\/\/127\.0\.0\.1:9099\/emulator\/action\?\S+$/m);
    const joined = await asPerson<{ project?: { id: string } }>(app, API, "POST", "/invites/demo-invite-garden-open/accept");
    expect(joined.status).toBe(200);
    const me = await asPerson<{ id: string; email: string }>(app, API, "GET", "/me");
    const projects = await asPerson<{ projects: { id: string; name: string }[] }>(app, API, "GET", "/projects");
    expect(projects.body.projects.map((p) => p.name)).toEqual(["Open Garden"]);
    await stopStack(run);

    ({ run, app } = await startShell(build));
    // Where the client starts for a signed-in person: not the sign-in page, for the same account.
    await app.waitIn("main", `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session") === ${JSON.stringify(uid)}`, "the shell to open signed in");
    // The client's own first calls were answered for that person, and none signed it out.
    const calls = await until("the client's calls as the person", async () => {
      const answer = await fetch(`${CONTROL}/requests`);
      const { requests } = (await answer.json()) as { requests: { path: string; status: number; person_id: string | null }[] };
      return requests.some((r) => r.person_id === me.body.id && r.status === 200) && requests;
    });
    expect(calls.filter((r) => r.status === 401).map((r) => r.path)).toEqual([]);
    expect((await asPerson<{ id: string }>(app, API, "GET", "/me")).body.id).toBe(me.body.id);
    expect((await asPerson<typeof projects.body>(app, API, "GET", "/projects")).body.projects.map((p) => p.id)).toEqual(projects.body.projects.map((p) => p.id));
    expect(await app.evalIn("main", `return localStorage.getItem("vorpin.session")`)).toBe(uid);
    await stopStack(run);
  });
});
