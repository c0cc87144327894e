import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearAccountCaches } from "../../app/accounts/cacheHooks.js";
import { OutboxDatabase, type OutboxRow } from "../../workers/outboxDb.js";
import { message } from "../testMessages.js";
import { BLOCKED, LEGACY_PREFIX, NOT_SAVED, OTHER_ACCOUNT, OUTBOX_DB, outbox, UNKNOWN_OP, WORKER_FAILED } from "./index.js";
import { deleteDatabase, inProcessWorker, type InProcessWorker } from "./testSupport.js";

function rawRows(): Promise<OutboxRow[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(OUTBOX_DB);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const all = db.transaction("messages").objectStore("messages").getAll();
      all.onsuccess = () => {
        db.close();
        resolve(all.result as OutboxRow[]);
      };
    };
  });
}

const photo = {
  id: "a1",
  name: "p.png",
  kind: "photo" as const,
  mime: "image/png",
  bytes: 10,
  width: 1,
  height: 1,
  duration_ms: null,
  peaks: null,
  url: "https://files.example/p.png?sig=1",
  thumb_url: "https://files.example/t.png?sig=1",
};

let workers: InProcessWorker[];

beforeEach(() => {
  workers = [];
  outbox.useFactory(() => {
    const worker = inProcessWorker();
    workers.push(worker);
    return worker;
  });
  localStorage.clear();
});

afterEach(async () => {
  outbox.useFactory(() => inProcessWorker());
  await deleteDatabase(OUTBOX_DB);
});

describe("outbox rows", () => {
  it("keeps one failed copy per account and id, without expiring links, readable by conversation", async () => {
    const first = message({ id: "m1", status: "sending", attachments: [photo] });
    await outbox.save("me", first);
    await outbox.save("me", { ...first, body: "edited before the retry" });
    await outbox.save("me", message({ id: "m2", conversation_id: "c2" }));

    const rows = await rawRows();
    expect(rows.map((row) => row.key).sort()).toEqual(['["me","m1"]', '["me","m2"]']);
    const kept = rows.find((row) => row.key === '["me","m1"]')!;
    expect(kept.account).toBe("me");
    expect(kept.message.status).toBe("failed");
    expect(kept.message.body).toBe("edited before the retry");
    expect(kept.message.attachments).toEqual([{ ...photo, url: null, thumb_url: null }]);

    expect((await outbox.read("me", "c1")).map((m) => m.id)).toEqual(["m1"]);
    expect(await outbox.count("me")).toBe(2);
    expect(await outbox.count("someone")).toBe(0);

    await outbox.remove("me", "m1");
    await outbox.remove("me", "never-saved");
    expect(await outbox.read("me", "c1")).toEqual([]);
    expect(await outbox.count("me")).toBe(1);
  });

  it("refuses another account's message before the worker and again inside it", async () => {
    await expect(outbox.save("me", message({ id: "m1", author_id: "other" }))).rejects.toThrow(OTHER_ACCOUNT);
    await expect(outbox.save("me", message({ id: "", author_id: "me" }))).rejects.toThrow(OTHER_ACCOUNT);
    await expect(outbox.save("me", message({ id: "m1", conversation_id: "" }))).rejects.toThrow(OTHER_ACCOUNT);
    expect(workers.flatMap((worker) => worker.requests).filter((r) => r.op === "save")).toEqual([]);

    const database = new OutboxDatabase(indexedDB);
    const cases = [
      { account: "me", message: message({ id: "m1", author_id: "other" }) },
      { account: "me", message: message({ id: "m1", conversation_id: "" }) },
      { account: "me" },
    ];
    for (const [index, fields] of cases.entries()) {
      expect(await database.handle({ request: index + 1, op: "save", ...fields })).toEqual({ request: index + 1, error: NOT_SAVED });
    }
    expect(await database.handle({ request: 9, op: "send", account: "me" })).toEqual({ request: 9, error: UNKNOWN_OP });
    database.close();
    expect(await rawRows()).toEqual([]);
  });

  it("drops a conversation's rows and, at sign-out, the account's, leaving others alone", async () => {
    await outbox.save("me", message({ id: "m1", conversation_id: "gone" }));
    await outbox.save("me", message({ id: "m2", conversation_id: "kept" }));
    await outbox.save("you", message({ id: "y1", author_id: "you", conversation_id: "gone" }));

    await outbox.removeConversation("me", "gone");
    expect((await rawRows()).map((row) => row.key).sort()).toEqual(['["me","m2"]', '["you","y1"]']);

    await clearAccountCaches({ slot: 1, uid: "me", userId: null });
    expect((await rawRows()).map((row) => row.key)).toEqual(['["you","y1"]']);
  });
});

describe("the outbox worker failing", () => {
  it("rejects what was pending, ends the worker and starts a new one for the next request", async () => {
    await outbox.count("me");
    const first = workers[0]!;
    first.hold();
    const pending = outbox.save("me", message({ id: "m1" }));
    await Promise.resolve();
    first.crash();
    await expect(pending).rejects.toThrow(WORKER_FAILED);
    expect(first.terminated).toBe(true);

    await outbox.save("me", message({ id: "m1" }));
    expect(workers).toHaveLength(2);
    expect(await outbox.count("me")).toBe(1);
  });
});

describe("a database an older window keeps open", () => {
  it("fails every request with the blocked sentence", async () => {
    const blockedFactory = {
      open() {
        const request = {} as IDBOpenDBRequest;
        queueMicrotask(() => request.onblocked?.(new Event("blocked") as IDBVersionChangeEvent));
        return request;
      },
    } as unknown as IDBFactory;
    const database = new OutboxDatabase(blockedFactory);
    for (const [index, op] of ["save", "count", "read", "remove"].entries()) {
      const reply = await database.handle({ request: index + 1, op, account: "me", message: message({ id: "m1" }), id: "m1", conversation: "c1" });
      expect(reply).toEqual({ request: index + 1, error: BLOCKED });
    }
  });
});

describe("legacy local-storage rows", () => {
  const legacyKey = (account: string, id: string) => LEGACY_PREFIX + JSON.stringify([account, id]);

  it("moves the account's valid rows, and leaves other accounts' and malformed ones", async () => {
    localStorage.setItem(legacyKey("me", "old1"), JSON.stringify(message({ id: "old1" })));
    localStorage.setItem(legacyKey("you", "y1"), JSON.stringify(message({ id: "y1", author_id: "you" })));
    localStorage.setItem(legacyKey("me", "bad-id"), JSON.stringify(message({ id: "different" })));
    localStorage.setItem(legacyKey("me", "no-body"), JSON.stringify({ ...message({ id: "no-body" }), body: 5 }));
    localStorage.setItem(legacyKey("me", "garbled"), "{not json");
    localStorage.setItem(LEGACY_PREFIX + "not-a-key", JSON.stringify(message({ id: "x" })));

    expect((await outbox.read("me", "c1")).map((m) => [m.id, m.status])).toEqual([["old1", "failed"]]);
    expect(localStorage.getItem(legacyKey("me", "old1"))).toBeNull();
    for (const key of [legacyKey("you", "y1"), legacyKey("me", "bad-id"), legacyKey("me", "no-body"), legacyKey("me", "garbled"), LEGACY_PREFIX + "not-a-key"]) {
      expect(localStorage.getItem(key)).not.toBeNull();
    }
  });

  it("keeps a row whose save failed and moves it on the next operation", async () => {
    localStorage.setItem(legacyKey("me", "old1"), JSON.stringify(message({ id: "old1" })));
    let crashNext = true;
    outbox.useFactory(() => {
      const worker = inProcessWorker();
      workers.push(worker);
      if (crashNext) {
        crashNext = false;
        worker.hold();
        const post = worker.postMessage.bind(worker);
        worker.postMessage = (request) => {
          post(request);
          queueMicrotask(() => worker.crash());
        };
      }
      return worker;
    });
    await expect(outbox.count("me")).rejects.toThrow(WORKER_FAILED);
    expect(localStorage.getItem(legacyKey("me", "old1"))).not.toBeNull();

    expect(await outbox.count("me")).toBe(1);
    expect(localStorage.getItem(legacyKey("me", "old1"))).toBeNull();
  });
});
