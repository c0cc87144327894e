// Browser sign-in from end to end: the product shell with its real client asks
// for a sign-in, the desktop's browser (Debian's Chromium, handed the address by
// a URL handler of the test's own XDG folders) signs in on the web client and
// approves, and the shell's client finishes the sign-in with the link it got back.
//
// The shell's client has the service's addresses compiled in (web/.env), so the
// web client, the stand-in and its Auth emulator must listen on exactly those.
//
// The person signs in on the browser page with an e-mail link. The Auth
// emulator's provider page cannot be used here: its pop-up and redirect flows
// load Google's iframe library from apis.google.com in the page and in the
// emulator's own relay frame, and these tests have no internet. The shell still
// starts a provider sign-in, and the browser page still tries that provider first.
import { execFile } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  launchWebApp,
  removeHome,
  sleep,
  startBus,
  startDisplay,
  startWatcher,
  startWindowManager,
  webFilesDir,
  type Bus,
  type Display,
  type WebApp,
} from "./driver";
import { makeRecorderHome, type Recorder } from "./recorder";
import { webOrigin } from "./sign_in_helpers";

const root = new URL("../../..", import.meta.url).pathname;
const WEB = new URL(webOrigin());
const API_PORT = 8787;
const CONTROL_PORT = 8788;
const AUTH_PORT = 9099;

interface StandIn {
  apiOrigin: string;
  controlOrigin: string;
  stop(): Promise<void>;
}

interface StandInModule {
  startDevService(options: { dataDir: string; port: number; controlPort: number; auth: { port: number } }): Promise<StandIn>;
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

// The built web client as a host serves it: a file when there is one, else the app's page.
function serveWebBuild(dir: string, port: number): Promise<Server> {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    const candidates = [path, path + ".html", join(path, "index.html")].map((p) => join(dir, p));
    const file = candidates.find((f) => f.startsWith(dir + "/") && existsSync(f) && statSync(f).isFile()) ?? join(dir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-store" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

function portInUse(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });
}

function onDisplay(command: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile(command, args, { env: { ...process.env, DISPLAY: display.name } }, (e, stdout) =>
      // xdotool's search ends with status 1 when nothing matches.
      e && !(command === "xdotool" && (e as { code?: number }).code === 1) ? reject(e) : resolve(stdout),
    ),
  );
}

const mainVisible = async () => (await onDisplay("xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"])).trim() !== "";

async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await sleep(100);
  }
}

let display: Display;
let stopWm: () => void;
let bus: Bus;
let watcher: { items: string[]; stop(): void };
let recorder: Recorder;
let app: WebApp;
let standIn: StandIn;
let dataDir: string;
let web: Server;
let browser: Browser;

beforeAll(async () => {
  // The compiled-in addresses are fixed: a second stack on them would mix two runs up.
  for (const port of [Number(WEB.port), API_PORT, CONTROL_PORT, AUTH_PORT]) {
    if (await portInUse(port)) throw new Error(`port ${port} is taken; this test needs the build's own addresses free`);
  }
  dataDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-sign-in-"));
  const built = join(root, "devservice/dist/index.js");
  const entry = existsSync(built) ? built : join(root, "devservice/src/index.ts");
  const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
  standIn = await module.startDevService({ dataDir, port: API_PORT, controlPort: CONTROL_PORT, auth: { port: AUTH_PORT } });
  web = await serveWebBuild(webFilesDir(), Number(WEB.port));
  browser = await chromium.launch({
    executablePath: process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking"],
  });

  display = await startDisplay();
  stopWm = await startWindowManager(display);
  bus = await startBus();
  // With a tray to bring it back, closing the main window only hides it.
  watcher = await startWatcher(bus);
  recorder = makeRecorderHome();
  app = await launchWebApp(display, { bus, home: recorder.home });
  await app.waitIn("main", `return !!document.querySelector("#root .app")`, "the app to mount in the main window");
}, 240_000);

afterAll(async () => {
  await app?.stop();
  if (recorder) removeHome(recorder.home);
  watcher?.stop();
  bus?.stop();
  stopWm?.();
  display?.stop();
  await browser?.close();
  await new Promise((r) => (web ? web.close(r) : r(null)));
  await standIn?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("browser sign-in from the shell's sign-in page", () => {
  it("signs the shell in through the system browser and shows the hidden main window", { timeout: 240_000 }, async () => {
    await app.evalIn("main", `location.assign("/signin"); return true;`);
    await app.waitIn(
      "main",
      `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with GitHub" && !b.disabled)`,
      "the shell's sign-in page",
    );
    // What the shell answers the client, exactly as it arrives.
    await app.evalIn(
      "main",
      `const plain = window.fetch;
       window.__credentialsText = null;
       window.fetch = async (input, init) => {
         const answer = await plain(input, init);
         if (String(input).endsWith("/browser_sign_in")) answer.clone().text().then((t) => (window.__credentialsText = t));
         return answer;
       };
       return true;`,
    );

    await until("the tray", async () => watcher.items.length > 0);
    await onDisplay("wmctrl", ["-c", "Vorpin"]);
    await until("the main window to hide", async () => !(await mainVisible()));

    const opened = recorder.opened().length;
    await app.evalIn(
      "main",
      `[...document.querySelectorAll("button")].find((b) => b.textContent === "Continue with GitHub").click(); return true;`,
    );
    const address = (await until("the system browser to be started", async () => recorder.opened().slice(opened).find((l) => l.startsWith("web "))))
      .slice("web ".length);
    const escaped = WEB.origin.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
    const shape = new RegExp(`^${escaped}/signin/desktop\\?callback=http%3A%2F%2F127\\.0\\.0\\.1%3A(\\d+)%2Fcallback&state=([0-9a-f]{64})&provider=github$`);
    const [, port, state] = shape.exec(address) ?? [];
    expect(port, address).toBeDefined();
    expect(state[12] + state[44]).toBe("44");

    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      // As without internet: Google's script host answers nothing.
      await context.route(/^https:\/\/apis\.google\.com\//, (route) => route.abort("internetdisconnected"));
      await page.goto(address);
      // The approval page sends the request on to GitHub's sign-in in a slot of its own.
      await page.waitForURL((url) => url.pathname === "/signin" && url.searchParams.get("provider") === "github", { timeout: 60_000 });
      expect(new URL(page.url()).searchParams.get("next")).toBe(`/signin/desktop?callback=${encodeURIComponent(`http://127.0.0.1:${port}/callback`)}&state=${state}`);
      // That provider cannot be reached here, so the person asks for a sign-in link instead.
      await page.getByRole("alert").waitFor({ timeout: 60_000 });
      const reports = await until("the trouble report of the GitHub attempt", async () => {
        const answer = await fetch(`${standIn.controlOrigin}/sign-in-trouble`);
        const { reports } = (await answer.json()) as { reports: { method: string; adding: number | boolean }[] };
        return reports.length > 0 && reports;
      });
      expect(reports.map((r) => [r.method, Boolean(r.adding)])).toEqual([["github", true]]);
      const email = `desk-${crypto.randomUUID()}@vorpin.test`;
      const field = page.getByLabel("Your email");
      await field.fill(email, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click({ timeout: 60_000 });
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
      const link = await until("the sign-in mail", async () => {
        const answer = await fetch(`${standIn.controlOrigin}/mail?to=${encodeURIComponent(email)}`);
        return ((await answer.json()) as { mail: { link: string }[] }).mail.at(-1)?.link;
      });
      await page.goto(link);

      // Back on the approval page, signed in: nothing happens until the person confirms.
      await page.getByRole("heading", { name: "Sign in to Vorpin desktop" }).waitFor({ timeout: 60_000 });
      expect(new URL(page.url()).pathname).toBe("/signin/desktop");
      await page.getByText(`(${email}) in the desktop app on this computer.`).waitFor();
      expect(await app.evalIn("main", `return window.__credentialsText`)).toBeNull();
      await page.getByRole("button", { name: "Sign in to desktop" }).click();
      await page.getByRole("heading", { name: "Return to Vorpin" }).waitFor({ timeout: 30_000 });
      expect(page.url()).toBe(`http://127.0.0.1:${port}/callback`);
    } finally {
      await context.close();
    }

    const text = await app.waitIn<string>("main", `return window.__credentialsText`, "the shell's answer to the client");
    const credentials = JSON.parse(text) as Record<string, string>;
    expect(Object.keys(credentials)).toEqual(["uid", "email", "link"]);
    expect(credentials.email).toMatch(/^desk-.*@vorpin\.test$/);
    const link = new URL(credentials.link);
    expect(link.protocol).toBe("https:");
    expect(link.searchParams.get("mode")).toBe("signIn");

    // The client signed in with that link as the approved person and left the sign-in page.
    await app.waitIn(
      "main",
      `return localStorage.getItem("vorpin.session") === ${JSON.stringify(credentials.uid)} && location.pathname !== "/signin"`,
      "the shell's client to finish the sign-in",
    );
    await until("the main window to be shown", mainVisible);

    // Nothing of the return reaches the shell's output or log.
    const output = app.output();
    for (const secret of [state, credentials.link, link.searchParams.get("oobCode")!, `127.0.0.1:${port}/callback`]) {
      expect(output).not.toContain(secret);
    }
  });
});
