// The browser side of alerts: the push worker, the notification grant and the
// service's push endpoints, with fakes at the browser's own interfaces.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeShell, installFakeShell, jsonResponse } from "./fakeShell.js";
import {
  alertsEnabled,
  alertsSupported,
  disableAlerts,
  enableAlerts,
  needsHomeScreenForAlerts,
  pushServerKey,
  renewPushSubscription,
} from "./push.js";

// A key whose URL-safe base64 uses both "-" and "_", and needs padding back.
const KEY_BYTES = [251, 255, 191, 62, 63, 0, 1];
const KEY = Buffer.from(KEY_BYTES).toString("base64url");

class FakeSubscription {
  unsubscribe = vi.fn(async () => true);
  constructor(readonly endpoint: string) {}
  toJSON() {
    return { endpoint: this.endpoint, expirationTime: null, keys: { p256dh: "p-" + this.endpoint, auth: "a" } };
  }
}

interface Posted {
  path: string;
  body: unknown;
}

let shell: FakeShell;
let posted: Posted[];
let config: unknown;
let failPosts: boolean;
let subscription: FakeSubscription | null;
let registered: boolean;
let grant: { permission: NotificationPermission; answer: NotificationPermission };
const order: string[] = [];

const pushManager = {
  getSubscription: vi.fn(async () => subscription),
  subscribe: vi.fn(async (_options: PushSubscriptionOptionsInit) => {
    order.push("subscribe");
    subscription = new FakeSubscription("https://push.test/new");
    return subscription;
  }),
};
const registration = { pushManager, update: vi.fn(async () => {}) };
const worker = {
  register: vi.fn(async (_url: string) => {
    order.push("register");
    registered = true;
    return registration;
  }),
  getRegistration: vi.fn(async () => (registered ? registration : undefined)),
  get ready() {
    order.push("ready");
    return Promise.resolve(registration);
  },
};
const requestPermission = vi.fn(async () => {
  order.push("permission");
  grant.permission = grant.answer;
  return grant.answer;
});

beforeEach(() => {
  posted = [];
  config = { key: KEY };
  failPosts = false;
  subscription = null;
  registered = false;
  grant = { permission: "default", answer: "granted" };
  order.length = 0;
  for (const f of [pushManager.getSubscription, pushManager.subscribe, registration.update, worker.register, worker.getRegistration, requestPermission]) {
    f.mockClear();
  }
  shell = installFakeShell();
  shell.http = (url, init) => {
    // Only the part after the API base matters here.
    const path = new URL(url).pathname.replace(/^.*(?=\/push\/)/, "");
    if (path === "/push/config") return jsonResponse(config);
    posted.push({ path, body: typeof init.body === "string" ? JSON.parse(init.body) : init.body });
    return failPosts ? jsonResponse({ error: "internal", message: "x" }, 500) : new Response(null, { status: 204 });
  };
  Object.defineProperty(navigator, "serviceWorker", { value: worker, configurable: true });
  vi.stubGlobal("PushManager", class {});
  vi.stubGlobal("Notification", {
    get permission() {
      return grant.permission;
    },
    requestPermission,
  });
});
afterEach(() => {
  delete (navigator as { serviceWorker?: unknown }).serviceWorker;
});

const paths = () => posted.map((p) => p.path);

describe("enableAlerts in a browser", () => {
  it("registers the worker, asks for the grant, subscribes with the decoded key and tells the service", async () => {
    expect(await enableAlerts()).toBe("on");
    expect(worker.register).toHaveBeenCalledWith("/sw.js");
    expect(order).toEqual(["register", "ready", "permission", "subscribe"]);
    const options = pushManager.subscribe.mock.calls[0]![0];
    expect(options.userVisibleOnly).toBe(true);
    expect([...(options.applicationServerKey as Uint8Array)]).toEqual(KEY_BYTES);
    expect(posted).toEqual([{ path: "/push/subscribe", body: new FakeSubscription("https://push.test/new").toJSON() }]);
  });

  it("reuses a subscription the browser already holds, without asking again when granted", async () => {
    grant.permission = "granted";
    subscription = new FakeSubscription("https://push.test/old");
    expect(await enableAlerts()).toBe("on");
    expect(requestPermission).not.toHaveBeenCalled();
    expect(pushManager.subscribe).not.toHaveBeenCalled();
    expect(posted).toEqual([{ path: "/push/subscribe", body: subscription.toJSON() }]);
  });

  it.each<NotificationPermission>(["denied", "default"])("answers denied when the grant request ends %s", async (answer) => {
    grant.answer = answer;
    expect(await enableAlerts()).toBe("denied");
    expect(pushManager.subscribe).not.toHaveBeenCalled();
    expect(posted).toEqual([]);
  });

  it.each<[string, unknown]>([
    ["an empty key", { key: "" }],
    ["no key", {}],
    ["a key that is not text", { key: 5 }],
  ])("answers off and registers nothing when the service has %s", async (_, answer) => {
    config = answer;
    expect(await pushServerKey()).toBeNull();
    expect(await enableAlerts()).toBe("off");
    expect(worker.register).not.toHaveBeenCalled();
    expect(requestPermission).not.toHaveBeenCalled();
  });

  it("rejects when the service refuses the subscription, so the setting is not shown as on", async () => {
    failPosts = true;
    await expect(enableAlerts()).rejects.toBeTruthy();
  });
});

describe("alerts state, disable and renewal in a browser", () => {
  it("is enabled only with the grant and a subscription", async () => {
    expect(alertsSupported()).toBe(true);
    registered = true;
    grant.permission = "granted";
    expect(await alertsEnabled()).toBe(false);
    subscription = new FakeSubscription("https://push.test/old");
    expect(await alertsEnabled()).toBe(true);
    grant.permission = "default";
    expect(await alertsEnabled()).toBe(false);
    vi.stubGlobal("PushManager", undefined);
    grant.permission = "granted";
    expect(alertsSupported()).toBe(false);
    expect(await alertsEnabled()).toBe(false);
  });

  it("tells the service first and then drops the subscription, even when the service fails", async () => {
    registered = true;
    for (const fail of [false, true]) {
      failPosts = fail;
      posted = [];
      const held = (subscription = new FakeSubscription(`https://push.test/${fail}`));
      await disableAlerts();
      expect(posted).toEqual([{ path: "/push/unsubscribe", body: { endpoint: held.endpoint } }]);
      expect(held.unsubscribe).toHaveBeenCalledTimes(1);
    }
    subscription = null;
    posted = [];
    await disableAlerts();
    expect(posted).toEqual([]);
  });

  it("after a sign-in refreshes the worker and sends the held subscription again", async () => {
    registered = true;
    grant.permission = "granted";
    subscription = new FakeSubscription("https://push.test/old");
    await renewPushSubscription();
    expect(registration.update).toHaveBeenCalledTimes(1);
    expect(posted).toEqual([{ path: "/push/subscribe", body: subscription.toJSON() }]);
    expect(pushManager.subscribe).not.toHaveBeenCalled();
  });

  it.each<[string, () => void]>([
    ["the grant is not given", () => (grant.permission = "default")],
    ["no subscription is held", () => (subscription = null)],
    ["no worker is registered", () => (registered = false)],
  ])("sends nothing on renewal when %s", async (_, setup) => {
    registered = true;
    grant.permission = "granted";
    subscription = new FakeSubscription("https://push.test/old");
    setup();
    await renewPushSubscription();
    expect(paths()).toEqual([]);
    expect(requestPermission).not.toHaveBeenCalled();
  });

  it("swallows a failing renewal", async () => {
    registered = true;
    grant.permission = "granted";
    subscription = new FakeSubscription("https://push.test/old");
    registration.update.mockRejectedValueOnce(new Error("offline"));
    await expect(renewPushSubscription()).resolves.toBeUndefined();
    failPosts = true;
    await expect(renewPushSubscription()).resolves.toBeUndefined();
    expect(paths()).toEqual(["/push/subscribe"]);
  });
});

describe("needsHomeScreenForAlerts", () => {
  const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148";
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Safari/605.1.15";
  const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/140.0 Safari/537.36";
  it.each<[string, { ua: string; platform: string; touch: number; standalone?: boolean; displayStandalone?: boolean }, boolean]>([
    ["an iPhone browser tab", { ua: IPHONE, platform: "iPhone", touch: 5 }, true],
    ["an iPad that reports a Mac with touch", { ua: MAC, platform: "MacIntel", touch: 5 }, true],
    ["an iPhone home-screen app", { ua: IPHONE, platform: "iPhone", touch: 5, standalone: true }, false],
    ["an installed app by display mode", { ua: IPHONE, platform: "iPhone", touch: 5, displayStandalone: true }, false],
    ["a Mac without touch", { ua: MAC, platform: "MacIntel", touch: 0 }, false],
    ["a desktop browser", { ua: LINUX, platform: "Linux x86_64", touch: 0 }, false],
  ])("%s -> %s", (_, device, expected) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(device.ua);
    vi.spyOn(navigator, "platform", "get").mockReturnValue(device.platform);
    Object.defineProperty(navigator, "maxTouchPoints", { value: device.touch, configurable: true });
    Object.defineProperty(navigator, "standalone", { value: device.standalone, configurable: true });
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(display-mode: standalone)" && !!device.displayStandalone }));
    expect(needsHomeScreenForAlerts()).toBe(expected);
    delete (navigator as { standalone?: boolean }).standalone;
    delete (navigator as { maxTouchPoints?: number }).maxTouchPoints;
  });
});
