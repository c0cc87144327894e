import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import type { RealtimeFrame, RealtimeListener } from "../../app/realtime/frames.js";
import { UNSAVED_SEQ } from "../types.js";
import { chatListCache } from "./chatListCache.js";
import { cacheWorker } from "./client.js";
import { conversationCache } from "./conversationCache.js";
import { ACCESS_CLEAR_GAP_MS, FLUSH_MS, realtimeMessageCache } from "./realtimeMessageCache.js";
import { InThreadWorker, message } from "./testSupport.js";
import { READ_SAVED_EVENT, RELOAD_DELAY_MS, RELOAD_EVERY_MS, UNREAD_CHANGED_EVENT, unreadWatcher } from "./unreadWatcher.js";
import { ChatCacheCore } from "./workerCore.js";

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

let clock: ManualClock & { restore(): void };
let core: ChatCacheCore;
let worker: InThreadWorker;
let n = 0;
let account: string;

beforeEach(async () => {
  clock = installManualClock();
  core = new ChatCacheCore({ indexedDB: new IDBFactory() });
  cacheWorker().replaceFactory(() => (worker = new InThreadWorker(core)));
  account = `rt-${++n}`;
  // Start this test's worker so `worker` is never an earlier test's.
  await cacheWorker().ask({ op: "clearLists", account: "nobody" });
  worker.received = [];
});
afterEach(() => clock.restore());

const created = (m: ReturnType<typeof message>): RealtimeFrame => ({ type: "message.created", message: m, conversation_id: m.conversation_id });

describe("realtimeMessageCache", () => {
  it("writes the events of 100 ms in one batch per conversation, the later event of a message winning", async () => {
    const delivered = vi.fn(async () => undefined);
    const engine = realtimeMessageCache(account, "p-me", delivered);
    engine.receive(created(message("c1", 1)));
    engine.receive(created(message("c1", 2, { author_id: "p-me" })));
    engine.receive({ type: "message.updated", message: message("c1", 1, { body: "edited" }) });
    engine.receive(created(message("c2", 7)));
    clock.advance(FLUSH_MS - 1);
    await settle();
    expect(worker.received).toHaveLength(0);
    clock.advance(1);
    await settle();
    const writes = worker.received.filter((r) => r.op === "write");
    expect(writes.map((w) => [w.cid, w.messages?.map((m) => m.seq), w.hasMore])).toEqual([
      ["c1", [1, 2], true],
      ["c2", [7], true],
    ]);
    expect((await conversationCache.read(account, "c1"))?.messages.map((m) => m.body)).toEqual(["edited", "message 2"]);
    // My own message 2 does not count; message 1 is someone else's.
    expect(delivered.mock.calls).toEqual([
      ["c1", 1],
      ["c2", 7],
    ]);
  });

  it.each([
    ["without an id", { ...message("c1", 1), id: undefined }],
    ["without a conversation", { ...message("c1", 1), conversation_id: undefined }],
    ["with a fractional seq", message("c1", 1.5)],
    ["with the unsaved seq", message("c1", UNSAVED_SEQ)],
  ])("ignores a message %s", async (_name, m) => {
    const engine = realtimeMessageCache(account, "p-me", async () => undefined);
    engine.receive({ type: "message.created", message: m });
    clock.advance(FLUSH_MS);
    await settle();
    expect(worker.received.filter((r) => r.op === "write")).toEqual([]);
  });

  it("an access change drops what was collected and clears the account", async () => {
    await conversationCache.write(account, "c0", [message("c0", 1)], false);
    const delivered = vi.fn(async () => undefined);
    const engine = realtimeMessageCache(account, "p-me", delivered);
    engine.receive(created(message("c1", 1)));
    engine.receive({ type: "space.access_changed", project_id: "p" });
    clock.advance(FLUSH_MS);
    await settle();
    expect(worker.received.map((r) => r.op)).toEqual(["write", "clearAccount"]);
    expect(await conversationCache.read(account, "c0")).toBeNull();
    expect(delivered).not.toHaveBeenCalled();
  });

  it("access changes clear the account at most once a minute, one trailing clear for a burst; one naming a chat drops that chat only", async () => {
    await conversationCache.write(account, "c1", [message("c1", 1)], false);
    await conversationCache.write(account, "c2", [message("c2", 1)], false);
    const engine = realtimeMessageCache(account, "p-me", async () => undefined);
    engine.receive({ type: "space.access_changed", conversation_id: "c1" });
    await settle();
    expect(await conversationCache.read(account, "c1")).toBeNull();
    expect(await conversationCache.read(account, "c2")).not.toBeNull();

    const clears = () => worker.received.filter((r) => r.op === "clearAccount").length;
    engine.receive({ type: "space.access_changed", project_id: "p" });
    for (let i = 0; i < 5; i++) engine.receive({ type: "files.permissions_changed", project_id: "p" });
    await settle();
    expect(clears()).toBe(1);
    clock.advance(ACCESS_CLEAR_GAP_MS - 1);
    await settle();
    expect(clears()).toBe(1);
    clock.advance(1);
    await settle();
    expect(clears()).toBe(2);
    clock.advance(ACCESS_CLEAR_GAP_MS * 3);
    await settle();
    expect(clears()).toBe(2);
    engine.stop();
  });

  it("a membership change removes that thread, its collected messages and the list snapshots", async () => {
    await conversationCache.write(account, "c1", [message("c1", 1)], false);
    await chatListCache.write(account, "all", { conversations: [] });
    const engine = realtimeMessageCache(account, "p-me", async () => undefined);
    engine.receive(created(message("c1", 2)));
    engine.receive(created(message("c2", 2)));
    engine.receive({ type: "conversation.members", conversation_id: "c1" });
    clock.advance(FLUSH_MS);
    await settle();
    expect(await conversationCache.read(account, "c1")).toBeNull();
    expect(await conversationCache.read(account, "c2")).not.toBeNull();
    expect(await chatListCache.read(account, "all")).toBeNull();
  });

  it("drops the outbox rows of a chat only when the account itself left it", async () => {
    const dropped: string[] = [];
    const drop = async (a: string, cid: string) => void dropped.push(a + "/" + cid);
    const engine = realtimeMessageCache(account, "p-me", async () => undefined, drop);
    engine.receive({ type: "conversation.members", conversation_id: "c1", user_id: "p-other", left: true });
    engine.receive({ type: "conversation.members", conversation_id: "c2", user_id: "p-me", left: false });
    engine.receive({ type: "conversation.members", conversation_id: "c3", user_id: account, left: true });
    engine.receive({ type: "conversation.members", conversation_id: "c4", user_id: "p-me", left: true });
    await settle();
    expect(dropped).toEqual([account + "/c4"]);
  });

  it("no delivered mark when the thread was removed while the write ran, or after stop", async () => {
    const delivered = vi.fn(async () => undefined);
    const engine = realtimeMessageCache(account, "p-me", delivered);
    engine.receive(created(message("c1", 1)));
    clock.advance(FLUSH_MS);
    engine.receive({ type: "conversation.personal", conversation_id: "c1" });
    await settle();
    const other = realtimeMessageCache(account, "p-me", delivered);
    other.receive(created(message("c3", 1)));
    other.stop();
    clock.advance(FLUSH_MS);
    await settle();
    expect(delivered).not.toHaveBeenCalled();
  });
});

describe("unreadWatcher", () => {
  function channel() {
    const listeners = new Set<RealtimeListener>();
    const sent: unknown[] = [];
    return {
      sent,
      emit: (frame: RealtimeFrame) => listeners.forEach((l) => l(frame)),
      subscribe: (l: RealtimeListener) => (listeners.add(l), () => listeners.delete(l)),
      send: (frame: unknown) => void sent.push(frame),
    };
  }

  // [frame, reloads]
  const cases: [string, RealtimeFrame, boolean][] = [
    ["connected", { type: "connected" }, true],
    ["someone else's message", { type: "message.created", message: { author_id: "other" } }, true],
    ["my own message", { type: "message.created", message: { author_id: "me" } }, false],
    ["a deleted message", { type: "message.deleted", message: {} }, true],
    ["my read", { type: "read.updated", user_id: "me" }, true],
    ["someone else's read", { type: "read.updated", user_id: "other" }, false],
    ["my section seen", { type: "section.seen", user_id: "me" }, true],
    ["a task change", { type: "task.changed" }, true],
    ["meeting notes", { type: "meeting.notes" }, true],
    ["typing", { type: "typing", user_id: "other" }, false],
    ["presence", { type: "presence", user_id: "other" }, false],
  ];
  it.each(cases)("%s", (_name, frame, reloads) => {
    const c = channel();
    const reload = vi.fn();
    const stop = unreadWatcher(c, "me", reload);
    c.emit(frame);
    clock.advance(RELOAD_DELAY_MS);
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
    stop();
  });

  it("reloads once for a burst, asks for a refresh on an access change, and follows my window events", () => {
    const c = channel();
    const reload = vi.fn();
    const stop = unreadWatcher(c, "me", reload, { uid: "uid-me" });
    c.emit({ type: "space.access_changed" });
    clock.advance(200);
    c.emit({ type: "conversation.created" });
    clock.advance(RELOAD_DELAY_MS - 200);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(c.sent).toEqual([{ type: "refresh" }]);
    window.dispatchEvent(new CustomEvent(READ_SAVED_EVENT, { detail: { account: "someone" } }));
    clock.advance(RELOAD_DELAY_MS);
    expect(reload).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new CustomEvent(READ_SAVED_EVENT, { detail: { account: "me" } }));
    clock.advance(RELOAD_DELAY_MS);
    expect(reload).toHaveBeenCalledTimes(2);
    // The same account named by its sign-in uid.
    window.dispatchEvent(new CustomEvent(UNREAD_CHANGED_EVENT, { detail: { account: "uid-me" } }));
    clock.advance(RELOAD_DELAY_MS);
    expect(reload).toHaveBeenCalledTimes(3);
    stop();
    c.emit({ type: "connected" });
    clock.advance(RELOAD_EVERY_MS * 2);
    expect(reload).toHaveBeenCalledTimes(3);
  });

  it("reloads every two minutes while visible", () => {
    const reload = vi.fn();
    const stop = unreadWatcher(channel(), "me", reload);
    clock.advance(RELOAD_EVERY_MS + RELOAD_DELAY_MS);
    expect(reload).toHaveBeenCalledTimes(1);
    stop();
  });
});
