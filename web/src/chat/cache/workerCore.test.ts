import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { ChatCacheCore } from "./workerCore.js";
import type { DiscoverProject, SyncResult } from "./protocol.js";
import { fakeSyncService, message, thread, type FakeSyncService } from "./testSupport.js";

const BASE = "http://127.0.0.1:9";
let service: FakeSyncService;
let core: ChatCacheCore;

beforeEach(() => {
  service = fakeSyncService();
  core = new ChatCacheCore({ indexedDB: new IDBFactory(), fetch: service.fetch });
});

// The account is the sign-in uid "a"; its person id, the author of its messages, is "p-me".
const step = (cid = "c1") =>
  core.handle({ id: 1, op: "sync", account: "a", cid, base: BASE, token: "t", person: "p-me" }) as Promise<SyncResult>;

async function syncUntilDone(cid = "c1"): Promise<SyncResult[]> {
  const results: SyncResult[] = [];
  for (let i = 0; i < 20; i++) {
    const result = await step(cid);
    results.push(result);
    if (!("more" in result) || !result.more) break;
  }
  return results;
}

async function storedSeqs(cid = "c1"): Promise<number[]> {
  const seqs: number[] = [];
  let before: number | undefined;
  for (;;) {
    const entry = before === undefined ? await core.store.read("a", cid) : await core.store.read("a", cid, before);
    if (!entry || entry.messages.length === 0) return seqs.sort((x, y) => x - y);
    seqs.push(...entry.messages.map((m) => m.seq));
    before = entry.messages[0]!.seq;
  }
}

/** Holds the service's answers to the requests `held` picks until `release`; `reached` settles once one was asked. */
function holdRequests(held: (url: string) => boolean = () => true) {
  const real = service.fetch;
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  let reach!: () => void;
  const reached = new Promise<void>((r) => (reach = r));
  core = Object.assign(core, {
    fetch: (async (input: RequestInfo | URL, init?: RequestInit) => {
      if (held(String(input))) {
        reach();
        await gate;
      }
      return real(input, init);
    }) as typeof fetch,
  });
  return { reached, release };
}

describe("sync", () => {
  it("bootstraps 250 messages with one baseline, three pages and one cursor call", async () => {
    service.threads.set("c1", thread("c1", 250));
    const results = await syncUntilDone();
    expect(service.calls).toEqual([
      "/conversations/c1/sync",
      "/conversations/c1/messages?after_seq=0&limit=100",
      "/conversations/c1/messages?after_seq=100&limit=100",
      "/conversations/c1/messages?after_seq=200&limit=100",
      "/conversations/c1/sync?cursor=c250",
    ]);
    expect(results.map((r) => ("count" in r ? r.count : -1))).toEqual([100, 100, 50, 0]);
    expect(await storedSeqs()).toEqual(Array.from({ length: 250 }, (_, i) => i + 1));
    expect(await core.store.syncRecord("a", "c1")).toEqual({ cursor: "c250", bootstrapping: false, afterSeq: 250 });
    expect((await core.store.read("a", "c1", 2))?.hasMore).toBe(false);
  });

  it("follows changes after the bootstrap and reports the highest seq of other authors", async () => {
    service.threads.set("c1", thread("c1", 3));
    await syncUntilDone();
    service.threads.get("c1")!.push(message("c1", 4), message("c1", 5, { author_id: "p-me" }));
    const result = await step();
    expect(result).toMatchObject({ saved: true, more: false, count: 2, deliveredSeq: 4 });
    expect(service.calls.at(-1)).toBe("/conversations/c1/sync?cursor=c3");
    expect(await storedSeqs()).toEqual([1, 2, 3, 4, 5]);
  });

  it("starts again from a new baseline when the cursor is refused with 400", async () => {
    service.threads.set("c1", thread("c1", 3));
    await syncUntilDone();
    service.calls.length = 0;
    service.failNext(/cursor=/, 400);
    expect(await step()).toMatchObject({ saved: true, more: true });
    expect(service.calls).toEqual([
      "/conversations/c1/sync?cursor=c3",
      "/conversations/c1/sync",
      "/conversations/c1/messages?after_seq=0&limit=100",
    ]);
  });

  it.each([403, 404])("removes the thread on %i", async (status) => {
    service.threads.set("c1", thread("c1", 3));
    await syncUntilDone();
    service.refuse("c1", status);
    expect(await step()).toEqual({ saved: false, status });
    expect(await core.store.read("a", "c1")).toBeNull();
  });

  it.each([
    ["a 500", 500, 500],
    ["no answer", 0, 0],
  ])("answers %s as not saved and keeps the thread", async (_name, status, expected) => {
    service.threads.set("c1", thread("c1", 3));
    await syncUntilDone();
    const failing = status === 0 ? (() => Promise.reject(new TypeError("network"))) as unknown as typeof fetch : undefined;
    if (failing) core = Object.assign(core, { fetch: failing });
    else service.failNext(/cursor=/, status);
    expect(await step()).toEqual({ saved: false, status: expected });
    expect((await core.store.read("a", "c1"))?.messages).toHaveLength(3);
  });

  it.each([
    ["a baseline without bootstrap", /sync$/, { cursor: "x" }],
    ["a history page without messages", /after_seq/, { has_more: false }],
    ["a delta that is a baseline", /cursor=/, { bootstrap: true, cursor: "x", messages: [] }],
  ])("fails on %s", async (_name, pattern, body) => {
    service.threads.set("c1", thread("c1", 3));
    if (pattern.source === "cursor=") await syncUntilDone();
    const real = service.fetch;
    core = Object.assign(core, {
      fetch: (async (input: RequestInfo | URL, init?: RequestInit) =>
        pattern.test(String(input)) ? new Response(JSON.stringify(body), { status: 200 }) : real(input, init)) as typeof fetch,
    });
    expect(await step()).toEqual({ saved: false, status: 0 });
  });

  it("without a token fails as signed out without asking the service", async () => {
    expect(await core.handle({ id: 1, op: "sync", account: "a", cid: "c1", base: BASE })).toEqual({ saved: false, status: 0 });
    expect(service.calls).toEqual([]);
  });

  it("a step that outlives a remove of its thread stores nothing and says cancelled", async () => {
    service.threads.set("c1", thread("c1", 3));
    const page = holdRequests((url) => url.includes("after_seq"));
    const running = step();
    await page.reached;
    await core.handle({ id: 2, op: "remove", account: "a", cid: "c1" });
    page.release();
    expect(await running).toEqual({ cancelled: true });
    expect(await core.store.read("a", "c1")).toBeNull();
  });

  it("a clearAccount arriving during a step voids it too, and a second step of the same thread shares the first", async () => {
    service.threads.set("c1", thread("c1", 3));
    const requests = holdRequests();
    const first = step();
    const second = step();
    await requests.reached;
    void core.handle({ id: 3, op: "clearAccount", account: "a" });
    requests.release();
    const [a, b] = await Promise.all([first, second]);
    expect(a).toEqual({ cancelled: true });
    expect(b).toBe(a);
    expect(service.calls).toEqual(["/conversations/c1/sync", "/conversations/c1/messages?after_seq=0&limit=100"]);
  });
});

describe("discover", () => {
  const discover = (projects: DiscoverProject[]) =>
    core.handle({ id: 1, op: "discover", account: "a", base: BASE, token: "t", projects });

  it("lists every scope of every workspace, without duplicates", async () => {
    service.conversations.set("p1|all", ["c1", "c2"]);
    service.conversations.set("p2|s1", ["c2", "c3"]);
    service.conversations.set("p2|s2", ["c4"]);
    const result = await discover([
      { key: "p1", scopes: ["all"] },
      { key: "p2", scopes: ["s1", "s2"] },
    ]);
    expect(result).toMatchObject({ complete: true });
    expect((result as { ids: string[] }).ids.sort()).toEqual(["c1", "c2", "c3", "c4"]);
    expect(service.calls).toContain("/projects/p2/conversations?scope=s1");
  });

  it("is incomplete when one pair fails, and keeps what the others found", async () => {
    service.conversations.set("p1|all", ["c1"]);
    const result = await discover([
      { key: "p1", scopes: ["all"] },
      { key: "gone", scopes: ["all"] },
    ]);
    expect(result).toEqual({ ids: ["c1"], complete: false });
  });

  it("runs at most three requests at a time", async () => {
    let running = 0;
    let most = 0;
    core = Object.assign(core, {
      fetch: (async () => {
        most = Math.max(most, ++running);
        await new Promise((r) => setTimeout(r, 5));
        running--;
        return new Response(JSON.stringify({ conversations: [] }));
      }) as unknown as typeof fetch,
    });
    const projects = Array.from({ length: 7 }, (_, i) => ({ key: "p" + i, scopes: ["all"] }));
    expect(await discover(projects)).toEqual({ ids: [], complete: true });
    expect(most).toBe(3);
  });
});

it("the storage queue goes on after a failed operation", async () => {
  const order: string[] = [];
  const failed = core.queued(async () => {
    order.push("first");
    throw new Error("broken");
  });
  const next = core.queued(async () => (order.push("second"), "ok"));
  await expect(failed).rejects.toThrow("broken");
  expect(await next).toBe("ok");
  expect(order).toEqual(["first", "second"]);
});
