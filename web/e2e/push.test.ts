// The push service worker in a real engine: call rings, their stops and
// message alerts, delivered as pushes through the DevTools protocol.
import { randomUUID } from "node:crypto";
import type { Browser } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { startServer, type StaticServer } from "./server";
import { openPushWorker, type PushWorker } from "./worker";

let server: StaticServer;
let browser: Browser;
const open: PushWorker[] = [];

beforeAll(async () => {
  server = await startServer();
  browser = await launchChromium();
});
afterEach(async () => {
  await Promise.all(open.splice(0).map((w) => w.close()));
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function worker(): Promise<PushWorker> {
  const w = await openPushWorker(browser, server.origin);
  open.push(w);
  return w;
}

const seconds = (fromNow: number) => Math.floor(Date.now() / 1000) + fromNow;
const account = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

function ring(id: string, expiresIn = 60) {
  return {
    title: "Ana is calling",
    body: "Design review",
    url: "/p/x/call/" + id,
    account,
    tag: "call-" + id,
    attempt_id: id,
    expires_at: seconds(expiresIn),
  };
}

function stop(id: string, expiresIn = 60) {
  return { attempt_id: id, expires_at: seconds(expiresIn), stop: true };
}

const tags = async (w: PushWorker) => (await w.notifications()).map((n) => n.tag).sort();

// No window of the app is left, so nothing is in front.
async function leaveApp(w: PushWorker) {
  await w.page.goto("about:blank");
  await until("no app window", async () => (await w.windows()).length === 0);
}

describe("call rings", () => {
  it("shows a ring under its attempt tag, also while the app is in front", async () => {
    const w = await worker();
    expect(await w.windows()).toEqual([
      { url: server.origin + "/p/x/home", focused: true, visibilityState: "visible" },
    ]);
    const id = randomUUID();
    const payload = ring(id);
    await w.deliver(payload);
    expect(await w.notifications()).toEqual([
      {
        title: "Ana is calling",
        body: "Design review",
        tag: "call-attempt-" + id,
        data: { url: payload.url, account, attemptId: id, expiresAt: payload.expires_at * 1000 },
        actions: [{ action: "join", title: "Answer" }],
        renotify: true,
        // The stop closes it; nothing else should keep it up.
        requireInteraction: false,
        vibrate: [500, 250, 500, 250, 500, 250, 500],
      },
    ]);
    // The same ring again does not add a second one.
    await w.deliver(payload);
    expect(await tags(w)).toEqual(["call-attempt-" + id]);
  });

  it("ignores rings that are expired or malformed", async () => {
    const w = await worker();
    const id = randomUUID();
    await w.deliver(
      ring(id, -5),
      { ...ring(randomUUID()), expires_at: "soon" },
      { ...ring(randomUUID()), attempt_id: "not-an-attempt" },
      { ...ring(randomUUID()), attempt_id: randomUUID() + "0" },
    );
    expect(await w.notifications()).toEqual([]);
    // The same attempt with a future expiry still rings: the expiry decided.
    await w.deliver(ring(id));
    expect(await tags(w)).toEqual(["call-attempt-" + id]);
  });

  it("lets a stop that came first keep its ring silent", async () => {
    const w = await worker();
    const [early, together, other] = [randomUUID(), randomUUID(), randomUUID()];
    await w.deliver(stop(early));
    await w.deliver(ring(early));
    // Delivered back to back, they are still handled in their order.
    await w.deliver(stop(together), ring(together), ring(other));
    expect(await tags(w)).toEqual(["call-attempt-" + other]);
  });

  it("closes a shown ring on its stop, even one past its expiry", async () => {
    const w = await worker();
    const [a, b, c] = [randomUUID(), randomUUID(), randomUUID()];
    await w.deliver(ring(a), ring(b), ring(c));
    expect(await tags(w)).toEqual(["call-attempt-" + a, "call-attempt-" + b, "call-attempt-" + c].sort());
    await w.deliver(ring(a), stop(a));
    await w.deliver(stop(b, -5));
    await until("the stopped rings closed", async () => (await tags(w)).length === 1);
    expect(await tags(w)).toEqual(["call-attempt-" + c]);
    // An expired stop leaves no record behind.
    expect(Object.keys(await w.stopRecords())).toEqual(["/.call-stops/" + a]);
  });
});

describe("stop records", () => {
  it("keep an attempt silent until the earlier of its expiry and one ring window", async () => {
    const w = await worker();
    const [far, near] = [randomUUID(), randomUUID()];
    const nearStop = stop(near, 10);
    const before = Date.now();
    await w.deliver(stop(far, 600), nearStop);
    const after = Date.now();
    const records = await w.stopRecords();
    expect(Object.keys(records).sort()).toEqual(["/.call-stops/" + far, "/.call-stops/" + near].sort());
    expect(records["/.call-stops/" + near]).toBe(nearStop.expires_at * 1000);
    expect(records["/.call-stops/" + far]).toBeGreaterThanOrEqual(before + 45_000);
    expect(records["/.call-stops/" + far]).toBeLessThanOrEqual(after + 45_000);
  });

  it("are pruned once their time has passed, when a new stop is stored", async () => {
    const w = await worker();
    const [old, alive, fresh] = [randomUUID(), randomUUID(), randomUUID()];
    await w.putStopRecord(old, Date.now() - 1_000);
    await w.putStopRecord(alive, Date.now() + 30_000);
    // A passed record no longer silences its attempt.
    await w.deliver(ring(old), ring(alive));
    expect(await tags(w)).toEqual(["call-attempt-" + old]);
    await w.deliver(stop(fresh));
    expect(Object.keys(await w.stopRecords()).sort()).toEqual(
      ["/.call-stops/" + alive, "/.call-stops/" + fresh].sort(),
    );
  });
});

describe("alerts", () => {
  const message = { title: "Ben", body: "See you at 3", url: "/p/x/chat/9", account, tag: "message-9" };

  it("are held back while a window of the app is visible and focused; rings are not", async () => {
    const w = await worker();
    expect(await w.windows()).toMatchObject([{ focused: true, visibilityState: "visible" }]);
    const id = randomUUID();
    await w.deliver(message, { ...message, tag: "missed-" + id }, "not json");
    await w.deliver({ title: "Ring", tag: "call-" + id }, { title: "Check", tag: "test" }, ring(id));
    expect(await tags(w)).toEqual(["call-" + id, "call-attempt-" + id, "test"].sort());

    await leaveApp(w);
    await w.deliver(message);
    expect((await w.notifications()).find((n) => n.tag === "message-9")).toMatchObject({
      title: "Ben",
      body: "See you at 3",
      data: { url: "/p/x/chat/9", account },
      requireInteraction: false,
    });
  });

  it("shows defaults for unreadable data, none past expiry, and a missed call replaces its ring", async () => {
    const w = await worker();
    const id = randomUUID();
    await w.deliver({ title: "Ring", tag: "call-" + id });
    expect(await w.notifications()).toMatchObject([
      { tag: "call-" + id, renotify: true, requireInteraction: true, actions: [{ action: "join", title: "Answer" }] },
    ]);

    await leaveApp(w);
    await w.deliver("not json", { ...message, tag: "late", expires_at: seconds(-5) });
    await w.deliver({ title: "Missed call", tag: "missed-" + id });
    await until("the ring closed", async () => !(await tags(w)).includes("call-" + id));
    const shown = await w.notifications();
    expect(shown.map((n) => n.tag).sort()).toEqual(["", "missed-" + id]);
    expect(shown.find((n) => n.tag === "")).toMatchObject({ title: "Vorpin", body: "", data: { url: "/" } });
  });
});
