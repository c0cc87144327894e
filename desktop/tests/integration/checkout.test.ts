// The checkout window of the shipped shell against provider pages served over TLS on
// the provider's real checkout host, checked against the run's test CA. Needs the
// namespace of `scripts/netns.sh --host <checkout host>` (test-all.sh sets it up).
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import type { IncomingMessage, ServerResponse } from "node:http";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { until as waitUntil } from "../../../test-support/until";
import { sleep, type Driver } from "./driver";
import { useDesktop } from "./fixture";

const root = new URL("../../..", import.meta.url).pathname;
const build = process.env.VORPIN_BUILD ?? join(root, "build");

function setting(name: string): string {
  const cache = readFileSync(join(build, "desktop/CMakeCache.txt"), "utf8");
  const m = new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(cache);
  if (!m) throw new Error(`the build records no ${name}`);
  return m[1]!.trim();
}

const CHECKOUT_HOST = setting("VORPIN_CHECKOUT_HOST");
const WEB_APP_HOST = new URL(setting("VORPIN_WEB_ORIGIN")).hostname;
const PROVIDER = `https://${CHECKOUT_HOST}`;
const PROJECT = "ab12cd34";
const RETURN = `https://${WEB_APP_HOST}/p/${PROJECT}/settings?x=1&credits=done`;
const TITLE = "Vorpin secure checkout \u00b7 Paystack";

interface TlsListener {
  close(): Promise<void>;
}
interface WindowRow {
  label: string;
  title: string;
  width: number;
  height: number;
  uri: string;
}
type Report = Record<string, unknown> & { path: string };

// What the provider's pages tell the test, in the order they said it.
const reports: Report[] = [];

const script = (body: string) => `<!doctype html><meta charset="utf-8"><title>Pay</title>
<body><h1>Test checkout</h1><script>
const q = new URLSearchParams(location.search);
const report = (m) => fetch("/report", { method: "POST", body: JSON.stringify({ path: location.pathname + location.search, ...m }) });
${body}
</script>`;

const pages: Record<string, string> = {
  // Loads, then goes where `to` says, as the provider does after a payment.
  "/pay/go": script(`report({ loaded: true }); if (q.get("to")) setTimeout(() => (location.href = q.get("to")), 300);`),
  // Opens `n` pop-ups of `to` at once.
  "/pay/popups": script(`
    const opened = [];
    for (let i = 0; i < Number(q.get("n") || 1); i++) opened.push(window.open(q.get("to"), "_blank", "width=600,height=700") !== null);
    report({ opened });`),
  "/bank": script(`report({ loaded: true, opener: window.opener !== null }); if (q.get("then")) setTimeout(() => (location.href = q.get("then")), 300);`),
  // Calls the shell as a page of the private origin would, with a request that needs no preflight.
  "/pay/ipc": script(`
    (async () => {
      const out = {};
      for (const cmd of ["capture_sources", "open_checkout", "plugin:event|listen"]) {
        try {
          const r = await fetch("vorpin-ipc://localhost/" + encodeURIComponent(cmd), { method: "POST", body: "{}" });
          out[cmd] = { status: r.status, text: await r.text() };
        } catch (e) {
          out[cmd] = { thrown: String(e) };
        }
      }
      report({ ipc: out });
    })();`),
  // Asks for what a page may ask for.
  "/pay/ask": script(`
    (async () => {
      const notification = await Notification.requestPermission();
      const location = await new Promise((r) => navigator.geolocation.getCurrentPosition(() => r("granted"), (e) => r(e.code), { timeout: 5000 }));
      const media = await navigator.mediaDevices.getUserMedia({ video: true }).then(() => "granted", (e) => e.name);
      report({ notification, location, media });
    })();`),
};

function serve(req: IncomingMessage, res: ServerResponse) {
  const url = new URL(req.url ?? "/", PROVIDER);
  if (req.method === "POST" && url.pathname === "/report") {
    let body = "";
    req.on("data", (d: Buffer) => (body += d));
    req.on("end", () => {
      reports.push(JSON.parse(body) as Report);
      res.writeHead(204).end();
    });
    return;
  }
  const page = pages[url.pathname];
  res.writeHead(page ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" }).end(page ?? "");
}

const desktop = useDesktop({ windowManager: true });
let provider: TlsListener;
// Anything that reached the web app's host (its return page must never be loaded).
let webAppHits = 0;
let webApp: Server | undefined;

beforeAll(async () => {
  const hosts = new Map((process.env.VORPIN_TLS_HOSTS ?? "").split(" ").filter(Boolean).map((e) => e.split("=") as [string, string]));
  if (!hosts.has(CHECKOUT_HOST))
    throw new Error(`run this file inside scripts/netns.sh --host ${CHECKOUT_HOST} (scripts/test-all.sh does)`);
  const built = join(root, "devservice/dist/index.js");
  const entry = existsSync(built) ? built : join(root, "devservice/src/index.ts");
  const service = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as {
    tlsHostsFromEnv(): unknown;
    listenTls(hosts: unknown, host: string, handler: typeof serve): Promise<TlsListener>;
  };
  provider = await service.listenTls(service.tlsHostsFromEnv(), CHECKOUT_HOST, serve);
  desktop.defer(() => provider.close());
  const webAppAddress = hosts.get(WEB_APP_HOST) ?? (/^[\d.]+$/.test(WEB_APP_HOST) ? WEB_APP_HOST : undefined);
  if (webAppAddress) {
    webApp = createServer((socket) => {
      webAppHits++;
      socket.destroy();
    });
    await new Promise<void>((r) => webApp!.listen(443, webAppAddress, r));
    desktop.defer(() => webApp?.close());
  }
});

afterEach(() => {
  reports.length = 0;
});

async function started(): Promise<Driver> {
  const { driver } = await desktop.startApp({ bus: false });
  await driver.call("main", "listen", { name: "desktop-checkout-closed" });
  return driver;
}

let next = 0;
const newId = () => `0f8fad5b-d9cb-469f-a165-${String(70867728950 + next++).padStart(12, "0")}`;

const open = (driver: Driver, args: Record<string, string>, from = "main") =>
  driver.invoke(from, "open_checkout", { id: newId(), project: PROJECT, kind: "credits", url: `${PROVIDER}/pay/go`, ...args });

const windows = (driver: Driver) => driver.invoke<WindowRow[]>("main", "test_windows");
const checkoutWindows = async (driver: Driver) => (await windows(driver)).filter((w) => w.label.startsWith("checkout-"));
const results = (driver: Driver) => driver.events.filter((e) => e.event === "desktop-checkout-closed");

const reported = (what: (r: Report) => boolean, label: string): Promise<Report> =>
  waitUntil(`a report of ${label}`, async () => reports.find(what) ?? fail(`got ${JSON.stringify(reports)}`), 20_000);

// The value `get` gives once `ok` holds; the last one is named if the wait runs out.
async function until<T>(get: () => Promise<T>, ok: (v: T) => boolean, what: string): Promise<T> {
  const got = await waitUntil(what, async () => {
    const v = await get();
    return ok(v) ? { v } : fail(JSON.stringify(v));
  }, 15_000);
  return got.v;
}

function fail(why: string): never {
  throw new Error(why);
}

describe("checkout window", () => {
  it("reports the return once, closes the window and never loads the return page", async () => {
    const driver = await started();
    const id = "0F8FAD5B-D9CB-469F-A165-70867728950E";  // given back as sent
    const hitsBefore = webAppHits;
    expect(await open(driver, { id, url: `${PROVIDER}/pay/go?to=${encodeURIComponent(RETURN)}` })).toBeNull();
    const [win] = await until(() => checkoutWindows(driver), (w) => w.length === 1 && w[0]!.width > 0, "the checkout window");
    expect(win).toMatchObject({ label: `checkout-${id}`, title: TITLE, width: 520, height: 760 });
    await reported((r) => r.path.startsWith("/pay/go"), "the provider page");
    await driver.waitFor(() => results(driver).length > 0, "the result");
    // A second result (the closing reported after the return) or a load of the return page would follow soon.
    await sleep(1500);
    expect(results(driver)).toEqual([{ event: "desktop-checkout-closed", payload: { id, returned: true }, label: "main" }]);
    expect(await checkoutWindows(driver)).toEqual([]);
    expect(webAppHits).toBe(hitsBefore);
  });

  it("reports a closed window once and closes its pop-ups; closing a pop-up alone says nothing", async () => {
    const driver = await started();
    const bank = `${PROVIDER}/bank`;
    expect(await open(driver, { url: `${PROVIDER}/pay/popups?n=2&to=${encodeURIComponent(bank)}` })).toBeNull();
    // The size the page asked for is applied once the pop-up is ready to be shown.
    const all = await until(
      () => checkoutWindows(driver),
      (w) => w.length === 3 && w.filter((p) => p.width === 600 && p.height === 700).length === 2,
      "the window and two pop-ups of the size asked for",
    );
    const [main, ...popups] = [...all].sort((a, b) => a.label.length - b.label.length);
    for (const p of popups) {
      expect(p.label).toMatch(new RegExp(`^${main!.label}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$`));
      expect(p).toMatchObject({ title: TITLE, width: 600, height: 700 });
    }
    expect((await reported((r) => r.path === "/bank", "a pop-up page")).opener).toBe(true);

    expect(await driver.invoke("main", "test_close_window", { label: popups[0]!.label })).toBe(true);
    await until(() => checkoutWindows(driver), (w) => w.length === 2, "one pop-up less");
    // The pop-up is gone: a result for it would have been sent as it went.
    await sleep(500);
    expect(results(driver)).toEqual([]);

    expect(await driver.invoke("main", "test_close_window", { label: main!.label })).toBe(true);
    await until(() => checkoutWindows(driver), (w) => w.length === 0, "every checkout window to close");
    // All are gone: a second result (one per window) would have been sent as they went.
    await sleep(1000);
    expect(results(driver).map((e) => e.payload)).toEqual([{ id: main!.label.slice("checkout-".length), returned: false }]);
  });

  it("ends as returned from a pop-up, and opens pop-ups only to secure pages, three at a time", async () => {
    const driver = await started();
    const flood = `${PROVIDER}/pay/popups?n=5&to=${encodeURIComponent(`${PROVIDER}/bank`)}`;
    expect(await open(driver, { url: flood })).toBeNull();
    expect((await reported((r) => r.path.startsWith("/pay/popups"), "the pop-ups")).opened).toEqual([true, true, true, false, false]);
    await until(() => checkoutWindows(driver), (w) => w.length === 4, "the window and three pop-ups");
    const [first] = await checkoutWindows(driver);
    expect(await driver.invoke("main", "test_close_window", { label: first!.label.slice(0, "checkout-".length + 36) })).toBe(true);
    await until(() => checkoutWindows(driver), (w) => w.length === 0, "the flood to close");

    reports.length = 0;
    expect(await open(driver, { url: `${PROVIDER}/pay/popups?to=${encodeURIComponent("http://" + CHECKOUT_HOST + "/bank")}` })).toBeNull();
    expect((await reported((r) => r.path.startsWith("/pay/popups"), "the refused pop-up")).opened).toEqual([false]);
    const id = newId();
    const then = encodeURIComponent(RETURN);
    const bank = encodeURIComponent(`${PROVIDER}/bank?then=${then}`);
    expect(await open(driver, { id, url: `${PROVIDER}/pay/popups?to=${bank}` })).toBeNull();
    await driver.waitFor(() => results(driver).some((e) => (e.payload as { id: string }).id === id), "the return from the pop-up");
    await until(
      async () => (await checkoutWindows(driver)).filter((w) => w.label.startsWith(`checkout-${id}`)),
      (w) => w.length === 0,
      "the returned checkout's windows to close",
    );
    expect(results(driver).filter((e) => (e.payload as { id: string }).id === id).map((e) => e.payload)).toEqual([{ id, returned: true }]);
  });

  it("refuses its pages every permission and every call into the shell", async () => {
    const driver = await started();
    expect(await open(driver, { url: `${PROVIDER}/pay/ipc` })).toBeNull();
    const ipc = (await reported((r) => "ipc" in r, "the calls")).ipc as Record<string, { status: number; text: string }>;
    for (const cmd of ["capture_sources", "open_checkout", "plugin:event|listen"])
      expect(ipc[cmd]).toEqual({ status: 403, text: `Command ${cmd} not allowed by ACL` });

    expect(await open(driver, { url: `${PROVIDER}/pay/ask` })).toBeNull();
    expect(await reported((r) => "notification" in r, "the permission answers")).toMatchObject({
      notification: "denied",
      location: 1,  // PERMISSION_DENIED
      media: "NotAllowedError",
    });
  });

  it("checks the caller and the first page before any window opens", async () => {
    const driver = await started();
    await driver.invoke("main", "test_open_window", { label: "call-a-b" });
    await driver.page("call-a-b");
    await expect(open(driver, {}, "call-a-b")).rejects.toBe("Invalid checkout");
    await expect(open(driver, { kind: "Credits" })).rejects.toBe("Invalid checkout");
    await expect(open(driver, { url: "not a link" })).rejects.toBe("Invalid checkout link");
    await expect(open(driver, { url: `https://${CHECKOUT_HOST}:8443/pay/go` })).rejects.toBe("Unrecognised checkout provider");
    await expect(open(driver, { url: `http://${CHECKOUT_HOST}/pay/go` })).rejects.toBe("Unrecognised checkout provider");
    expect(await checkoutWindows(driver)).toEqual([]);

    const id = newId();
    expect(await open(driver, { id })).toBeNull();
    // The same id again finds its window open; a braced id makes no window label.
    await expect(open(driver, { id })).rejects.toBe("Could not open secure checkout");
    await expect(open(driver, { id: `{${newId()}}` })).rejects.toBe("Could not open secure checkout");
    // Another spelling is another id, used as sent.
    expect(await open(driver, { id: id.toUpperCase() })).toBeNull();
    await until(() => checkoutWindows(driver), (w) => w.length === 2, "the second checkout window");
    expect((await checkoutWindows(driver)).map((w) => w.label).sort()).toEqual([`checkout-${id.toUpperCase()}`, `checkout-${id}`].sort());
  });
});
