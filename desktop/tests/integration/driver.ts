// Runs the test shell under a private X server and session bus, and talks to its
// harness pages over a loopback WebSocket.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve as resolvePath } from "node:path";
import { WebSocketServer, type WebSocket } from "ws";
import { stopGroup } from "../../../test-support/process_group";
import { until } from "../../../test-support/until";

const build = process.env.VORPIN_BUILD ?? new URL("../../../build", import.meta.url).pathname;
export const shellBinary = join(build, "desktop/tests/vorpin_test_shell");
export const asanShellBinary = join(build, "asan/tests/vorpin_test_shell");
export const appShellBinary = join(build, "desktop/tests/vorpin_app_test_shell");
export const asanAppShellBinary = join(build, "asan/tests/vorpin_app_test_shell");
export const probeWindowsBinary = join(build, "desktop/tests/vorpin_test_probe_windows");
export const watcherBinary = join(build, "desktop/tests/vorpin_test_watcher");
export const slowClipboardOwnerBinary = join(build, "desktop/tests/vorpin_test_slow_clipboard_owner");

export interface Display {
  name: string;
  stop(): void;
}

// A private session bus, so tests can talk to the shell's bus services with gdbus.
export interface Bus {
  address: string;
  stop(): void;
}

export function startBus(): Promise<Bus> {
  return new Promise((resolve, reject) => {
    const d = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    d.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("\n")) resolve({ address: out.trim(), stop: () => d.kill() });
    });
    d.on("exit", (code) => reject(new Error("dbus-daemon ended with " + code)));
    d.unref();
  });
}

// With a window manager the windows get real frames, focus and size hints. It manages
// the display once it has named itself on the root window (what wmctrl -m reads); a
// window mapped before then keeps the size it was given and never gets a frame.
// Now and then, with many displays starting side by side, openbox cannot open a
// display that other clients reach: it is started again.
export async function startWindowManager(display: Display): Promise<() => void> {
  const env = { ...process.env, DISPLAY: display.name };
  for (let attempt = 1; ; attempt++) {
    const wm = spawn("openbox", ["--sm-disable"], { env, stdio: ["ignore", "pipe", "pipe"] });
    wm.unref();
    // Its messages go to standard output.
    let said = "";
    for (const out of [wm.stdout!, wm.stderr!]) out.on("data", (d: Buffer) => (said += d.toString()));
    let ended: string | undefined;
    wm.once("close", (code, signal) => (ended = `openbox ended with ${signal ?? code}: ${said.trim()}`));
    const managing = await until(`openbox to manage ${display.name}`, async () => {
      if (ended) return "ended";
      // A look that an X server too busy to answer keeps waiting counts as not yet.
      const named = await new Promise<string>((resolve) => execFile("wmctrl", ["-m"], { env, timeout: 10_000 }, (e, out) => resolve(e ? "" : out)));
      return /^Name: Openbox$/m.test(named) && "managing";
    }, 60_000);
    if (managing === "managing") return () => wm.kill();
    if (attempt === 3 || !ended!.includes("Failed to open the display")) throw new Error(ended);
    console.warn(`openbox could not open ${display.name} (attempt ${attempt}); starting it again`);
    await sleep(200);
  }
}

// Each test file runs in a network namespace of its own, where X's abstract sockets
// are private but /tmp (its lock files and socket files) is shared; a server that
// picks the lowest free number (-displayfd alone) can take one a server of another
// namespace is just taking, and clients then reach the wrong one. So each process
// starts from a number of its own, and moves on when the lock is taken.
let nextDisplay = 1000 + ((process.pid * 7) % 30000);

export async function startDisplay(screen = "1600x1200x24"): Promise<Display> {
  for (let attempt = 1; ; attempt++) {
    const number = nextDisplay++;
    try {
      return await startXvfb(number, screen);
    } catch (e) {
      if (attempt >= 20 || !/already active|Cannot establish any listening sockets|lock/i.test(String(e))) throw e;
    }
  }
}

function startXvfb(number: number, screen: string): Promise<Display> {
  return new Promise((resolve, reject) => {
    // With a display named, -displayfd still says when the server accepts connections.
    const x = spawn("Xvfb", [":" + number, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    // Read, so that a full pipe never stalls the server; the last lines say why it ended.
    let said = "";
    x.stderr!.on("data", (d: Buffer) => (said = (said + d.toString()).slice(-2000)));
    let out = "";
    x.stdio[3]!.on("data", (d: Buffer) => {
      out += d.toString();
      if (out.includes("\n")) resolve({ name: ":" + out.trim(), stop: () => x.kill() });
    });
    x.on("close", (code) => reject(new Error(`Xvfb ended with ${code}: ${said.trim()}`)));
    x.unref();
  });
}

interface Page {
  socket: WebSocket;
  loads: number;
  href: string;
}

export interface ShellEvent {
  event: string;
  payload: unknown;
  label: string;
}

export class Driver {
  readonly port: number;
  readonly events: ShellEvent[] = [];
  readonly hellos: Array<{ label: string; loads: number }> = [];
  private pages = new Map<string, Page>();
  private waiters: Array<() => void> = [];
  private pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  private nextId = 1;

  private constructor(
    private wss: WebSocketServer,
    private http: Server,
    // The paths asked of the plain-page server, in arrival order.
    readonly requests: string[],
  ) {
    this.port = (http.address() as { port: number }).port;
    wss.on("connection", (socket) => {
      socket.on("message", (raw) => {
        const m = JSON.parse(raw.toString());
        if (m.hello) {
          this.hellos.push({ label: m.hello, loads: m.loads });
          this.pages.set(m.hello, { socket, loads: m.loads, href: m.href });
          this.waiters.splice(0).forEach((w) => w());
        } else if (m.event) {
          this.events.push(m);
          this.waiters.splice(0).forEach((w) => w());
        } else if (m.id) {
          const p = this.pending.get(m.id);
          this.pending.delete(m.id);
          if ("err" in m) p?.reject(m.err);
          else p?.resolve(m.ok);
        }
      });
    });
  }

  // One port serves both the pages' socket and plain pages for foreign frames.
  static async start(pages: Record<string, string> = {}): Promise<Driver> {
    const requests: string[] = [];
    const http = createServer((req, res) => {
      requests.push(req.url ?? "");
      const body = pages[req.url ?? ""];
      res.writeHead(body ? 200 : 404, { "Content-Type": "text/html" });
      res.end(body ?? "");
    });
    await new Promise<void>((r) => http.listen(0, "127.0.0.1", r));
    const wss = new WebSocketServer({ server: http });
    return new Driver(wss, http, requests);
  }

  async waitFor(test: () => boolean, what: string, timeoutMs = 30000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (!test()) {
      if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 100);
      });
    }
  }

  async page(label: string, loads = 1): Promise<Page> {
    await this.waitFor(() => (this.pages.get(label)?.loads ?? 0) >= loads, `page ${label} (load ${loads})`);
    return this.pages.get(label)!;
  }

  async call<T = unknown>(label: string, op: string, args: object = {}): Promise<T> {
    const page = await this.page(label);
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`no answer from ${label} to ${op} ${JSON.stringify(args)}`));
      }, 30000);
      this.pending.set(id, {
        resolve: (v) => (clearTimeout(timer), resolve(v as T)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      page.socket.send(JSON.stringify({ id, op, args }));
    });
  }

  invoke<T = unknown>(label: string, cmd: string, args: object = {}): Promise<T> {
    return this.call<T>(label, "invoke", { cmd, args });
  }

  close(): void {
    for (const p of this.pages.values()) p.socket.terminate();
    this.wss.close();
    this.http.close();
  }
}

export interface Shell {
  process: ChildProcess;
  output: () => string;
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

export function launchShell(display: Display, driver: Driver, binary = shellBinary): Shell {
  const data = mkdtempSync(join(tmpdir(), "vorpin-shell-"));
  const child = spawn("dbus-run-session", ["--", binary, "--driver-port", String(driver.port), "--data-dir", data], {
    env: {
      ...process.env,
      DISPLAY: display.name,
      XDG_RUNTIME_DIR: data,
      // No accessibility bus: it would outlive the test's private session bus.
      NO_AT_BRIDGE: "1",
      ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1",
      UBSAN_OPTIONS: "print_stacktrace=1:halt_on_error=1",
    },
    stdio: ["ignore", "pipe", "pipe"],
    // Its own process group, so stopping it takes the bus and the WebKit processes too.
    detached: true,
  });
  return supervise(child, () => rmSync(data, { recursive: true, force: true }));
}

// Collects a launched shell's output and stops it with its whole process group.
function supervise(child: ChildProcess, cleanup: () => void = () => {}): Shell {
  let log = "";
  // VORPIN_SHELL_LOG=1 shows the shell's own output while a test runs.
  const echo = process.env.VORPIN_SHELL_LOG === "1";
  child.stdout!.on("data", (d) => ((log += d), echo && process.stderr.write(d)));
  child.stderr!.on("data", (d) => ((log += d), echo && process.stderr.write(d)));
  const exited = new Promise<number | null>((r) => child.on("exit", (code) => r(code)));
  return {
    process: child,
    output: () => log,
    exited,
    async stop() {
      // The web processes too: they may still write into the folders removed next.
      await stopGroup(child.pid!, "SIGTERM");
      await exited;
      cleanup();
    },
  };
}

// The environment of a desktop program on the test's display, bus and home (its XDG folders).
export function desktopEnv(display: Display, home: string, bus?: Bus): NodeJS.ProcessEnv {
  return {
    ...process.env,
    DISPLAY: display.name,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    // No accessibility bus: it would outlive the test's private session bus.
    NO_AT_BRIDGE: "1",
    DBUS_SESSION_BUS_ADDRESS: bus?.address ?? "unix:path=/nonexistent/bus",
  };
}

export interface AppOptions {
  bus?: Bus;            // none: no session bus can be reached
  args?: string[];      // after the program path
  home?: string;        // shared by launches that must see the same desktop state
  env?: Record<string, string>;
  binary?: string;      // another build of the shipped shell (the sanitizer build)
}

// The shipped shell (with the harness pages) on the test's own bus, display and home.
export function launchApp(display: Display, driver: Driver, options: AppOptions = {}): Shell & { home: string } {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "vorpin-home-"));
  const child = spawn(options.binary ?? appShellBinary, options.args ?? [], {
    env: {
      ...desktopEnv(display, home, options.bus),
      VORPIN_TEST_DRIVER_PORT: String(driver.port),
      ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1",
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  return { ...supervise(child), home };
}

export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true });
}

// Runs a command against the test's bus; resolves with its standard output.
export function onBus(bus: Bus, command: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, timeout: 15000 }, (err, stdout, stderr) =>
      err ? reject(new Error(`${command} ${args.join(" ")}: ${stderr || err.message}`)) : resolve(stdout),
    );
  });
}

// A tray watcher on the test's bus; resolves once it serves, and reports the items
// that register with it.
export async function startWatcher(bus: Bus): Promise<{ items: string[]; stop(): void }> {
  const w = spawn(watcherBinary, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: ["ignore", "pipe", "inherit"] });
  const items: string[] = [];
  await new Promise<void>((resolve, reject) => {
    let buf = "";
    w.stdout!.on("data", (d: Buffer) => {
      buf += d.toString();
      let nl;
      while ((nl = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        if (line === "ready") resolve();
        if (line.startsWith("registered ")) items.push(line.slice("registered ".length));
      }
    });
    w.on("exit", (code) => reject(new Error("watcher ended with " + code)));
  });
  return { items, stop: () => w.kill() };
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface ProbeWindow {
  title: string;
  width: number;
  height: number;
  class?: string | null;  // WM_CLASS; null leaves it unset
  minimized?: boolean;
  colour?: number;        // 0xRRGGBB
}

// Top-level windows of another client, made to order; resolves with their ids once the
// window manager lists them.
export async function startProbeWindows(display: Display, windows: ProbeWindow[]): Promise<{ ids: number[]; stop(): void }> {
  const p = spawn(probeWindowsBinary, [JSON.stringify(windows)], {
    env: { ...process.env, DISPLAY: display.name },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const ids: number[] = [];
  await new Promise<void>((resolve, reject) => {
    let buf = "";
    p.stdout!.on("data", (d: Buffer) => {
      buf += d.toString();
      let nl;
      while ((nl = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        if (line.startsWith("window ")) ids.push(Number(line.slice(7)));
        if (line === "ready") resolve();
      }
    });
    p.on("exit", (code) => reject(new Error("the probe windows ended with " + code)));
  });
  return { ids, stop: () => p.stdin!.end() };
}

// The shell as shipped with the product's real web client, and a control endpoint.
export const webShellBinary = join(build, "desktop/tests/vorpin_web_test_shell");

// The folder the product's web files were embedded from, as the build recorded it.
export function webFilesDir(): string {
  const cache = readFileSync(join(build, "desktop/CMakeCache.txt"), "utf8");
  const m = /^VORPIN_WEB_DIR:[A-Z]+=(.*)$/m.exec(cache);
  if (!m) throw new Error("the build records no VORPIN_WEB_DIR");
  return resolvePath(new URL("../..", import.meta.url).pathname, m[1].trim());
}

export interface WebApp extends Shell {
  home: string;
  controlPort: number;
  // Runs `script` as the body of an async function in the window's page; resolves
  // with its JSON result, rejects with the page's error text.
  evalIn<T = unknown>(label: string, script: string): Promise<T>;
  // Retries `script` until it gives a truthy result (pages may still be loading).
  waitIn<T = unknown>(label: string, script: string, what: string, timeoutMs?: number): Promise<T>;
}

function spawnWebShell(display: Display, home: string, options: AppOptions): ChildProcess {
  return spawn(webShellBinary, options.args ?? [], {
    env: {
      ...desktopEnv(display, home, options.bus),
      VORPIN_TEST_CONTROL_PORT: "0",
      ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1",
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
}

// A launch of the web shell while another one runs on the same bus and home: it
// hands its arguments over and ends. Resolves with its exit status and output.
export async function secondWebApp(display: Display, options: AppOptions & { home: string }): Promise<{ code: number | null; output: string }> {
  const shell = supervise(spawnWebShell(display, options.home, options));
  const code = await shell.exited;
  return { code, output: shell.output() };
}

export async function launchWebApp(display: Display, options: AppOptions = {}): Promise<WebApp> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "vorpin-home-"));
  const child = spawnWebShell(display, home, options);
  const shell = supervise(child);
  const controlPort = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no control port within 60 s:\n" + shell.output())), 60000);
    const seen = () => {
      const m = /^control-port (\d+)$/m.exec(shell.output());
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    child.stdout!.on("data", seen);
    void shell.exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`the web shell ended (${code}) before it served:\n${shell.output()}`));
    });
  });
  return { ...shell, home, controlPort, ...pageControl(controlPort) };
}

// Scripts in the pages of a web shell that serves its control endpoint on `controlPort`.
export function pageControl(controlPort: number): Pick<WebApp, "evalIn" | "waitIn"> {
  async function evalIn<T>(label: string, script: string): Promise<T> {
    const res = await fetch(`http://127.0.0.1:${controlPort}/eval`, {
      method: "POST",
      body: JSON.stringify({ label, script }),
      signal: AbortSignal.timeout(30000),
    });
    const answer = (await res.json()) as { ok?: T; error?: string };
    if (answer.error !== undefined) throw new Error(`${label}: ${answer.error}`);
    return answer.ok as T;
  }
  async function waitIn<T>(label: string, script: string, what: string, timeoutMs = 60000): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last = "";
    for (;;) {
      try {
        const v = await evalIn<T>(label, script);
        if (v) return v;
        last = JSON.stringify(v);
      } catch (e) {
        last = String(e);
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
      await sleep(200);
    }
  }
  return { evalIn, waitIn };
}
