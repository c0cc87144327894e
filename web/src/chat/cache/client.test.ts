import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearAccountCaches } from "../../app/accounts/cacheHooks.js";
import { installManualClock } from "../../app/api/testSupport.js";
import { chatListCache } from "./chatListCache.js";
import { cacheWorker, CacheWorkerClient, NETWORK_TIMEOUT_MS, REQUEST_TIMEOUT_MS } from "./client.js";
import { conversationCache, memoryKeys } from "./conversationCache.js";
import { conversationSync } from "./conversationSync.js";
import { MEMORY_THREADS } from "./memory.js";
import { threadKey } from "./protocol.js";
import { fakeSyncService, InThreadWorker, message, thread } from "./testSupport.js";
import { ChatCacheCore } from "./workerCore.js";
import { UNSAVED_SEQ } from "../types.js";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("the worker client", () => {
  let clock: ReturnType<typeof installManualClock>;
  let workers: InThreadWorker[];
  let client: CacheWorkerClient;
  beforeEach(() => {
    clock = installManualClock();
    workers = [];
    const core = new ChatCacheCore({ indexedDB: new IDBFactory() });
    client = new CacheWorkerClient(() => {
      const worker = new InThreadWorker(core);
      workers.push(worker);
      return worker;
    });
  });
  afterEach(() => clock.restore());

  it("starts one worker on first use and numbers requests from 1", async () => {
    expect(workers).toHaveLength(0);
    await client.ask({ op: "read", account: "a", cid: "c" });
    await client.ask({ op: "read", account: "a", cid: "c" });
    expect(workers).toHaveLength(1);
    expect(workers[0]!.received.map((r) => r.id)).toEqual([1, 2]);
  });

  it.each([
    ["read", REQUEST_TIMEOUT_MS],
    ["write", REQUEST_TIMEOUT_MS],
    ["sync", NETWORK_TIMEOUT_MS],
    ["discover", NETWORK_TIMEOUT_MS],
  ] as const)("%s answers null after %i ms without an answer, and a late answer is ignored", async (op, limit) => {
    await client.ask({ op: "clearLists", account: "a" });
    workers[0]!.hold = true;
    const answer = client.ask({ op, account: "a", cid: "c" });
    let settled: unknown = "open";
    void answer.then((value) => (settled = value));
    clock.advance(limit - 1);
    await flush();
    expect(settled).toBe("open");
    clock.advance(1);
    expect(await answer).toBeNull();
    workers[0]!.onmessage?.({ data: { id: 2, result: { late: true } } } as MessageEvent);
    expect(client.waiting).toBe(0);
  });

  it("a worker error answers every pending request with null, and the next request gets a new worker", async () => {
    await client.ask({ op: "read", account: "a", cid: "c" });
    workers[0]!.hold = true;
    const pending = [client.ask({ op: "read", account: "a", cid: "c" }), client.ask({ op: "readList", account: "a", cid: "all" })];
    workers[0]!.crash();
    expect(await Promise.all(pending)).toEqual([null, null]);
    expect(workers[0]!.terminated).toBe(true);
    await client.ask({ op: "writeList", account: "a", cid: "all", snapshot: { x: 1 } });
    expect(await client.ask({ op: "readList", account: "a", cid: "all" })).toMatchObject({ snapshot: { x: 1 } });
    expect(workers).toHaveLength(2);
  });

  it("answers null when the worker cannot be started, and tries again next time", async () => {
    let attempts = 0;
    const flaky = new CacheWorkerClient(() => {
      attempts++;
      if (attempts === 1) throw new Error("no workers here");
      return new InThreadWorker(new ChatCacheCore({ indexedDB: new IDBFactory() }));
    });
    expect(await flaky.ask({ op: "read", account: "a", cid: "c" })).toBeNull();
    expect(await flaky.ask({ op: "readList", account: "a", cid: "c" })).toBeNull();
    expect(attempts).toBe(2);
  });
});

describe("conversationCache", () => {
  let core: ChatCacheCore;
  let worker: InThreadWorker;
  let n = 0;
  let account: string;
  beforeEach(() => {
    core = new ChatCacheCore({ indexedDB: new IDBFactory() });
    cacheWorker().replaceFactory(() => (worker = new InThreadWorker(core)));
    account = `acct-${++n}`;
  });

  it("serves a second read from memory without asking the worker", async () => {
    await core.store.write(account, "c1", thread("c1", 3), false);
    expect((await conversationCache.read(account, "c1"))?.messages).toHaveLength(3);
    const asked = worker.received.length;
    expect((await conversationCache.read(account, "c1"))?.messages).toHaveLength(3);
    expect(worker.received.length).toBe(asked);
  });

  it("keeps the newest 100 stored messages in memory, without unsent ones", async () => {
    const list = [...thread("c1", 120), message("c1", UNSAVED_SEQ, { id: "mine", status: "failed" })];
    expect(await conversationCache.write(account, "c1", list, false)).toBe(true);
    worker.hold = true;
    const entry = await conversationCache.read(account, "c1");
    expect(entry?.messages.map((m) => m.seq)).toEqual(Array.from({ length: 100 }, (_, i) => 21 + i));
    expect(entry?.hasMore).toBe(true);
  });

  it("sends the worker only the messages that changed since the last write (and the oldest), and everything after a clear", async () => {
    const list = thread("c1", 500, 101);
    await conversationCache.write(account, "c1", list, true);
    const sentSeqs = () => (worker.received.at(-1)!.messages as { seq: number }[]).map((m) => m.seq);
    expect(sentSeqs()).toHaveLength(500);
    const edited = { ...list[300]!, body: "Edited" };
    const next = [...thread("c1", 100, 1), ...list.slice(0, 300), edited, ...list.slice(301), message("c1", 601)];
    await conversationCache.write(account, "c1", next, false);
    expect(sentSeqs()).toEqual([...Array.from({ length: 100 }, (_, i) => i + 1), 401, 601]);
    await conversationCache.write(account, "c1", next, false);
    expect(sentSeqs()).toEqual([1]);
    // The store holds the whole thread as the page has it, its beginning included.
    const [newest, around, start] = [await core.store.read(account, "c1"), await core.store.read(account, "c1", 402), await core.store.read(account, "c1", 51)];
    expect([newest?.messages.at(-1)?.seq, around?.messages.at(-1)?.body, start?.messages.map((m) => m.seq).join(), start?.hasMore]).toEqual([
      601, "Edited", Array.from({ length: 50 }, (_, i) => i + 1).join(), false,
    ]);
    await conversationCache.clearAccount(account);
    await conversationCache.write(account, "c1", next, false);
    expect(sentSeqs()).toHaveLength(601);
  });

  it("a read that races a write of the same thread answers what the write put in memory", async () => {
    await core.store.write(account, "c1", thread("c1", 2), false);
    worker.hold = true;
    const reading = conversationCache.read(account, "c1");
    void conversationCache.write(account, "c1", thread("c1", 5), false);
    // The held read now gets the store's older answer.
    worker.hold = false;
    const request = worker.received[0]!;
    worker.onmessage?.({ data: { id: request.id, result: await core.handle(request) } } as MessageEvent);
    expect((await reading)?.messages).toHaveLength(5);
  });

  it("a read outlived by a clear of its account answers null", async () => {
    await core.store.write(account, "c1", thread("c1", 2), false);
    worker.hold = true;
    const reading = conversationCache.read(account, "c1");
    void conversationCache.clearAccount(account);
    const request = worker.received[0]!;
    worker.onmessage?.({ data: { id: request.id, result: { messages: thread("c1", 2), hasMore: false } } } as MessageEvent);
    expect(await reading).toBeNull();
  });

  it("an upsert makes a new thread incomplete and drops the memory entry", async () => {
    await conversationCache.write(account, "c2", thread("c2", 1), false);
    expect(await conversationCache.upsert(account, "c2", [message("c2", 2)])).toBe(true);
    expect(await conversationCache.upsert(account, "c3", [message("c3", 9)])).toBe(true);
    expect(await conversationCache.read(account, "c3")).toEqual({ messages: [message("c3", 9)], hasMore: true });
    expect((await conversationCache.read(account, "c2"))?.messages.map((m) => m.seq)).toEqual([1, 2]);
  });

  it("remove and clearAccount drop memory and store", async () => {
    await conversationCache.write(account, "c1", thread("c1", 1), false);
    await conversationCache.write(account, "c2", thread("c2", 1), false);
    await conversationCache.remove(account, "c1");
    expect(await conversationCache.read(account, "c1")).toBeNull();
    await conversationCache.clearAccount(account);
    expect(memoryKeys().filter((k) => k.includes(account))).toEqual([]);
    expect(await conversationCache.read(account, "c2")).toBeNull();
  });

  it("the account's sign-out clears its threads and list snapshots, and leaves other accounts alone", async () => {
    const other = account + "-other";
    await conversationCache.write(account, "c1", thread("c1", 2), false);
    await chatListCache.write(account, "all", { conversations: [] });
    await conversationCache.write(other, "c1", thread("c1", 2), false);
    await clearAccountCaches({ slot: 0, uid: account, userId: "p-" + account });
    expect(await core.store.read(account, "c1")).toBeNull();
    expect(await conversationCache.read(account, "c1")).toBeNull();
    expect(await core.store.readList(account, "all")).toBeNull();
    expect((await conversationCache.read(other, "c1"))?.messages).toHaveLength(2);
  });

  // [threads written in order, threads read afterwards, the one expected to be gone]
  const lru: [string, number[], number, number | null][] = [
    ["90 threads all stay", [], 90, null],
    ["a 91st drops the least recently used", [], 91, 0],
    ["a read moves a thread to the newest end", [0], 91, 1],
    ["a rewrite moves a thread to the newest end", [-1], 91, 1],
  ];
  it.each(lru)("memory: %s", async (_name, touch, count, gone) => {
    for (let i = 0; i < Math.min(count, MEMORY_THREADS); i++) await conversationCache.write(account, "t" + i, thread("t" + i, 1), false);
    for (const t of touch) {
      if (t >= 0) await conversationCache.read(account, "t" + t);
      else await conversationCache.write(account, "t0", thread("t0", 1), false);
    }
    for (let i = MEMORY_THREADS; i < count; i++) await conversationCache.write(account, "t" + i, thread("t" + i, 1), false);
    const mine = memoryKeys().filter((k) => JSON.parse(k)[0] === account);
    expect(mine).toHaveLength(Math.min(count, MEMORY_THREADS));
    if (gone !== null) expect(mine).not.toContain(threadKey(account, "t" + gone));
  });

  it("readBefore reads below the seq from the store", async () => {
    await conversationCache.write(account, "c1", thread("c1", 80), false);
    expect((await conversationCache.readBefore(account, "c1", 31))?.messages.map((m) => m.seq)).toEqual(
      Array.from({ length: 30 }, (_, i) => i + 1),
    );
  });

  it("a sync page that saved makes the next read see the new messages", async () => {
    const service = fakeSyncService();
    core = new ChatCacheCore({ indexedDB: new IDBFactory(), fetch: service.fetch });
    cacheWorker().replaceFactory(() => (worker = new InThreadWorker(core)));
    await conversationCache.write(account, "c1", [], false);
    service.threads.set("c1", thread("c1", 4));
    expect((await conversationCache.read(account, "c1"))?.messages).toEqual([]);
    expect(await conversationSync.page(account, "c1", "http://127.0.0.1:9", "t")).toMatchObject({ saved: true, count: 4 });
    expect((await conversationCache.read(account, "c1"))?.messages).toHaveLength(4);
  });

  it("a sync step refused with 403 or 404 leaves nothing of the thread in memory either", async () => {
    const service = fakeSyncService();
    core = new ChatCacheCore({ indexedDB: new IDBFactory(), fetch: service.fetch });
    cacheWorker().replaceFactory(() => (worker = new InThreadWorker(core)));
    for (const [cid, status] of [["c403", 403], ["c404", 404]] as const) {
      await conversationCache.write(account, cid, thread(cid, 2), false);
      service.refuse(cid, status);
      expect(await conversationSync.page(account, cid, "http://127.0.0.1:9", "t")).toEqual({ saved: false, status });
      expect(await conversationCache.read(account, cid)).toBeNull();
    }
  });
});

describe("chatListCache", () => {
  beforeEach(() => {
    const core = new ChatCacheCore({ indexedDB: new IDBFactory() });
    cacheWorker().replaceFactory(() => new InThreadWorker(core));
  });

  it("reads back the snapshot as written, and nothing after a clear", async () => {
    await chatListCache.write("a", "p1:all", { conversations: [{ id: "c1" }] });
    expect(await chatListCache.read("a", "p1:all")).toEqual({ conversations: [{ id: "c1" }] });
    expect(await chatListCache.read("a", "other")).toBeNull();
    await chatListCache.clear("a");
    expect(await chatListCache.read("a", "p1:all")).toBeNull();
  });
});
