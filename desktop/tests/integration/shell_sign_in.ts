// The product shell signed in for real: its client, the stand-in and its Auth
// emulator on the addresses compiled into the build, the built web client served
// as a host would, and Debian's Chromium as the desktop's browser, handed the
// sign-in address by a URL handler of the test's own XDG folders.
//
// The shell's client has the service's addresses compiled in (web/.env); each
// integration file has a network namespace of its own, where they are free.
//
// The person signs in on the browser page with an e-mail link. The Auth
// emulator's provider page cannot be used here: its pop-up and redirect flows
// load Google's iframe library from apis.google.com in the page and in the
// emulator's own relay frame, and these tests have no internet. The shell still
// starts a provider sign-in, and the browser page still tries that provider first.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { pathToFileURL } from "node:url";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "../../../test-support/chromium";
import { until } from "../../../test-support/until";
import { launchWebApp, webFilesDir, type Bus, type Display, type WebApp } from "./driver";
import { appMounted, type Desktop, type Watcher } from "./fixture";
import type { Recorder } from "./recorder";
import { webOrigin } from "./sign_in_helpers";

const root = new URL("../../..", import.meta.url).pathname;
export const WEB = new URL(webOrigin());
const API_PORT = 8787;
const CONTROL_PORT = 8788;
const AUTH_PORT = 9099;

// What the tests do in a shell's pages.
export type Pages = Pick<WebApp, "evalIn" | "waitIn">;

export interface StandIn {
  apiOrigin: string;
  controlOrigin: string;
  stop(): Promise<void>;
}

/** The stand-in's test-control API: a method, a path and a JSON body; a refusal throws with what it said. */
export async function controlStandIn<T = unknown>(standIn: Pick<StandIn, "controlOrigin">, method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${standIn.controlOrigin}${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  const text = await answer.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

/** The stand-in's test control as most files call it: a body makes it a POST. */
export const controlBy = (standIn: () => Pick<StandIn, "controlOrigin">) =>
  <T = unknown>(path: string, body?: unknown): Promise<T> => controlStandIn<T>(standIn(), body === undefined ? "GET" : "POST", path, body);

interface StandInModule {
  startDevService(options: {
    dataDir: string; port: number; controlPort: number; auth: { port: number }; storageTls?: boolean; checkoutTls?: boolean;
  }): Promise<StandIn>;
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

export interface SignInStack {
  standIn: StandIn;
  browser: Browser;
  display: Display;
  bus: Bus;
  // The tray watcher: with a tray to bring it back, closing the main window only hides it.
  watcher: Watcher;
  recorder: Recorder;
  app: WebApp;
  // Runs an X client (wmctrl, xdotool) on the stack's display.
  onDisplay(command: string, args: string[]): Promise<string>;
  // Ends the shell with `signal` (SIGKILL: as in a crash, nothing is flushed) and
  // starts it again on the same home; `app` is the new one once the app mounted.
  relaunch(signal: NodeJS.Signals): Promise<WebApp>;
}

// Everything the sign-in needs, with the shell's app mounted in its main window;
// stopped by the file's fixture (`desktop`, with a window manager).
/**
 * `storageTls`: the stand-in also serves the storage host by its name (inside scripts/netns.sh --host), for uploads through
 * the shell; `checkoutTls`: it serves its payment pages on the provider's checkout host, for the shell's checkout window.
 */
export async function startSignInStack(
  desktop: Desktop, options: { storageTls?: boolean; checkoutTls?: boolean; env?: Record<string, string> } = {},
): Promise<SignInStack> {
  // The compiled-in addresses are fixed: a second stack on them would mix two runs up.
  for (const port of [Number(WEB.port), API_PORT, CONTROL_PORT, AUTH_PORT]) {
    if (await portInUse(port)) throw new Error(`port ${port} is taken; this test needs the build's own addresses free`);
  }
  const dataDir = mkdtempSync(join(tmpdir(), "vorpin-e2e-sign-in-"));
  desktop.defer(() => rmSync(dataDir, { recursive: true, force: true }));
  const built = join(root, "devservice/dist/index.js");
  const entry = existsSync(built) ? built : join(root, "devservice/src/index.ts");
  const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
  const standIn = await module.startDevService({
    dataDir, port: API_PORT, controlPort: CONTROL_PORT, auth: { port: AUTH_PORT }, ...(options.storageTls ? { storageTls: true } : {}),
    ...(options.checkoutTls ? { checkoutTls: true } : {}),
  });
  desktop.defer(() => standIn.stop());
  const web = await serveWebBuild(webFilesDir(), Number(WEB.port));
  desktop.defer(() => new Promise((r) => web.close(r)));
  const browser = await launchChromium();
  desktop.defer(() => browser.close());

  const { app, bus, watcher, recorder } = await desktop.startWebApp({ tray: true, recorder: true, ...(options.env ? { env: options.env } : {}) });
  // Whichever shell runs when the file ends, after relaunches too.
  desktop.defer(() => stack.app.stop());
  const stack: SignInStack = {
    standIn, browser, display: desktop.display, bus, watcher, recorder, app, onDisplay: desktop.onDisplay,
    async relaunch(signal) {
      try {
        // The whole process group: the web and storage processes go with it.
        process.kill(-stack.app.process.pid!, signal);
      } catch {
        // already gone
      }
      await stack.app.stop();
      stack.app = await launchWebApp(desktop.display, { bus, home: recorder.home, ...(options.env ? { env: options.env } : {}) });
      await appMounted(stack.app);
      return stack.app;
    },
  };
  return stack;
}

// Reloads a window's page; resolves once the new page's app mounted.
export async function reloadWindow(app: WebApp, label: string): Promise<void> {
  // The mark goes with the page, so the wait below looks at the new one only.
  await app.evalIn(label, `window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
  await app.waitIn(label, `return window.__beforeReload === undefined && !!document.querySelector("#root .app")`, `the reloaded page of ${label}`);
}

// Opens `path` in the main window's client and waits for `shown` (a script's body that
// returns true), answering on the way what a new person is asked once (news, how they
// like to work) and putting off the device setup card: neither belongs in a test's screen.
export async function openPastQuestions(app: Pages, path: string, shown: string, what: string, limit = 30_000): Promise<void> {
  await app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
  await app.waitIn("main", `
    const modal = document.querySelector('[aria-modal="true"]');
    const answer = modal && [...modal.querySelectorAll("button")].find((b) => ["Use this", "Continue"].includes(b.textContent.trim()));
    if (answer) answer.click();
    const later = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Later");
    if (later) later.click();
    return (!modal && !later && (() => { ${shown} })()) || undefined;`, what, limit);
}

// Opens the shell's sign-in page in the main window and waits until it can be used.
export async function openShellSignIn(app: Pages): Promise<void> {
  // The mark goes with the page, so the wait below looks at the new one only.
  await app.evalIn("main", `window.__leaving = true; location.assign("/signin"); return true;`);
  await app.waitIn(
    "main",
    `return !window.__leaving && [...document.querySelectorAll("button")].some((b) => b.textContent === "Continue with GitHub" && !b.disabled)`,
    "the shell's sign-in page",
  );
}

// Presses the provider button; resolves with the address the desktop's browser was given.
export async function pressContinue(stack: { app: Pages; recorder: Recorder }): Promise<string> {
  const opened = stack.recorder.opened().length;
  await stack.app.evalIn(
    "main",
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "Continue with GitHub").click(); return true;`,
  );
  const line = await until("the system browser to be started", async () =>
    stack.recorder.opened().slice(opened).find((l) => l.startsWith("web ")),
  );
  return line.slice("web ".length);
}

export interface TroubleReport {
  method: string;
  adding: number | boolean;
}

// Where the approval stops so a test can look: each is awaited in turn.
export interface ApprovalChecks {
  // The approval page sent the request on to the provider's sign-in page.
  atProvider?(page: Page): unknown;
  // The stand-in's reports of the failed provider attempt.
  reported?(reports: TroubleReport[]): unknown;
  // Signed in, on the approval page, before the person confirms.
  beforeConfirm?(page: Page, email: string): unknown;
  // The browser is on the shell's callback, showing the return page.
  returned?(page: Page): unknown;
}

// The browser side: opens `address`, signs a new person (or the seed person of
// `email`) in with an e-mail link and approves the desktop sign-in. Resolves with
// that person's e-mail address.
export async function approveInBrowser(
  stack: { browser: Browser; standIn: Pick<StandIn, "controlOrigin"> },
  address: string,
  checks: ApprovalChecks = {},
  email = `desk-${crypto.randomUUID()}@vorpin.test`,
): Promise<string> {
  const { browser, standIn } = stack;
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    // As without internet: Google's script host answers nothing.
    await context.route(/^https:\/\/apis\.google\.com\//, (route) => route.abort("internetdisconnected"));
    await page.goto(address);
    // The approval page sends the request on to GitHub's sign-in in a slot of its own.
    await page.waitForURL((url) => url.pathname === "/signin" && url.searchParams.get("provider") === "github", { timeout: 60_000 });
    await checks.atProvider?.(page);
    // That provider cannot be reached here, so the person asks for a sign-in link instead.
    await page.getByRole("alert").waitFor({ timeout: 60_000 });
    const reports = await until("the trouble report of the GitHub attempt", async () => {
      const answer = await fetch(`${standIn.controlOrigin}/sign-in-trouble`);
      const { reports } = (await answer.json()) as { reports: TroubleReport[] };
      return reports.length > 0 && reports;
    });
    await checks.reported?.(reports);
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
    await checks.beforeConfirm?.(page, email);
    await page.getByRole("button", { name: "Sign in to desktop" }).click();
    await page.getByRole("heading", { name: "Return to Vorpin" }).waitFor({ timeout: 30_000 });
    await checks.returned?.(page);
    return email;
  } finally {
    await context.close();
  }
}

// The whole sign-in of the shell's main window as a new person; resolves with the
// sign-in uid once the client has left the sign-in page.
export async function signInShell(stack: { app: Pages; recorder: Recorder; browser: Browser; standIn: Pick<StandIn, "controlOrigin"> }): Promise<string> {
  await openShellSignIn(stack.app);
  await approveInBrowser(stack, await pressContinue(stack));
  return stack.app.waitIn<string>(
    "main",
    `return location.pathname !== "/signin" && localStorage.getItem("vorpin.session")`,
    "the shell's client to finish the sign-in",
  );
}

// Page-side: the tab account's identity token, as the client's auth keeps it.
export const PAGE_TOKEN = `
  const token = await new Promise((resolve, reject) => {
    const open = indexedDB.open("firebaseLocalStorageDb");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const all = open.result.transaction("firebaseLocalStorage").objectStore("firebaseLocalStorage").getAll();
      all.onerror = () => reject(all.error);
      all.onsuccess = () => {
        const uid = localStorage.getItem("vorpin.session");
        resolve(all.result.find((row) => row.value?.uid === uid)?.value?.stsTokenManager?.accessToken ?? null);
      };
    };
  });
  if (!token) throw new Error("no identity token in the page");`;

// A call to the service as the person signed in to the main window, from its page.
export function asPerson<T>(app: Pages, apiOrigin: string, method: string, path: string, body?: unknown): Promise<{ status: number; body: T }> {
  return app.evalIn(
    "main",
    `${PAGE_TOKEN}
     const headers = { Authorization: "Bearer " + token };
     const body = ${JSON.stringify(body === undefined ? null : JSON.stringify(body))};
     if (body !== null) headers["Content-Type"] = "application/json";
     const answer = await fetch(${JSON.stringify(apiOrigin)} + "/api/v1" + ${JSON.stringify(path)}, { method: ${JSON.stringify(method)}, headers, body });
     return { status: answer.status, body: await answer.json().catch(() => null) };`,
  );
}
