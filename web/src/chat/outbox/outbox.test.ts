import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearAccountCaches } from "../../app/accounts/cacheHooks.js";
import { storageKeys } from "../../app/accounts/index.js";
import { OutboxDatabase, type OutboxRow } from "./database.js";
import { message } from "../testMessages.js";
import { BLOCKED, LEGACY_PREFIX, NOT_SAVED, OTHER_ACCOUNT, OUTBOX_DB, outbox, UNKNOWN_OP, WORKER_FAILED } from "./index.js";

// The account is the sign-in uid "u-me"; its person id, the author id of its
// messages (and the test messages' default), is "me". Using one for the other fails.
const UID = "u-me";
const ME = "me";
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
  it("keeps one failed copy per uid and id, without expiring links, readable by conversation", async () => {
    const first = message({ id: "m1", status: "sending", attachments: [photo] });
    await outbox.save(UID, first, ME);
    await outbox.save(UID, { ...first, body: "edited before the retry" }, ME);
    await outbox.save(UID, message({ id: "m2", conversation_id: "c2" }), ME);

    const rows = await rawRows();
    expect(rows.map((row) => row.key).sort()).toEqual(['["u-me","m1"]', '["u-me","m2"]']);
    const kept = rows.find((row) => row.key === '["u-me","m1"]')!;
    expect(kept.account).toBe(UID);
    expect(kept.message.status).toBe("failed");
    expect(kept.message.author_id).toBe(ME);
    expect(kept.message.body).toBe("edited before the retry");
    expect(kept.message.attachments).toEqual([{ ...photo, url: null, thumb_url: null }]);

    expect((await outbox.read(UID, "c1")).map((m) => m.id)).toEqual(["m1"]);
    expect(await outbox.count(UID)).toBe(2);
    // Nothing is filed under the person id.
    expect(await outbox.count(ME)).toBe(0);
    expect(await outbox.read(ME, "c1")).toEqual([]);

    await outbox.remove(ME, "m2");
    expect(await outbox.count(UID)).toBe(2);
    await outbox.remove(UID, "m1");
    await outbox.remove(UID, "never-saved");
    expect(await outbox.read(UID, "c1")).toEqual([]);
    expect(await outbox.count(UID)).toBe(1);
  });

  it("refuses a message that is not the person's own before the worker and again inside it", async () => {
    const refused: [string, Parameters<typeof outbox.save>][] = [
      ["another author", [UID, message({ id: "m1", author_id: "other" }), ME]],
      ["the uid as the person", [UID, message({ id: "m1" }), UID]],
      ["no person", [UID, message({ id: "m1" }), ""]],
      ["no id", [UID, message({ id: "" }), ME]],
      ["no conversation", [UID, message({ id: "m1", conversation_id: "" }), ME]],
    ];
    for (const [name, args] of refused) {
      await expect(outbox.save(...args), name).rejects.toThrow(OTHER_ACCOUNT);
    }
    expect(workers.flatMap((worker) => worker.requests).filter((r) => r.op === "save")).toEqual([]);

    const database = new OutboxDatabase(indexedDB);
    const cases = [
      { account: UID, person: ME, message: message({ id: "m1", author_id: "other" }) },
      { account: UID, person: ME, message: message({ id: "m1", conversation_id: "" }) },
      // The uid is no author: a request without the person id stores nothing.
      { account: ME, message: message({ id: "m1" }) },
      { account: UID, person: UID, message: message({ id: "m1" }) },
      { account: UID, person: ME },
    ];
    for (const [index, fields] of cases.entries()) {
      expect(await database.handle({ request: index + 1, op: "save", ...fields })).toEqual({ request: index + 1, error: NOT_SAVED });
    }
    expect(await database.handle({ request: 9, op: "send", account: UID })).toEqual({ request: 9, error: UNKNOWN_OP });
    database.close();
    expect(await rawRows()).toEqual([]);
  });

  it("drops a conversation's rows and, at sign-out, the account's, leaving others alone", async () => {
    await outbox.save(UID, message({ id: "m1", conversation_id: "gone" }), ME);
    await outbox.save(UID, message({ id: "m2", conversation_id: "kept" }), ME);
    await outbox.save("u-you", message({ id: "y1", author_id: "you", conversation_id: "gone" }), "you");
    // A row an earlier build filed under the person id.
    const database = new OutboxDatabase(indexedDB);
    await database.handle({ request: 1, op: "save", account: ME, person: ME, message: message({ id: "early" }) });
    database.close();

    await outbox.removeConversation(UID, "gone");
    expect((await rawRows()).map((row) => row.key).sort()).toEqual(['["me","early"]', '["u-me","m2"]', '["u-you","y1"]']);

    await clearAccountCaches({ slot: 1, uid: UID, userId: ME });
    expect((await rawRows()).map((row) => row.key)).toEqual(['["u-you","y1"]']);
  });
});

describe("the outbox worker failing", () => {
  it("rejects what was pending, ends the worker and starts a new one for the next request", async () => {
    await outbox.count(UID);
    const first = workers[0]!;
    first.hold();
    const pending = outbox.save(UID, message({ id: "m1" }), ME);
    await Promise.resolve();
    first.crash();
    await expect(pending).rejects.toThrow(WORKER_FAILED);
    expect(first.terminated).toBe(true);

    await outbox.save(UID, message({ id: "m1" }), ME);
    expect(workers).toHaveLength(2);
    expect(await outbox.count(UID)).toBe(1);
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
      const reply = await database.handle({
        request: index + 1,
        op,
        account: UID,
        person: ME,
        message: message({ id: "m1" }),
        id: "m1",
        conversation: "c1",
      });
      expect(reply).toEqual({ request: index + 1, error: BLOCKED });
    }
  });
});

describe("legacy local-storage rows", () => {
  const legacyKey = (account: string, id: string) => LEGACY_PREFIX + JSON.stringify([account, id]);
  // The account list, as the sign-in writes it, tells the outbox the uid's person id.
  const signedIn = (uid: string, person: string) =>
    localStorage.setItem(storageKeys.accounts, JSON.stringify([{ slot: 1, uid, userId: person, name: "", email: "", avatar: null }]));

  it("moves the account's valid rows, and leaves other accounts' and malformed ones", async () => {
    signedIn(UID, ME);
    localStorage.setItem(legacyKey(UID, "old1"), JSON.stringify(message({ id: "old1" })));
    localStorage.setItem(legacyKey("u-you", "y1"), JSON.stringify(message({ id: "y1", author_id: "you" })));
    // Keyed by the person id, or authored by the uid: neither is this account's.
    localStorage.setItem(legacyKey(ME, "by-person"), JSON.stringify(message({ id: "by-person" })));
    localStorage.setItem(legacyKey(UID, "uid-author"), JSON.stringify(message({ id: "uid-author", author_id: UID })));
    localStorage.setItem(legacyKey(UID, "bad-id"), JSON.stringify(message({ id: "different" })));
    localStorage.setItem(legacyKey(UID, "no-body"), JSON.stringify({ ...message({ id: "no-body" }), body: 5 }));
    localStorage.setItem(legacyKey(UID, "garbled"), "{not json");
    localStorage.setItem(LEGACY_PREFIX + "not-a-key", JSON.stringify(message({ id: "x" })));

    expect((await outbox.read(UID, "c1")).map((m) => [m.id, m.status])).toEqual([["old1", "failed"]]);
    expect((await rawRows()).map((row) => [row.key, row.account])).toEqual([['["u-me","old1"]', UID]]);
    expect(localStorage.getItem(legacyKey(UID, "old1"))).toBeNull();
    const left = [
      legacyKey("u-you", "y1"),
      legacyKey(ME, "by-person"),
      legacyKey(UID, "uid-author"),
      legacyKey(UID, "bad-id"),
      legacyKey(UID, "no-body"),
      legacyKey(UID, "garbled"),
      LEGACY_PREFIX + "not-a-key",
    ];
    for (const key of left) expect(localStorage.getItem(key), key).not.toBeNull();
  });

  it("waits for the person id: a count before it is known leaves the rows, a save with it moves them", async () => {
    localStorage.setItem(legacyKey(UID, "old1"), JSON.stringify(message({ id: "old1" })));
    expect(await outbox.count(UID)).toBe(0);
    expect(localStorage.getItem(legacyKey(UID, "old1"))).not.toBeNull();

    await outbox.save(UID, message({ id: "new1" }), ME);
    expect(localStorage.getItem(legacyKey(UID, "old1"))).toBeNull();
    expect((await outbox.read(UID, "c1")).map((m) => m.id).sort()).toEqual(["new1", "old1"]);
  });

  it("keeps a row whose save failed and moves it on the next operation", async () => {
    signedIn(UID, ME);
    localStorage.setItem(legacyKey(UID, "old1"), JSON.stringify(message({ id: "old1" })));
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
    await expect(outbox.count(UID)).rejects.toThrow(WORKER_FAILED);
    expect(localStorage.getItem(legacyKey(UID, "old1"))).not.toBeNull();

    expect(await outbox.count(UID)).toBe(1);
    expect(localStorage.getItem(legacyKey(UID, "old1"))).toBeNull();
  });

  it("clears the signed-out account's legacy rows under either id, and no other's", async () => {
    for (const key of [legacyKey(UID, "a"), legacyKey(ME, "b"), legacyKey("u-you", "c")]) {
      localStorage.setItem(key, JSON.stringify(message({ id: "x" })));
    }
    await clearAccountCaches({ slot: 1, uid: UID, userId: ME });
    expect(Object.keys(localStorage).filter((key) => key.startsWith(LEGACY_PREFIX))).toEqual([legacyKey("u-you", "c")]);
  });
});
