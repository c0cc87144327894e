import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { UNSAVED_SEQ, type Message } from "../types.js";
import { LEGACY_DB, LISTS_DB, MESSAGE_DB, threadKey, type CachedThreadRow } from "./protocol.js";
import { ChatStore } from "./store.js";
import { message, thread } from "./testSupport.js";

let factory: IDBFactory;
let store: ChatStore;

beforeEach(() => {
  factory = new IDBFactory();
  store = new ChatStore(factory, () => 1_000);
});

function open(name: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(name);
    request.onupgradeneeded = () => {
      if (name === LEGACY_DB) {
        request.result.createObjectStore("recent", { keyPath: "key" });
        request.result.createObjectStore("lists", { keyPath: "key" });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function all(name: string, storeName: string): Promise<{ key: string }[]> {
  const db = await open(name);
  try {
    return await new Promise((resolve, reject) => {
      const request = db.transaction(storeName).objectStore(storeName).getAll();
      request.onsuccess = () => resolve(request.result as { key: string }[]);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

async function put(name: string, storeName: string, rows: object[]): Promise<void> {
  const db = await open(name);
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(storeName, "readwrite");
    for (const row of rows) tx.objectStore(storeName).put(row);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

async function threadRow(account: string, cid: string): Promise<CachedThreadRow | undefined> {
  await store.close();
  return (await all(MESSAGE_DB, "threads")).find((row) => row.key === threadKey(account, cid)) as CachedThreadRow | undefined;
}

describe("what a write keeps", () => {
  const cases: [string, Message, boolean][] = [
    ["a stored message", message("c1", 5), true],
    ["a message with status failed", message("c1", 6, { status: "failed" }), false],
    ["a message still sending", message("c1", 7, { status: "sending" }), false],
    ["an unsaved seq without status (a live reply)", message("c1", UNSAVED_SEQ, { id: "live" }), false],
    ["a seq above the unsaved mark", message("c1", UNSAVED_SEQ + 2, { id: "above" }), false],
    ["a fractional seq", message("c1", 8.5), false],
    ["another conversation's message", message("c2", 9), false],
  ];
  it.each(cases)("%s", async (_name, m, kept) => {
    await store.write("a", "c1", [m], false);
    const entry = await store.read("a", "c1");
    expect(entry?.messages.map((x) => x.id)).toEqual(kept ? [m.id] : []);
  });

  it("drops restricted attachments and keeps the others", async () => {
    const attachment = { name: "f", kind: "file", mime: "x", bytes: 1, width: null, height: null, duration_ms: null, peaks: null, url: null, thumb_url: null } as const;
    const m = message("c1", 1, { attachments: [{ ...attachment, id: "open" }, { ...attachment, id: "shut", restricted: true }] });
    await store.write("a", "c1", [m], false);
    expect((await store.read("a", "c1"))?.messages[0]?.attachments.map((x) => x.id)).toEqual(["open"]);
  });

  it("puts only rows that changed when a thread is written again", async () => {
    const list = thread("c1", 40);
    expect((await store.write("a", "c1", list, false)).written).toBe(40);
    expect((await store.write("a", "c1", list, false)).written).toBe(0);
    const edited = list.map((m) => (m.seq === 7 ? { ...m, body: "edited" } : m));
    expect((await store.write("a", "c1", edited, false)).written).toBe(1);
    expect((await store.read("a", "c1"))?.messages[6]?.body).toBe("edited");
  });
});

describe("the thread row", () => {
  // [first write (from seq, count, hasMore), second write, expected hasMore, expected oldest]
  const cases: [string, [number, number, boolean], [number, number, boolean] | null, boolean, number][] = [
    ["a new thread takes the given hasMore", [10, 5, true], null, true, 10],
    ["a batch reaching the stored oldest sets hasMore", [10, 5, true], [10, 3, false], false, 10],
    ["a batch below the stored oldest sets hasMore and oldest", [10, 5, true], [1, 3, false], false, 1],
    ["a batch above the stored oldest keeps hasMore", [10, 5, true], [20, 3, false], true, 10],
    ["an empty batch keeps hasMore", [10, 5, false], [0, 0, true], false, 10],
  ];
  it.each(cases)("%s", async (_name, first, second, hasMore, oldest) => {
    await store.write("a", "c1", thread("c1", first[1], first[0]), first[2]);
    if (second) await store.write("a", "c1", thread("c1", second[1], second[0]), second[2]);
    const row = await threadRow("a", "c1");
    expect(row).toMatchObject({ account: "a", cid: "c1", hasMore, oldest, at: 1_000 });
  });

  it("takes hasMore from a sync record's bootstrapping and keeps the record", async () => {
    await store.write("a", "c1", thread("c1", 3), false);
    await store.write("a", "c1", thread("c1", 3, 50), false, { cursor: "x", bootstrapping: true, afterSeq: 52 });
    expect(await threadRow("a", "c1")).toMatchObject({ hasMore: true, sync: { cursor: "x", bootstrapping: true, afterSeq: 52 } });
  });

  it("an empty first write makes a thread with no messages", async () => {
    await store.write("a", "c1", [], false);
    expect(await store.read("a", "c1")).toEqual({ messages: [], hasMore: false });
    expect((await threadRow("a", "c1"))?.oldest).toBe(UNSAVED_SEQ);
  });
});

describe("reading", () => {
  it("answers null for a thread not stored", async () => {
    await store.write("a", "c1", thread("c1", 3), false);
    expect(await store.read("a", "c2")).toBeNull();
    expect(await store.read("b", "c1")).toBeNull();
  });

  it("gives the newest 100 oldest first, and more when there are more", async () => {
    await store.write("a", "c1", thread("c1", 150), false);
    const entry = await store.read("a", "c1");
    expect(entry?.messages.map((m) => m.seq)).toEqual(Array.from({ length: 100 }, (_, i) => 51 + i));
    expect(entry?.hasMore).toBe(true);
  });

  it("orders by seq, not by the order written", async () => {
    await store.write("a", "c1", [message("c1", 30), message("c1", 4), message("c1", 12)], false);
    expect((await store.read("a", "c1"))?.messages.map((m) => m.seq)).toEqual([4, 12, 30]);
  });

  it("readBefore gives the 50 just below the seq, the seq itself excluded", async () => {
    await store.write("a", "c1", thread("c1", 150), false);
    const below = await store.read("a", "c1", 101);
    expect(below?.messages.map((m) => m.seq)).toEqual(Array.from({ length: 50 }, (_, i) => 51 + i));
    expect(below?.hasMore).toBe(true);
    const last = await store.read("a", "c1", 20);
    expect(last?.messages.map((m) => m.seq)).toEqual(Array.from({ length: 19 }, (_, i) => 1 + i));
    expect(last?.hasMore).toBe(false);
  });

  it("moves a thread found only in the legacy store into the message store on first read", async () => {
    await put(LEGACY_DB, "recent", [{ key: threadKey("a", "c1"), messages: thread("c1", 3), hasMore: true }]);
    expect(await store.read("a", "c1")).toMatchObject({ hasMore: true, messages: [{ seq: 1 }, { seq: 2 }, { seq: 3 }] });
    expect(await threadRow("a", "c1")).toMatchObject({ oldest: 1, hasMore: true });
  });
});

describe("removal", () => {
  beforeEach(async () => {
    await store.write("a", "c1", thread("c1", 5), false);
    await store.write("a", "c2", thread("c2", 5), false);
    await store.write("b", "c1", thread("c1", 5), false);
    await put(LEGACY_DB, "recent", [
      { key: threadKey("a", "c1"), messages: [] },
      { key: threadKey("a", "c3"), messages: [] },
      { key: threadKey("b", "c1"), messages: [] },
    ]);
    await store.writeList("a", "all", { conversations: [1] });
    await store.writeList("b", "all", { conversations: [2] });
    await put(LEGACY_DB, "lists", [{ key: JSON.stringify(["a", "old"]) }, { key: JSON.stringify(["b", "old"]) }]);
  });

  it("remove deletes one thread of one account, its messages and its legacy row", async () => {
    await store.remove("a", "c1");
    expect(await store.read("a", "c1")).toBeNull();
    expect((await store.read("a", "c2"))?.messages).toHaveLength(5);
    expect((await store.read("b", "c1"))?.messages).toHaveLength(5);
    await store.close();
    expect((await all(MESSAGE_DB, "messages")).length).toBe(10);
    expect((await all(LEGACY_DB, "recent")).map((r) => r.key).sort()).toEqual([threadKey("a", "c3"), threadKey("b", "c1")]);
  });

  it("clearAccount deletes the account's threads, legacy rows and lists, and nothing of another account", async () => {
    await store.clearAccount("a");
    await store.close();
    const accounts = (rows: { key: string }[]) => [...new Set(rows.map((r) => JSON.parse(r.key)[0] as string))];
    expect(accounts(await all(MESSAGE_DB, "messages"))).toEqual(["b"]);
    expect(accounts(await all(MESSAGE_DB, "threads"))).toEqual(["b"]);
    expect(accounts(await all(LEGACY_DB, "recent"))).toEqual(["b"]);
    expect(accounts(await all(LEGACY_DB, "lists"))).toEqual(["b"]);
    expect(accounts(await all(LISTS_DB, "lists"))).toEqual(["b"]);
  });

  it("clearLists keeps the threads", async () => {
    await store.clearLists("a");
    expect(await store.readList("a", "all")).toBeNull();
    expect(await store.readList("b", "all")).toMatchObject({ snapshot: { conversations: [2] } });
    expect((await store.read("a", "c1"))?.messages).toHaveLength(5);
  });

  it("an account id that is a prefix of another's clears only its own", async () => {
    await store.writeList("ab", "all", { conversations: [3] });
    await store.clearLists("a");
    expect(await store.readList("ab", "all")).toMatchObject({ at: 1_000, snapshot: { conversations: [3] } });
  });
});

it("a database closes itself when another page asks for a new version", async () => {
  await store.write("a", "c1", thread("c1", 1), false);
  const upgraded = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = factory.open(MESSAGE_DB, 2);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("blocked"));
  });
  upgraded.close();
});
