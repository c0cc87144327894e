// Drives the push service worker of a served client: registers it from a page,
// delivers pushes through the DevTools protocol and reads back what it did.
import type { Browser, BrowserContext, CDPSession, Page, Worker } from "playwright-core";
import { blockAppScripts, until } from "./browser";

export interface ShownNotification {
  title: string;
  body: string;
  tag: string;
  data: Record<string, unknown> | null;
  actions: { action: string; title: string }[];
  renotify: boolean;
  requireInteraction: boolean;
  vibrate: number[];
}

export interface WindowSeen {
  url: string;
  focused: boolean;
  visibilityState: string;
}

// What the worker's global offers; the tests compile against the page's types.
interface Scope {
  registration: ServiceWorkerRegistration;
  clients: { matchAll(options: object): Promise<WindowSeen[]> };
  caches: CacheStorage;
  ExtendableEvent: { prototype: { waitUntil(this: Event, p: Promise<unknown>): void } };
  addEventListener(type: "push", listener: (event: Event) => void): void;
  __pushes?: { received: number; settled: number };
}

export interface PushWorker {
  context: BrowserContext;
  page: Page;
  origin: string;
  // Resolves once the worker has finished handling every payload delivered.
  deliver(...payloads: (object | string)[]): Promise<void>;
  notifications(): Promise<ShownNotification[]>;
  windows(): Promise<WindowSeen[]>;
  stopRecords(): Promise<Record<string, number>>;
  putStopRecord(attemptId: string, until: number): Promise<void>;
  close(): Promise<void>;
}

// Counts push events and the settling of everything they asked to wait for.
// Reading notifications only after that matters: Chromium may drop a
// notification whose display is still in flight when they are listed.
function countPushes(): void {
  const scope = self as unknown as Scope;
  if (scope.__pushes) return;
  const counts = { received: 0, settled: 0 };
  const waits = new WeakMap<Event, Promise<unknown>[]>();
  const original = scope.ExtendableEvent.prototype.waitUntil;
  scope.ExtendableEvent.prototype.waitUntil = function (p) {
    if (this.type === "push") {
      const list = waits.get(this) ?? [];
      list.push(Promise.resolve(p));
      waits.set(this, list);
    }
    return original.call(this, p);
  };
  // Added after the worker's own listener, so its waits are already recorded.
  scope.addEventListener("push", (event) => {
    counts.received++;
    void Promise.allSettled(waits.get(event) ?? []).then(() => counts.settled++);
  });
  scope.__pushes = counts;
}

export async function openPushWorker(browser: Browser, origin: string, path = "/p/x/home"): Promise<PushWorker> {
  const context = await browser.newContext();
  await context.grantPermissions(["notifications"], { origin });
  const page = await context.newPage();
  await blockAppScripts(page);
  await page.goto(origin + path);

  const cdp: CDPSession = await context.newCDPSession(page);
  const registrations = new Map<string, string>();
  cdp.on("ServiceWorker.workerRegistrationUpdated", ({ registrations: list }) => {
    for (const r of list) if (!r.isDeleted) registrations.set(r.scopeURL, r.registrationId);
  });
  await cdp.send("ServiceWorker.enable");
  await page.evaluate(async () => {
    await navigator.serviceWorker.register("/sw.js");
    await navigator.serviceWorker.ready;
  });
  const registrationId = await until("the worker's registration", async () => registrations.get(origin + "/"));
  const worker: Worker = await until("the worker", async () =>
    context.serviceWorkers().find((w) => w.url() === origin + "/sw.js"),
  );
  await worker.evaluate(countPushes);

  const counts = () =>
    worker.evaluate(() => {
      const c = (self as unknown as Scope).__pushes;
      if (!c) throw new Error("the worker restarted");
      return { ...c };
    });

  return {
    context,
    page,
    origin,
    async deliver(...payloads) {
      const before = await counts();
      for (const p of payloads) {
        const data = typeof p === "string" ? p : JSON.stringify(p);
        await cdp.send("ServiceWorker.deliverPushMessage", { origin, registrationId, data });
      }
      const want = before.received + payloads.length;
      await until(`${payloads.length} push(es) handled`, async () => {
        const now = await counts();
        return now.received >= want && now.settled >= want;
      });
    },
    notifications: () =>
      worker.evaluate(async () => {
        const shown = await (self as unknown as Scope).registration.getNotifications();
        return shown.map((n) => {
          const x = n as Notification & Partial<ShownNotification>;
          return {
            title: x.title,
            body: x.body,
            tag: x.tag,
            data: (x.data ?? null) as Record<string, unknown> | null,
            actions: (x.actions ?? []).map((a) => ({ action: a.action, title: a.title })),
            renotify: x.renotify ?? false,
            requireInteraction: x.requireInteraction ?? false,
            vibrate: [...(x.vibrate ?? [])],
          };
        });
      }),
    windows: () =>
      worker.evaluate(async () => {
        const list = await (self as unknown as Scope).clients.matchAll({ type: "window", includeUncontrolled: true });
        return list.map((c) => ({ url: c.url, focused: c.focused, visibilityState: c.visibilityState }));
      }),
    stopRecords: () =>
      worker.evaluate(async () => {
        const cache = await (self as unknown as Scope).caches.open("vorpin-call-stops");
        const out: Record<string, number> = {};
        for (const request of await cache.keys()) {
          const response = await cache.match(request);
          out[new URL(request.url).pathname] = Number(await response!.text());
        }
        return out;
      }),
    putStopRecord: (attemptId, untilMs) =>
      worker.evaluate(
        async ({ attemptId, untilMs }) => {
          const cache = await (self as unknown as Scope).caches.open("vorpin-call-stops");
          await cache.put(new URL("/.call-stops/" + attemptId, location.origin).href, new Response(String(untilMs)));
        },
        { attemptId, untilMs },
      ),
    close: () => context.close(),
  };
}
