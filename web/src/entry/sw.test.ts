// @vitest-environment node
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const source = readFileSync(new URL("../../public/sw.js", import.meta.url), "utf8");

const ORIGIN = "https://app.example.test";
const ATTEMPT = "0f8fad5b-d9cb-469f-a165-70867728950e";
const OTHER_ATTEMPT = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const NOW = Date.UTC(2026, 0, 5, 12, 0, 0);

interface Shown {
  title: string;
  tag: string;
  options: Record<string, unknown>;
  data: Record<string, unknown>;
  closed: boolean;
  close(): void;
}

interface FakeWindow {
  visibilityState: "visible" | "hidden";
  focused: boolean;
  navigated: string[];
  focus(): Promise<FakeWindow>;
  navigate(url: string): Promise<FakeWindow>;
}

function fakeWindow(visibilityState: "visible" | "hidden", focused: boolean): FakeWindow {
  const w: FakeWindow = {
    visibilityState,
    focused,
    navigated: [],
    focus: async () => {
      w.focused = true;
      return w;
    },
    navigate: async (url) => {
      w.navigated.push(url);
      return w;
    },
  };
  return w;
}

// Cache Storage keeping bodies as text, keyed by absolute address.
function fakeCaches() {
  const stores = new Map<string, Map<string, string>>();
  const address = (request: string | Request) => (typeof request === "string" ? request : request.url);
  let failures = 0;
  return {
    stores,
    failOnce: () => void failures++,
    async open(name: string) {
      if (failures > 0) {
        failures--;
        throw new Error("storage unavailable");
      }
      let store = stores.get(name);
      if (!store) stores.set(name, (store = new Map()));
      const entries = store;
      return {
        async match(request: string | Request) {
          const body = entries.get(address(request));
          return body === undefined ? undefined : new Response(body);
        },
        async put(request: string | Request, response: Response) {
          entries.set(address(request), await response.text());
        },
        async keys() {
          return [...entries.keys()].map((url) => new Request(url));
        },
        async delete(request: string | Request) {
          return entries.delete(address(request));
        },
      };
    },
  };
}

function startWorker(windows: FakeWindow[] = []) {
  const listeners = new Map<string, (event: Record<string, unknown>) => void>();
  const notifications: Shown[] = [];
  const opened: string[] = [];
  const caches = fakeCaches();
  const scope = {
    location: { origin: ORIGIN },
    addEventListener: (type: string, listener: (event: Record<string, unknown>) => void) => listeners.set(type, listener),
    skipWaiting: async () => {},
    caches,
    clients: {
      claim: async () => {},
      matchAll: async () => windows,
      openWindow: async (url: string) => {
        opened.push(url);
        return null;
      },
    },
    registration: {
      async showNotification(title: string, options: Record<string, unknown> = {}) {
        const n: Shown = {
          title,
          tag: typeof options.tag === "string" ? options.tag : "",
          options,
          data: options.data as Record<string, unknown>,
          closed: false,
          close: () => {
            n.closed = true;
          },
        };
        notifications.push(n);
      },
      async getNotifications(filter: { tag?: string } = {}) {
        return notifications.filter((n) => !n.closed && (filter.tag === undefined || n.tag === filter.tag));
      },
    },
  };
  new Function("self", source)(scope);

  // Returns once everything the event handed to waitUntil has settled.
  const dispatch = (type: string, event: Record<string, unknown>) => {
    const pending: Promise<unknown>[] = [];
    listeners.get(type)!({ ...event, waitUntil: (p: Promise<unknown>) => pending.push(p) });
    return Promise.all(pending);
  };
  const pushText = (text: string | null) => dispatch("push", { data: text === null ? null : { json: () => JSON.parse(text) } });
  const push = (payload: object) => pushText(JSON.stringify(payload));

  return {
    push,
    pushText,
    click: (n: Shown) => dispatch("notificationclick", { notification: n }),
    open: () => notifications.filter((n) => !n.closed),
    all: notifications,
    opened,
    failCacheOnce: () => caches.failOnce(),
    stops: () => caches.stores.get("vorpin-call-stops") ?? new Map<string, string>(),
  };
}

const seconds = (ms: number) => ms / 1000;
const ring = (attempt = ATTEMPT, expiresInMs = 60_000) => ({
  attempt_id: attempt,
  expires_at: seconds(Date.now() + expiresInMs),
  title: "Ada is calling",
  body: "Design review",
  url: "/w/acme/call",
  tag: "call-" + attempt,
});
const stop = (attempt = ATTEMPT, expiresInMs = 60_000) => ({ attempt_id: attempt, expires_at: seconds(Date.now() + expiresInMs), stop: true });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("call pushes", () => {
  it("shows a ring as a ringing alert tagged with its attempt", async () => {
    const worker = startWorker();
    const payload = ring();
    await worker.push(payload);

    expect(worker.open()).toHaveLength(1);
    const [n] = worker.open();
    expect(n.title).toBe("Ada is calling");
    expect(n.tag).toBe(`call-attempt-${ATTEMPT}`);
    expect(n.options).toMatchObject({
      body: "Design review",
      renotify: true,
      vibrate: [500, 250, 500, 250, 500, 250, 500],
      actions: [{ action: "join", title: "Answer" }],
      requireInteraction: false,
    });
    expect(n.data).toEqual({ url: "/w/acme/call", account: undefined, attemptId: ATTEMPT, expiresAt: payload.expires_at * 1000 });
  });

  it("keeps a stopped attempt from ringing, but not another attempt", async () => {
    const worker = startWorker();
    await worker.push(stop());
    await worker.push(ring());
    await worker.push(ring(OTHER_ATTEMPT));

    expect(worker.open().map((n) => n.tag)).toEqual([`call-attempt-${OTHER_ATTEMPT}`]);
  });

  it("handles a ring and its stop that arrive together in order", async () => {
    const worker = startWorker();
    await Promise.all([worker.push(ring()), worker.push(stop())]);

    expect(worker.all).toHaveLength(1);
    expect(worker.open()).toHaveLength(0);
  });

  it("still handles the next call push after one failed", async () => {
    const worker = startWorker();
    worker.failCacheOnce();
    const results = await Promise.allSettled([worker.push(stop()), worker.push(ring(OTHER_ATTEMPT))]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "fulfilled"]);
    expect(worker.open()).toHaveLength(1);
  });

  it("never shows an expired ring or one already on screen", async () => {
    const worker = startWorker();
    await worker.push(ring(ATTEMPT, -1));
    expect(worker.all).toHaveLength(0);

    await worker.push(ring(OTHER_ATTEMPT));
    await worker.push(ring(OTHER_ATTEMPT));
    expect(worker.all).toHaveLength(1);
  });

  it.each([
    ["a 35-character id", { attempt_id: ATTEMPT.slice(1) }],
    ["an id with other characters", { attempt_id: ATTEMPT.replace("a", "g") }],
    ["an expiry that is not a number", { expires_at: "soon" }],
    ["no expiry", { expires_at: undefined }],
  ])("ignores a call push with %s", async (_case, change) => {
    const worker = startWorker();
    await worker.push({ ...ring(), ...change });
    await worker.push({ ...stop(), ...change });
    expect(worker.all).toHaveLength(0);
    expect(worker.stops().size).toBe(0);
  });

  it("closes the ring on its stop and records the stop for at most one ring window", async () => {
    const worker = startWorker();
    await worker.push(ring(ATTEMPT, 120_000));
    await worker.push(stop(ATTEMPT, 120_000));
    await worker.push(stop(OTHER_ATTEMPT, 20_000));

    expect(worker.open()).toHaveLength(0);
    expect(Object.fromEntries(worker.stops())).toEqual({
      [`${ORIGIN}/.call-stops/${ATTEMPT}`]: String(NOW + 45_000),
      [`${ORIGIN}/.call-stops/${OTHER_ATTEMPT}`]: String(NOW + 20_000),
    });
  });

  it("records nothing for a stop of an expired attempt, yet closes its ring", async () => {
    const worker = startWorker();
    await worker.push(ring(ATTEMPT, 10_000));
    vi.setSystemTime(NOW + 11_000);
    await worker.push(stop(ATTEMPT, -1_000));

    expect(worker.open()).toHaveLength(0);
    expect(worker.stops().size).toBe(0);
  });

  it("prunes the records whose time has passed when it stores a stop", async () => {
    const worker = startWorker();
    await worker.push(stop(ATTEMPT, 10_000));
    await worker.push(stop(OTHER_ATTEMPT, 60_000));
    vi.setSystemTime(NOW + 30_000);
    const third = "a5c3f0e2-1b2c-4d5e-8f90-123456789abc";
    await worker.push(stop(third, 60_000));

    expect([...worker.stops().keys()].sort()).toEqual(
      [`${ORIGIN}/.call-stops/${OTHER_ATTEMPT}`, `${ORIGIN}/.call-stops/${third}`].sort(),
    );
  });

  it("lets an attempt ring again once its record's time has passed", async () => {
    const worker = startWorker();
    await worker.push(stop(ATTEMPT, 120_000));
    vi.setSystemTime(NOW + 46_000);
    await worker.push(ring(ATTEMPT, 60_000));
    expect(worker.open()).toHaveLength(1);
  });
});

describe("alerts", () => {
  const message = { title: "Grace", body: "Lunch?", url: "/w/acme/chat/1", tag: "msg-1", account: "b8f2c1d4-0a1b-4c2d-9e3f-4a5b6c7d8e9f" };

  it.each([
    ["a message", message, [fakeWindow("visible", true)], false],
    ["a message beside a visible window without focus", message, [fakeWindow("visible", false)], true],
    ["a message beside a focused hidden window", message, [fakeWindow("hidden", true)], true],
    ["a ringing alert", { ...message, tag: "call-42" }, [fakeWindow("visible", true)], true],
    ["a test alert", { ...message, tag: "test" }, [fakeWindow("visible", true)], true],
  ])("shows %s only when no window of the app is in front (or it must always show)", async (_case, payload, windows, shows) => {
    const worker = startWorker(windows);
    await worker.push(payload);
    expect(worker.all).toHaveLength(shows ? 1 : 0);
  });

  it("passes the payload on as the notification", async () => {
    const worker = startWorker();
    await worker.push(message);
    const [n] = worker.all;
    expect(n.title).toBe("Grace");
    expect(n.tag).toBe("msg-1");
    expect(n.options.renotify).toBeUndefined();
    expect(n.data).toEqual({ url: "/w/acme/chat/1", account: message.account, attemptId: undefined, expiresAt: undefined });
  });

  it("keeps a ringing alert without an attempt until acted on", async () => {
    const worker = startWorker();
    await worker.push({ title: "Call", tag: "call-room-7" });
    expect(worker.all[0].options.requireInteraction).toBe(true);
  });

  it.each([
    ["unreadable data", "{not json"],
    ["no data", null],
    ["a JSON value that is not an object", "[1,2]"],
  ])("shows the default alert for %s", async (_case, text) => {
    const worker = startWorker();
    await worker.pushText(text);
    expect(worker.all).toHaveLength(1);
    expect(worker.all[0].title).toBe("Vorpin");
    expect(worker.all[0].options.body).toBe("");
    expect(worker.all[0].data.url).toBe("/");
  });

  it("shows nothing past the alert's expiry", async () => {
    const worker = startWorker();
    await worker.push({ ...message, expires_at: seconds(NOW - 1) });
    expect(worker.all).toHaveLength(0);
  });

  it("closes the ring of a call that was missed", async () => {
    const worker = startWorker();
    await worker.push({ title: "Call", tag: "call-room-7" });
    await worker.push({ title: "Call", tag: "call-room-8" });
    await worker.push({ title: "Missed call", tag: "missed-room-7" });
    expect(worker.open().map((n) => n.tag)).toEqual(["call-room-8", "missed-room-7"]);
  });
});

describe("notification clicks", () => {
  const ACCOUNT = "b8f2c1d4-0a1b-4c2d-9e3f-4a5b6c7d8e9f";

  it.each([
    ["an in-app address", { url: "/w/acme/chat/1?x=1" }, `${ORIGIN}/w/acme/chat/1?x=1`],
    ["no address", {}, `${ORIGIN}/`],
    ["an address on another site", { url: "https://elsewhere.example/phish" }, `${ORIGIN}/`],
    ["a protocol-relative address", { url: "//elsewhere.example/x" }, `${ORIGIN}/`],
    ["an unparsable address", { url: "https://[broken" }, `${ORIGIN}/`],
    ["an account id", { url: "/w/acme", account: ACCOUNT }, `${ORIGIN}/w/acme?account=${ACCOUNT}`],
    ["an upper-case account id", { url: "/w/acme", account: ACCOUNT.toUpperCase() }, `${ORIGIN}/w/acme`],
    ["a short account id", { url: "/w/acme", account: ACCOUNT.slice(1) }, `${ORIGIN}/w/acme`],
  ])("opens the app for %s", async (_case, payload, expected) => {
    const worker = startWorker();
    await worker.push({ title: "Hi", tag: "msg", ...payload });
    const [n] = worker.all;
    await worker.click(n);
    expect(n.closed).toBe(true);
    expect(worker.opened).toEqual([expected]);
  });

  it("focuses and navigates the first open window instead of opening one", async () => {
    const first = fakeWindow("hidden", false);
    const second = fakeWindow("hidden", false);
    const worker = startWorker([first, second]);
    await worker.push({ title: "Hi", url: "/w/acme/tasks" });
    await worker.click(worker.all[0]);
    expect(first.focused).toBe(true);
    expect(first.navigated).toEqual([`${ORIGIN}/w/acme/tasks`]);
    expect(second.navigated).toEqual([]);
    expect(worker.opened).toEqual([]);
  });

  it("does nothing for an expired alert or a call stopped since it rang", async () => {
    const worker = startWorker();
    await worker.push({ ...ring(), expires_at: seconds(NOW + 5_000) });
    await worker.push(ring(OTHER_ATTEMPT));
    const [expiring, stopped] = worker.all;
    await worker.push(stop(OTHER_ATTEMPT));

    vi.setSystemTime(NOW + 6_000);
    await worker.click(expiring);
    await worker.click(stopped);
    expect(worker.opened).toEqual([]);
  });
});
