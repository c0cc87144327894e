import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { OUTBOX_DB, outbox, SAVE_LIMIT_MS, type OutboxRow } from "../outbox/index.js";
import { deleteDatabase, inProcessWorker } from "../outbox/testSupport.js";
import { message } from "../testMessages.js";
import type { Message } from "../types.js";
import { SEND_LIMIT_MS } from "./requests.js";
import { ConversationSession, REFRESH_EVERY_MS, UNAVAILABLE, type ConversationSnapshot } from "./session.js";
import { held, memoryCache, settle, startTestService, type Answer, type TestService } from "./testService.js";

// The tab's sign-in uid keys the device stores; "me" is its person id, the author
// of its messages and the user of its reads. Using one for the other fails.
const UID = "u-me";
const me = { id: "me", name: "Me Myself", avatar_url: null };
const emptyPage = { status: 200, body: { messages: [], has_more: false, reads: [] } };

let clock: ManualClock & { restore(): void };
let service: TestService;
let sessions: ConversationSession[];

function open(cache = memoryCache()): ConversationSession {
  const session = new ConversationSession("c1", UID, () => me, { send: () => {}, connected: () => true }, { cache });
  sessions.push(session);
  session.start();
  return session;
}

function outboxRows(): Promise<OutboxRow[]> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(OUTBOX_DB);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const all = request.result.transaction("messages").objectStore("messages").getAll();
      all.onsuccess = () => {
        request.result.close();
        resolve(all.result as OutboxRow[]);
      };
    };
  });
}

function storedCopy(sent: Message, seq: number): Message {
  const { status: _status, ...rest } = sent;
  return { ...rest, seq };
}

const shown = (snapshot: ConversationSnapshot) => snapshot.messages.map((m) => `${m.body}|${m.status ?? m.seq}`);

beforeEach(() => {
  clock = installManualClock();
  service = startTestService("me");
  sessions = [];
  outbox.useFactory(() => inProcessWorker());
  service.routes.set("GET /conversations/c1/messages", () => emptyPage);
  service.routes.set("POST /conversations/c1/delivered", () => ({ status: 204 }));
  service.routes.set("GET /conversations/c1/receipts", () => ({ status: 200, body: { messages: [] } }));
});

afterEach(async () => {
  for (const session of sessions) session.stop();
  clock.restore();
  service.restore();
  outbox.useFactory(() => inProcessWorker());
  await deleteDatabase(OUTBOX_DB);
});

describe("sending", () => {
  // The second outcome is a POST whose answer was lost after the service stored the message.
  it.each([
    ["stored", (sent: Message) => ({ status: 201, body: { message: storedCopy(sent, 7) } })],
    ["lost", () => ({ status: 503, body: { code: "unavailable" } })],
  ])("shows one stored message throughout when message.created beats a held POST answer (%s)", async (_name, outcome) => {
    const answer = held<{ status: number; body: unknown }>();
    service.routes.set("POST /conversations/c1/messages", () => answer.promise);
    const session = open();
    await settle();
    const seen: string[][] = [];
    session.subscribe(() => seen.push(session.snapshot.messages.map((m) => m.id)));

    const sent = await session.send("hello");
    await settle();
    expect(shown(session.snapshot)).toEqual(["hello|sending"]);

    session.receive({ type: "message.created", message: storedCopy(sent, 7) });
    // The channel's messages go in with the next frame.
    await vi.waitFor(() => expect(shown(session.snapshot)).toEqual(["hello|7"]), { timeout: 10_000 });
    expect(await outbox.count(UID)).toBe(0);

    answer.release(outcome(sent));
    await settle();
    expect(shown(session.snapshot)).toEqual(["hello|7"]);
    expect(seen.every((ids) => ids.length === new Set(ids).size && ids.length <= 1)).toBe(true);
    expect(service.callsTo("POST", "/conversations/c1/messages")).toHaveLength(1);
  });

  it("keeps a failed send in the outbox across a reopen, and the retry posts the same id once stored", async () => {
    service.routes.set("POST /conversations/c1/messages", () => ({ status: 503, body: { code: "unavailable" } }));
    const first = open();
    await settle();
    const sent = await first.send("hello outbox");
    await settle();
    expect(shown(first.snapshot)).toEqual(["hello outbox|failed"]);
    expect((await outboxRows()).map((row) => row.key)).toEqual([JSON.stringify([UID, sent.id])]);
    first.stop();

    const reopened = open();
    await settle(10);
    expect(shown(reopened.snapshot)).toEqual(["hello outbox|failed"]);
    expect(reopened.snapshot.state).toBe("ready");

    let stored = 0;
    service.routes.set("POST /conversations/c1/messages", () => ({ status: 201, body: { message: storedCopy(sent, ++stored) } }));
    // A second retry while the first is on its way is not posted again.
    await Promise.all([reopened.retry(sent.id), reopened.retry(sent.id)]);
    await settle();
    expect(shown(reopened.snapshot)).toEqual(["hello outbox|1"]);
    const posts = service.callsTo("POST", "/conversations/c1/messages");
    expect(posts.map((call) => (call.body as { id: string }).id)).toEqual([sent.id, sent.id]);
    expect(await outboxRows()).toEqual([]);
  });

  it("ends a stalled POST as failed at its time limit", async () => {
    service.routes.set("POST /conversations/c1/messages", () => new Promise<never>(() => {}));
    const session = open();
    await settle();
    await session.send("stuck");
    await settle();
    clock.advance(SEND_LIMIT_MS - 1);
    await settle();
    expect(shown(session.snapshot)).toEqual(["stuck|sending"]);
    clock.advance(1);
    await settle();
    expect(shown(session.snapshot)).toEqual(["stuck|failed"]);
  });

  // A crashed worker fails at once; a stuck one at the save's time limit, which replaces it.
  it.each([
    ["crashes", (worker: ReturnType<typeof inProcessWorker>) => queueMicrotask(() => worker.crash())],
    ["never answers", () => clock.advance(SAVE_LIMIT_MS)],
  ])("posts nothing and shows the message as not sent when the outbox worker %s, and Try again keeps it first", async (_name, fail) => {
    service.routes.set("POST /conversations/c1/messages", (call) => ({ status: 201, body: { message: storedCopy(message({ id: (call.body as Message).id, body: "not kept" }), 4) } }));
    const session = open();
    await settle();
    const workers: ReturnType<typeof inProcessWorker>[] = [];
    outbox.useFactory(() => {
      const worker = inProcessWorker();
      workers.push(worker);
      if (workers.length > 1) return worker;
      worker.hold();
      const post = worker.postMessage.bind(worker);
      worker.postMessage = (request) => {
        post(request);
        if (request.op === "save") fail(worker);
      };
      return worker;
    });
    const sending = session.send("not kept");
    await settle();
    clock.advance(SAVE_LIMIT_MS);
    const sent = await sending;
    await settle();
    expect(sent.status).toBe("failed");
    expect(service.callsTo("POST", "/conversations/c1/messages")).toEqual([]);
    expect(shown(session.snapshot)).toEqual(["not kept|failed"]);
    expect(workers[0]!.terminated).toBe(true);

    await session.retry(sent.id);
    await settle();
    expect(workers).toHaveLength(2);
    expect(workers[1]!.requests.map((r) => r.op)).toContain("save");
    expect(service.callsTo("POST", "/conversations/c1/messages").map((c) => (c.body as { id: string }).id)).toEqual([sent.id]);
    expect(shown(session.snapshot)).toEqual(["not kept|4"]);
  });
});

describe("opening", () => {
  it("drops cached messages that a gap separates from the newest page, and pages the gap from the service", async () => {
    const stale = Array.from({ length: 10 }, (_, i) => message({ id: `old${i + 1}`, seq: i + 1, author_id: "ann" }));
    const newest = Array.from({ length: 50 }, (_, i) => message({ id: `new${i + 41}`, seq: i + 41, author_id: "ann" }));
    service.routes.set("GET /conversations/c1/messages", (call) =>
      call.path.includes("before_seq")
        ? { status: 200, body: { messages: [message({ id: "new40", seq: 40, author_id: "ann" })], has_more: true } }
        : { status: 200, body: { messages: newest, has_more: true, reads: [] } },
    );
    const cache = memoryCache({ c1: { messages: stale, hasMore: false } });
    cache.readBefore = async () => ({ messages: stale, hasMore: false });
    const session = open(cache);
    await settle(10);
    expect(session.snapshot.messages.map((m) => m.seq)).toEqual(newest.map((m) => m.seq));
    expect(session.snapshot.hasMore).toBe(true);
    // The cache's older run still does not join up: the service's page is what goes in.
    await session.loadOlder();
    expect(service.callsTo("GET", "/conversations/c1/messages?limit=50&before_seq=41")).toHaveLength(1);
    expect(session.snapshot.messages[0]!.seq).toBe(40);
    expect(session.snapshot.messages.some((m) => m.id.startsWith("old"))).toBe(false);
  });

  it("keeps a cached run that joins up with the newest page", async () => {
    const cached = [message({ id: "m39", seq: 39, author_id: "ann" }), message({ id: "m40", seq: 40, author_id: "ann" })];
    service.routes.set("GET /conversations/c1/messages", () => ({
      status: 200, body: { messages: [message({ id: "m41", seq: 41, author_id: "ann" })], has_more: true, reads: [] },
    }));
    const session = open(memoryCache({ c1: { messages: cached, hasMore: true } }));
    await settle(10);
    expect(session.snapshot.messages.map((m) => m.seq)).toEqual([39, 40, 41]);
  });

  it("catches up after a connect during the first page from that page's newest message, not from nothing", async () => {
    const page = held<{ status: number; body: unknown }>();
    service.routes.set("GET /conversations/c1/messages", (call) =>
      call.path.includes("after_seq") ? { status: 200, body: { messages: [], has_more: false, reads: [] } } : page.promise,
    );
    const session = open();
    await settle();
    session.receive({ type: "connected" });
    await settle();
    expect(service.callsTo("GET", "/conversations/c1/messages?after_seq")).toEqual([]);
    page.release({ status: 200, body: { messages: [message({ id: "m2000", seq: 2000, author_id: "ann" })], has_more: true, reads: [] } });
    await settle(10);
    expect(service.callsTo("GET", "/conversations/c1/messages?after_seq").map((c) => c.path)).toEqual([
      "/conversations/c1/messages?after_seq=2000&limit=100",
    ]);
  });

  it("shows the stored copy, not the outbox's failed one, when only the answer was lost", async () => {
    const lost = message({ id: "m1", body: "reached the service", status: "sending" });
    await outbox.save(UID, lost, me.id);
    service.routes.set("GET /conversations/c1/messages", () => ({
      status: 200,
      body: { messages: [storedCopy(lost, 3)], has_more: false, reads: [] },
    }));
    const session = open();
    await settle(10);
    expect(shown(session.snapshot)).toEqual(["reached the service|3"]);
    expect(await outboxRows()).toEqual([]);
  });

  it("empties the list, the cached thread and its outbox rows on a 404, though the cache showed messages", async () => {
    await outbox.save(UID, message({ id: "unsent" }), me.id);
    const cache = memoryCache({ c1: { messages: [message({ id: "old", seq: 1 })], hasMore: false } });
    const page = held<{ status: number; body: unknown }>();
    service.routes.set("GET /conversations/c1/messages", () => page.promise);
    const session = open(cache);
    await settle(10);
    expect(session.snapshot.messages.map((m) => m.id)).toEqual(["old", "unsent"]);
    expect(session.snapshot.state).toBe("ready");

    page.release({ status: 404, body: { code: "not_found", message: "No such chat." } });
    await settle(10);
    expect(session.snapshot).toMatchObject({ messages: [], state: "error", error: "No such chat.", initialPageSettled: true });
    expect(cache.removed).toEqual(["c1"]);
    expect(await outbox.count(UID)).toBe(0);
  });

  it("turns a 403 on a refresh into the unavailable state", async () => {
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [message({ id: "a", seq: 1 })], has_more: false } }));
    const session = open();
    await settle(10);
    expect(session.snapshot.state).toBe("ready");
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 403, body: { code: "forbidden" } }));
    clock.advance(15_000);
    await settle(10);
    expect(session.snapshot).toMatchObject({ messages: [], state: "error", error: UNAVAILABLE });
  });
});

describe("the cache write", () => {
  it("writes nothing and marks nothing delivered while refreshes bring the same messages and receipts", async () => {
    const mine = message({ id: "a", seq: 1, author_id: "me" });
    service.routes.set("GET /conversations/c1/messages", () => ({
      status: 200, body: { messages: [{ ...mine }], has_more: false, reads: [{ user_id: "ann", last_read_seq: 1 }] },
    }));
    service.routes.set("GET /conversations/c1/receipts", () => ({
      status: 200, body: { messages: [{ id: "a", recipient_count: 1, read_count: 1, delivered_count: 1 }] },
    }));
    const cache = memoryCache();
    const session = open(cache);
    await settle(10);
    clock.advance(REFRESH_EVERY_MS);
    await settle(10);
    clock.advance(1_000);
    await settle();
    const writes = cache.writes.length;
    const delivered = service.callsTo("POST", "/conversations/c1/delivered").length;
    expect(writes).toBeGreaterThan(0);
    for (let tick = 0; tick < 4; tick++) {
      clock.advance(REFRESH_EVERY_MS);
      await settle(10);
    }
    expect(service.callsTo("GET", "/conversations/c1/receipts").length).toBeGreaterThanOrEqual(4);
    expect(cache.writes.length).toBe(writes);
    expect(service.callsTo("POST", "/conversations/c1/delivered").length).toBe(delivered);
    expect(session.snapshot.messages[0]).toMatchObject({ read_count: 1 });
  });

  it("writes the stored messages 250 ms after the last change, then marks them delivered", async () => {
    service.routes.set("GET /conversations/c1/messages", () => ({
      status: 200,
      body: { messages: [message({ id: "a", seq: 1, author_id: "ann" }), message({ id: "b", seq: 3, author_id: "ann" })], has_more: true },
    }));
    service.routes.set("POST /conversations/c1/messages", () => new Promise<never>(() => {}));
    const cache = memoryCache();
    const session = open(cache);
    await settle(10);
    await session.send("mine, unsent");
    await settle();
    clock.advance(249);
    await settle();
    expect(cache.writes).toEqual([]);
    clock.advance(1);
    await settle();
    expect(cache.writes.map((w) => [w.messages.map((m) => m.id), w.hasMore])).toEqual([[["a", "b"], true]]);
    expect(service.callsTo("POST", "/conversations/c1/delivered").map((call) => call.body)).toEqual([{ seq: 3 }]);
  });
});

describe("the read position", () => {
  it("backs off 2, 4, 8, 16, 30 and 30 seconds after failures, and a 403 stops it", async () => {
    const answers: Answer[] = [500, 500, 500, 500, 500, 500, 403].map((status) => ({ status, body: {} }));
    service.routes.set("POST /conversations/c1/read", () => answers.shift() ?? { status: 200, body: { last_read_seq: 9 } });
    const session = open();
    await settle();
    const reads = () => service.callsTo("POST", "/conversations/c1/read");

    session.markRead(9);
    await settle();
    expect(reads()).toHaveLength(1);
    expect(session.snapshot.reads).toContainEqual({ user_id: "me", last_read_seq: 9 });
    for (const [attempt, seconds] of [2, 4, 8, 16, 30, 30].entries()) {
      clock.advance(seconds * 1000 - 1);
      await settle();
      expect(reads()).toHaveLength(attempt + 1);
      clock.advance(1);
      await settle();
      expect(reads()).toHaveLength(attempt + 2);
    }
    clock.advance(120_000);
    await settle();
    expect(reads()).toHaveLength(7);
    expect(reads().every((call) => call.keepalive && (call.body as { seq: number }).seq === 9)).toBe(true);

    // Not above what was asked: nothing goes out.
    session.markRead(9);
    session.markRead(4);
    await settle();
    expect(reads()).toHaveLength(7);
  });

  it("tells the window once the service saved it", async () => {
    service.routes.set("POST /conversations/c1/read", () => ({ status: 200, body: { last_read_seq: 12 } }));
    const events: unknown[] = [];
    const listen = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener("vorpin:read-saved", listen);
    const session = open();
    await settle();
    session.markRead(12);
    await settle();
    window.removeEventListener("vorpin:read-saved", listen);
    expect(events).toEqual([{ account: UID, conversation: "c1" }]);
  });
});

describe("the user's other actions", () => {
  const ann = { id: "ann", name: "Ann Lee" };

  it("shows a reaction at once and puts the message back when the service refuses it", async () => {
    const theirs = message({ id: "m1", seq: 1, author_id: "ann", reactions: [{ emoji: "👍", users: [ann, { id: "me", name: "Me Myself" }] }] });
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [theirs], has_more: false } }));
    const answer = held<{ status: number; body: unknown }>();
    service.routes.set("PUT /messages/m1/reaction", () => answer.promise);
    const session = open();
    await settle(10);

    const reacting = session.react("m1", "🎉");
    await settle();
    expect(session.snapshot.messages[0]!.reactions).toEqual([
      { emoji: "👍", users: [ann] },
      { emoji: "🎉", users: [{ id: "me", name: "Me Myself" }] },
    ]);
    answer.release({ status: 500, body: {} });
    await reacting;
    expect(session.snapshot.messages[0]!.reactions).toEqual(theirs.reactions);
    expect(service.callsTo("PUT", "/messages/m1/reaction")[0]!.body).toEqual({ emoji: "🎉" });
  });

  it("removes an unsent message only on the device, and a stored one on the service", async () => {
    service.routes.set("POST /conversations/c1/messages", () => ({ status: 503, body: {} }));
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [message({ id: "old", seq: 1 })], has_more: false } }));
    service.routes.set("DELETE /messages/old", () => ({ status: 204 }));
    const session = open();
    await settle(10);
    const sent = await session.send("never mind");
    await settle();
    await session.remove(sent.id);
    expect(session.snapshot.messages.map((m) => m.id)).toEqual(["old"]);
    expect(await outbox.count(UID)).toBe(0);
    await session.remove("old");
    // The unsent one was asked about first: the service had never stored it.
    expect(service.calls.filter((call) => call.method === "DELETE").map((call) => call.path)).toEqual([`/messages/${sent.id}`, "/messages/old"]);
  });

  it("deletes a failed message on the service when its send in fact landed, and keeps it while nobody answers", async () => {
    service.routes.set("POST /conversations/c1/messages", () => ({ status: 503, body: {} }));
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [], has_more: false } }));
    const session = open();
    await settle(10);
    const landed = await session.send("landed after all");
    const lost = await session.send("no answer");
    await settle();
    service.routes.set(`DELETE /messages/${landed.id}`, () => ({ status: 204 }));
    await session.remove(landed.id);
    expect(session.snapshot.messages.map((m) => m.id)).toEqual([lost.id]);

    service.routes.set(`DELETE /messages/${lost.id}`, () => ({ status: 503, body: {} }));
    await expect(session.remove(lost.id)).rejects.toMatchObject({ status: 503 });
    expect(session.snapshot.messages.map((m) => [m.id, m.status])).toEqual([[lost.id, "failed"]]);
    expect(await outbox.count(UID)).toBe(1);
  });

  it("pages older messages from below the oldest one, and a 403 there makes the chat unavailable", async () => {
    service.routes.set("GET /conversations/c1/messages", (call) =>
      call.path.includes("before_seq")
        ? { status: 200, body: { messages: [message({ id: "m40", seq: 40 })], has_more: true } }
        : { status: 200, body: { messages: [message({ id: "m50", seq: 50 }), message({ id: "m51", seq: 51 })], has_more: true } },
    );
    const session = open();
    await settle(10);
    await session.loadOlder();
    expect(service.callsTo("GET", "/conversations/c1/messages?limit=50&before_seq=50")).toHaveLength(1);
    expect(session.snapshot.messages.map((m) => m.id)).toEqual(["m40", "m50", "m51"]);

    service.routes.set("GET /conversations/c1/messages", () => ({ status: 403, body: {} }));
    await session.loadOlder();
    expect(session.snapshot).toMatchObject({ messages: [], state: "error", error: UNAVAILABLE });
  });
});

describe("live agent replies", () => {
  const streamFrame = { type: "message.stream", conversation_id: "c1", stream_id: "s1", author_id: "bot", author_name: "Helper", text: "Working on it" };

  it("ends a reply the service no longer runs after fetching the newest page", async () => {
    const session = open();
    await settle(10);
    session.receive(streamFrame);
    expect(session.snapshot.drafts.get("s1")).toMatchObject({ status: "working", text: "Working on it", after: 0 });

    service.routes.set("GET /conversations/c1/streams", () => ({ status: 200, body: { active: ["s1"] } }));
    clock.advance(15_000);
    await settle(10);
    expect(session.snapshot.drafts.get("s1")?.status).toBe("working");

    service.routes.set("GET /conversations/c1/streams", () => ({ status: 200, body: {} }));
    clock.advance(15_000);
    await settle(10);
    expect(session.snapshot.drafts.get("s1")?.status).toBe("checking");

    service.routes.set("GET /conversations/c1/streams", () => ({ status: 200, body: { active: [] } }));
    const newestBefore = service.callsTo("GET", "/conversations/c1/messages?limit=50").length;
    clock.advance(15_000);
    await settle(10);
    expect(session.snapshot.drafts.size).toBe(0);
    // The tick's refresh and the check's own page.
    expect(service.callsTo("GET", "/conversations/c1/messages?limit=50").length - newestBefore).toBe(2);
    expect(service.callsTo("GET", "/conversations/c1/streams?ids=s1").length).toBe(3);

    session.receive(streamFrame);
    expect(session.snapshot.drafts.size).toBe(0);
  });
});

describe("realtime and window events", () => {
  it("asks receipts of my stored messages in slices of 200 and merges only their counts", async () => {
    const mine = Array.from({ length: 250 }, (_, i) => message({ id: `m${i + 1}`, seq: i + 1 }));
    const deleted = message({ id: "gone", seq: 251, deleted_at: "2030-01-01T00:00:00.000Z" });
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [...mine, deleted], has_more: false } }));
    service.routes.set("GET /conversations/c1/receipts", (call) => {
      const ids = decodeURIComponent(new URLSearchParams(call.path.split("?")[1]).get("ids") ?? "").split(",");
      return { status: 200, body: { messages: ids.map((id) => ({ id, read_count: 1 })) } };
    });
    const session = open();
    await settle(10);

    session.receive({ type: "read.updated", conversation_id: "c1", user_id: "ann", last_read_seq: 250 });
    await settle(10);
    const asked = service.callsTo("GET", "/conversations/c1/receipts").map((call) => new URLSearchParams(call.path.split("?")[1]).get("ids")!.split(","));
    expect(asked.map((ids) => ids.length)).toEqual([200, 50]);
    expect(asked.flat()).not.toContain("gone");
    expect(session.snapshot.messages.filter((m) => m.read_count === 1)).toHaveLength(250);
    expect(session.snapshot.reads).toContainEqual({ user_id: "ann", last_read_seq: 250 });
  });

  it("takes a burst of the channel's messages in one pass: one change of the list for all, in order, and an edit among them lands on its message", async () => {
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [message({ id: "m0", seq: 1 })], has_more: false } }));
    const session = open();
    await settle(10);
    const lists: number[] = [];
    session.subscribe(() => lists.push(session.snapshot.messages.length));
    for (let i = 1; i <= 200; i++) {
      session.receive({ type: "message.created", conversation_id: "c1", message: message({ id: `m${i}`, seq: i + 1, author_id: "ann", body: `Message ${i}` }) });
    }
    session.receive({ type: "message.updated", conversation_id: "c1", message: message({ id: "m7", seq: 8, author_id: "ann", body: "Edited", edited_at: "2030-01-01T00:00:00.000Z" }) });
    // Nothing yet: the burst goes in with the next frame.
    expect(session.snapshot.messages).toHaveLength(1);
    await vi.waitFor(() => expect(session.snapshot.messages).toHaveLength(201), { timeout: 10_000 });
    expect(lists.filter((n) => n > 1)).toEqual([201]);
    expect(session.snapshot.messages.map((m) => m.seq)).toEqual(Array.from({ length: 201 }, (_, i) => i + 1));
    expect(session.snapshot.messages.find((m) => m.id === "m7")!.body).toBe("Edited");
    expect(session.lastSeq.current).toBe(201);
  });

  it("acts on the channel's latest: my reaction right after someone else's came in keeps theirs", async () => {
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [message({ id: "m1", seq: 1 })], has_more: false } }));
    const answer = held<{ status: number; body: unknown }>();
    service.routes.set("PUT /messages/m1/reaction", () => answer.promise);
    service.routes.set("POST /messages/m1/reactions", () => answer.promise);
    const session = open();
    await settle(10);
    session.receive({ type: "message.updated", conversation_id: "c1", message: message({ id: "m1", seq: 1, reactions: [{ emoji: "👍", users: [{ id: "ann", name: "Ann" }] }] }) });
    void session.react("m1", "🎉").catch(() => undefined);
    const reactions = session.snapshot.messages[0]!.reactions.map((r) => `${r.emoji}:${r.users.map((u) => u.id).join(",")}`);
    expect(reactions).toEqual(["👍:ann", "🎉:me"]);
  });

  it("starts over after an access change, and shows the chat as unavailable when the reload fails", async () => {
    const cache = memoryCache();
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 200, body: { messages: [message({ id: "a", seq: 1 })], has_more: false } }));
    const session = open(cache);
    await settle(10);
    service.routes.set("GET /conversations/c1/messages", () => ({ status: 500, body: {} }));
    session.receive({ type: "space.access_changed", space_id: "s" });
    expect(session.snapshot).toMatchObject({ messages: [], state: "loading" });
    await settle(10);
    expect(session.snapshot).toMatchObject({ messages: [], state: "error", error: UNAVAILABLE });
    expect(cache.removed).toEqual(["c1"]);
  });

  it("takes in what background sync stored for this account and conversation only", async () => {
    const session = open();
    await settle(10);
    const stored = (account: string, cid: string, id: string) =>
      window.dispatchEvent(
        new CustomEvent("vorpin:messages-stored", { detail: { account, cid, messages: [message({ id, seq: 5, conversation_id: cid })] } }),
      );
    stored("someone", "c1", "theirs");
    stored(me.id, "c1", "by-person-id");
    stored(UID, "c2", "elsewhere");
    stored(UID, "c1", "synced");
    expect(session.snapshot.messages.map((m) => m.id)).toEqual(["synced"]);
    expect(session.lastSeq.current).toBe(5);
  });

  it("leaves out a stored run far below the shown messages, and takes one that joins them", async () => {
    service.routes.set("GET /conversations/c1/messages", () => ({
      status: 200, body: { messages: [message({ id: "m171", seq: 171 }), message({ id: "m172", seq: 172 })], has_more: true, reads: [] },
    }));
    const session = open();
    await settle(10);
    const stored = (seqs: number[]) => window.dispatchEvent(new CustomEvent("vorpin:messages-stored", {
      detail: { account: UID, cid: "c1", messages: seqs.map((seq) => message({ id: `m${seq}`, seq })) },
    }));
    stored([1, 2, 3]);
    expect(session.snapshot.messages.map((m) => m.seq)).toEqual([171, 172]);
    stored([169, 170, 173]);
    expect(session.snapshot.messages.map((m) => m.seq)).toEqual([169, 170, 171, 172, 173]);
  });
});
