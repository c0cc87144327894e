// `make run` (scripts/run.sh) as a person uses it: it starts the stand-in, the web
// development server and the client, stops all of it when the client exits or it is
// interrupted, refuses to start beside servers already on its ports, and keeps the
// person signed in across a restart of the whole stack.
//
// Each run gets a build folder of its own: its `desktop/vorpin` is the client under test,
// and the stand-in's data and the logs land beside it, as they do in the real build folder.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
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
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, type Pages } from "./shell_sign_in";

/** Page script for the button in `within` (a script's expression, the page by default) named `name` by its label or among its words. */
const button = (name: string, within = "document") =>
  `[...${within}.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === ${JSON.stringify(name)} || b.textContent.replace(/\\s+/g, " ").includes(${JSON.stringify(name)}))`;

const desktop = useDesktop();

const root = new URL("../../..", import.meta.url).pathname;
const PORTS: Record<number, string> = {
  5173: "the web client's development server",
  8787: "the stand-in's API",
  8788: "the stand-in's test control",
  9099: "the sign-in emulator",
  8789: "the stand-in's storage",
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
  // As a person starts it: outside a test namespace's named TLS hosts, so the stand-in
  // serves its storage on plain loopback, where the development shell uploads to.
  const { VORPIN_TLS_DIR: _dir, VORPIN_TLS_HOSTS: _hosts, VORPIN_TLS_HOME: _home, ...plain } = env;
  const child = spawn("bash", [join(root, "scripts/run.sh"), build], { cwd: root, env: plain, stdio: ["ignore", "pipe", "pipe"] });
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

// How the shell runs under run.sh in these tests: on the file's display and a bus of
// its own, with the test's control port.
function shellEnv(home: string, bus: Bus): NodeJS.ProcessEnv {
  return { ...desktopEnv(desktop.display, home, bus), VORPIN_TEST_CONTROL_PORT: "0", ASAN_OPTIONS: "detect_leaks=0:abort_on_error=1" };
}

async function shellUnder(run: Run): Promise<Pages> {
  const port = await until("the shell's control port", async () => /^control-port (\d+)$/m.exec(run.output())?.[1], 180_000).catch((e: unknown) => {
    // What the stack said, so a start that never came can be read from the failure.
    throw new Error(`${String(e)}\nthe stack printed:\n${run.output().split("\n").slice(-40).join("\n")}`);
  });
  const app = pageControl(Number(port));
  await app.waitIn("main", `return !!document.querySelector("#root .app")`, "the app to mount in the main window");
  return app;
}

describe("make run's builds", () => {
  it("build the web client once, and skip it while nothing it is built from changed", { timeout: 300_000 }, async () => {
    const out = join(mkdtempSync(join(tmpdir(), "vorpin-web-")), "web");
    desktop.defer(() => rmSync(join(out, ".."), { recursive: true, force: true }));
    const build = () =>
      new Promise<string>((resolve, reject) => {
        const child = spawn("bash", [join(root, "scripts/build-web.sh"), out], { cwd: root, stdio: ["ignore", "pipe", "pipe"] });
        let text = "";
        child.stdout!.on("data", (d) => (text += d));
        child.stderr!.on("data", (d) => (text += d));
        child.once("exit", (code) => (code === 0 ? resolve(text) : reject(new Error(`build-web.sh ended with ${code}: ${text}`))));
      });
    expect(await build()).not.toContain("unchanged");
    const times = () => readdirSync(out, { recursive: true, withFileTypes: true }).filter((e) => e.isFile()).map((e) => `${e.parentPath}/${e.name} ${statSync(join(e.parentPath, e.name)).mtimeMs}`).sort();
    const before = times();
    expect(before.some((t) => t.includes("/index.html "))).toBe(true);
    expect(await build()).toContain("web client: unchanged since its last build");
    expect(times()).toEqual(before);
  });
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
    const run = runScript(build, shellEnv(recorder.home, bus));
    return { run, app: await shellUnder(run) };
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

describe("uploads in make run's stack", () => {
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

  async function control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const answer = await fetch(`${CONTROL}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
    return (await answer.json().catch(() => null)) as T;
  }

  it("sends a chat picture and a 20 MB file through the shell to the loopback storage and opens both; a refused upload says so at once", { timeout: 600_000 }, async () => {
    const run = runScript(buildWith({ program: webShellBinary }), shellEnv(recorder.home, bus));
    const app = await shellUnder(run);
    expect(run.output()).toContain("uploads: the storage stand-in is plain HTTP on http://127.0.0.1:8789, which the shell's upload relay sends to");
    await signInShell({ app, recorder, browser, standIn: { controlOrigin: CONTROL } });
    const asMe = <T>(method: string, path: string, body?: unknown) => asPerson<T>(app, API, method, path, body);
    // The welcome question answered, so that no dialog covers the screens.
    await asMe("PATCH", "/me", { product_news: false });
    expect((await asMe("POST", "/invites/demo-invite-studio-open/accept")).status).toBeLessThan(300);
    const me = (await asMe<{ id?: string; me?: { id: string } }>("GET", "/me")).body;
    const chat = (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: "Uploads", members: [me.id ?? me.me!.id, "olivia"] })).id;
    const openFiles = async () => {
      // The client's own start may still move to the workspace's home after this move: then it moves again.
      const move = `history.pushState(null, "", "/p/5eed0a01/files"); dispatchEvent(new PopStateEvent("popstate"));`;
      await app.evalIn("main", `${move} return true;`);
      // Not ready yet: what the screen shows instead, for the message of a wait that runs out.
      await app.waitIn("main", `
        if (!location.pathname.endsWith("/files")) { ${move} }
        const upload = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Upload files");
        if (document.querySelector(".files-page .files-empty, .files-page .file-card") && upload && !upload.disabled) return true;
        const page = document.querySelector(".files-page");
        const alerts = [...document.querySelectorAll("[role=alert]")].map((a) => a.textContent.trim()).filter(Boolean);
        throw new Error(location.pathname + ": " + (page ? "files page, " + page.querySelectorAll(".file-card").length + " cards, upload " + (upload ? (upload.disabled ? "disabled" : "enabled") : "missing") + ", empty text " + JSON.stringify(page.querySelector(".files-empty")?.textContent ?? null) : "no files page") + ", alerts " + JSON.stringify(alerts));`, "the files page", 60_000);
    };
    const fileNames = () => app.evalIn<string[]>("main", `return [...document.querySelectorAll(".file-card-name")].map((n) => n.textContent)`);
    await openFiles();
    const seeded = await fileNames();

    // A picture chosen in the composer goes up through the relay, is sent, and opens.
    await app.evalIn("main", `location.assign("/p/5eed0a01/chat/${chat}"); return true;`);
    await app.waitIn("main", `return document.querySelector(".conversation-view")?.getAttribute("data-state") === "ready"`, "the conversation", 60_000);
    await app.evalIn("main", `
      const canvas = document.createElement("canvas");
      canvas.width = 320; canvas.height = 200;
      const g = canvas.getContext("2d");
      g.fillStyle = "#2a7"; g.fillRect(0, 0, 320, 200); g.fillStyle = "#fff"; g.fillRect(40, 40, 120, 80);
      const blob = await new Promise((r) => canvas.toBlob(r, "image/png"));
      const input = document.querySelector('input[type="file"][accept^="image/"]');
      const list = new DataTransfer();
      list.items.add(new File([blob], "harbour.png", { type: "image/png" }));
      input.files = list.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      return true;`);
    await app.waitIn("main", `return !!document.querySelector(".upload-tile[data-upload-state=done] img")`, "the picture uploaded", 120_000);
    await app.waitIn("main", `return document.querySelector('button[aria-label="Send"]')?.disabled === false`, "Send enabled", 30_000);
    await app.evalIn("main", `document.querySelector('button[aria-label="Send"]').click(); return true;`);
    await until("the message with the picture", async () => {
      const answer = await asMe<{ messages: { attachments: { name: string; kind: string }[] }[] }>("GET", `/conversations/${chat}/messages?limit=10`);
      return answer.body.messages.some((m) => m.attachments.some((a) => a.name === "harbour.png" && a.kind === "photo"));
    }, 60_000);
    // Buttons are found by the name a screen reader reads: their text, hidden words included.
    await app.waitIn("main", `const open = ${button("Open photo harbour.png")}; open?.click(); return !!open;`, "the sent picture", 60_000);
    // Shown from the stand-in's own loopback address, as the service's storage links are.
    await app.waitIn("main", `const img = document.querySelector(".media-viewer img"); return !!img && img.complete && img.naturalWidth === 320`, "the picture opened", 60_000);
    const screens = async (name: string) => {
      for (const size of SCREEN_SIZES) {
        await resizeMain(desktop.display, app, size);
        await saveMainScreen(desktop.display, app, name);
      }
      await resizeMain(desktop.display, app, SCREEN_SIZES[0]);
    };
    await screens("make-run-picture");
    await app.evalIn("main", `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);

    // A 20,000,000-byte PDF in the workspace's files goes up in three chunks and opens.
    const BYTES = 20_000_000;
    await openFiles();
    const choose = (make: string, name: string, type: string) => app.evalIn("main", `
      ${make}
      const input = [...document.querySelectorAll('input[type="file"]')].find((i) => !i.webkitdirectory);
      const list = new DataTransfer();
      list.items.add(new File([bytes], ${JSON.stringify(name)}, { type: ${JSON.stringify(type)} }));
      input.files = list.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      return true;`);
    // One page that says so, and a stream no page refers to that makes up the size.
    await choose(`
      const text = (s) => new TextEncoder().encode(s);
      const content = "BT /F1 36 Tf 72 700 Td (Twenty megabytes) Tj ET";
      const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Length " + content.length + " >>\\nstream\\n" + content + "\\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
      // The file's parts for a padding stream of \`pad\` bytes, with the table of where each object starts.
      const make = (pad) => {
        const parts = [text("%PDF-1.4\\n")];
        let at = parts[0].length;
        const offsets = [];
        const add = (part) => (parts.push(part), (at += part.length));
        objects.forEach((body, i) => (offsets.push(at), add(text((i + 1) + " 0 obj\\n" + body + "\\nendobj\\n"))));
        offsets.push(at);
        add(text("6 0 obj\\n<< /Length " + pad + " >>\\nstream\\n"));
        add(new Uint8Array(pad));
        add(text("\\nendstream\\nendobj\\n"));
        const xref = at;
        add(text("xref\\n0 7\\n0000000000 65535 f \\n" + offsets.map((o) => String(o).padStart(10, "0") + " 00000 n \\n").join("")));
        add(text("trailer\\n<< /Size 7 /Root 1 0 R >>\\nstartxref\\n" + xref + "\\n%%EOF\\n"));
        return { parts, size: at };
      };
      let pad = ${BYTES};
      for (let i = 0; i < 4; i++) pad += ${BYTES} - make(pad).size;
      const { parts, size } = make(pad);
      if (size !== ${BYTES}) throw new Error("the PDF came out at " + size + " bytes");
      const bytes = new Uint8Array(size);
      let o = 0;
      for (const p of parts) (bytes.set(p, o), (o += p.length));`, "twenty-megabytes.pdf", "application/pdf");
    const card = `[...document.querySelectorAll(".file-card")].find((c) => c.textContent.includes("twenty-megabytes.pdf") && c.textContent.includes("19 MB"))`;
    await app.waitIn("main", `return !!${card}`, "the uploaded file's card", 180_000);
    const sessions = (await control<{ sessions: { name: string; size: number | null; complete: boolean; ranges: string[] }[] }>("GET", "/storage/sessions")).sessions;
    const pdf = sessions.find((s) => s.size === BYTES && s.complete);
    expect(pdf?.ranges.slice(0, 3)).toEqual(["bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000", "bytes 16777216-19999999/20000000"]);
    await app.evalIn("main", `${button("Preview twenty-megabytes.pdf", card)}.click(); return true;`);
    await app.waitIn("main", `return !!document.querySelector('[data-viewer-frame] canvas[aria-label="Page 1 of 1"]')`, "the PDF opened", 120_000);
    await app.evalIn("main", `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await app.waitIn("main", `return !document.querySelector("[data-viewer-frame]")`, "the viewer closed");
    // The workspace's files are the seed's and the one that went up whole, and no other
    // (a group chat's picture stays in its chat).
    expect((await fileNames()).sort()).toEqual([...seeded, "twenty-megabytes.pdf"].sort());

    // Storage refuses the next chunk (and would refuse a second request too): the upload
    // stops at the first answer with its own sentence, without a wait or a status request.
    await control("POST", "/storage/faults", { match: "any", status: 403, count: 2 });
    await choose(`const bytes = new TextEncoder().encode("refused notes");`, "refused-notes.txt", "text/plain");
    const told = await app.waitIn<string>("main", `return [...document.querySelectorAll(".files-problem[role=alert]")].map((p) => p.textContent).find((t) => t.includes("refused")) ?? false`, "the refusal", 60_000);
    expect(told).toBe("The upload was refused. Try again, and send feedback if it is refused again.");
    await screens("make-run-upload-refused");
    expect((await control<{ faults: { count: number }[] }>("GET", "/storage/faults")).faults.map((f) => f.count)).toEqual([1]);
    await control("DELETE", "/storage/faults");
    // Loaded again, the list still holds no upload that never finished.
    await app.evalIn("main", `history.pushState(null, "", "/p/5eed0a01/home"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    await openFiles();
    const expected = JSON.stringify([...seeded, "twenty-megabytes.pdf"].sort());
    const listed = await until("the files listed again", async () => {
      const names = JSON.stringify((await fileNames()).sort());
      return names.includes("twenty-megabytes.pdf") && names;
    }, 60_000);
    // The list may still be filling in: it settles on the finished files alone.
    let last = listed;
    await until(`the list to hold only ${expected}`, async () => (last = JSON.stringify((await fileNames()).sort())) === expected, 30_000)
      .catch((e: Error) => { throw new Error(`${e.message} (it had ${listed}, then ${last})`); });
    expect(run.output()).not.toContain("Vorpin upload: Only a Google Storage resumable upload is allowed");
    await stopStack(run);
  });

  async function stopStack(run: Run): Promise<void> {
    const started = tree(run);
    run.child.kill("SIGINT");
    expect(await run.exited).toBe(130);
    await until("every process of the stack to end", async () => stillRunning(started).length === 0, 15_000);
  }
});
