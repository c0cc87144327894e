import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../app/api/errors.js";
import { installManualClock } from "../../app/api/testSupport.js";
import type { Conversation } from "../types.js";
import { ChatListModel, LIST_TIMEOUT_MS, REFRESH_FAILED, resetSignatures, type ChatListDeps } from "./chatListModel.js";
import type { ChatListAnswer } from "./listRules.js";

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const chat = (id: string, unread = 0) => ({ id, unread, kind: "group", is_call: false }) as Conversation;
const answer = (...c: Conversation[]): ChatListAnswer => ({ conversations: c, calls: { total: 0, unread: 0, unread_chats: 0 } });
const key = { account: "uid-1", user: "p-1", workspace: "ws1", scope: "all", selected: null };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function fakeDeps(snapshot: unknown = null) {
  const calls: ReturnType<typeof deferred<ChatListAnswer>>[] = [];
  const deps = {
    fetchList: vi.fn((_key, _signal: AbortSignal) => {
      const d = deferred<ChatListAnswer>();
      calls.push(d);
      return d.promise;
    }),
    readSnapshot: vi.fn(async () => snapshot),
    writeSnapshot: vi.fn(async () => undefined),
    clearSnapshots: vi.fn(async () => undefined),
    dropThreads: vi.fn(async () => undefined),
    unreadChanged: vi.fn(),
  } satisfies ChatListDeps;
  return { deps, calls };
}

let clock: ReturnType<typeof installManualClock>;
beforeEach(() => {
  clock = installManualClock();
  resetSignatures();
});
afterEach(() => clock.restore());

describe("ChatListModel", () => {
  it("shows the snapshot before the network answers, and the answer replaces it and is written back", async () => {
    const { deps, calls } = fakeDeps(answer(chat("cached")));
    const model = new ChatListModel(key, deps);
    await settle();
    expect(model.getSnapshot()).toMatchObject({ data: answer(chat("cached")), loading: true });
    calls[0]!.resolve(answer(chat("fresh")));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ data: answer(chat("fresh")), loading: false, error: null });
    expect(deps.writeSnapshot).toHaveBeenCalledWith("uid-1", JSON.stringify(["p-1", "ws1", "all", null]), answer(chat("fresh")));
  });

  it("keeps a fresher answer over a snapshot that arrives late", async () => {
    const late = deferred<unknown>();
    const { deps, calls } = fakeDeps();
    deps.readSnapshot.mockImplementation(() => late.promise);
    const model = new ChatListModel(key, deps);
    calls[0]!.resolve(answer(chat("fresh")));
    await settle();
    late.resolve(answer(chat("stale")));
    await settle();
    expect(model.getSnapshot().data).toEqual(answer(chat("fresh")));
  });

  it("runs one request at a time; asking meanwhile runs exactly one more afterwards", async () => {
    const { deps, calls } = fakeDeps();
    const model = new ChatListModel(key, deps);
    model.reload();
    model.reload();
    expect(calls).toHaveLength(1);
    calls[0]!.resolve(answer());
    await settle();
    expect(calls).toHaveLength(2);
    calls[1]!.resolve(answer());
    await settle();
    expect(calls).toHaveLength(2);
  });

  it("raises the unread event only when the signature changes", async () => {
    const { deps, calls } = fakeDeps();
    const model = new ChatListModel(key, deps);
    for (const [i, unread] of [[0, 1], [1, 1], [2, 2]] as const) {
      if (i > 0) model.reload();
      calls[i]!.resolve(answer(chat("a", unread)));
      await settle();
    }
    expect(deps.unreadChanged.mock.calls).toEqual([["uid-1"]]);
  });

  it.each([401, 403, 404])("a %i drops the data, this workspace's threads and its snapshot, and nothing of the account beyond", async (status) => {
    const { deps, calls } = fakeDeps(answer(chat("w1-a"), chat("w1-b")));
    const model = new ChatListModel(key, deps);
    await settle();
    calls[0]!.reject(new ApiError(status, "x", "No."));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ data: undefined, error: { status } });
    expect(deps.dropThreads).toHaveBeenCalledWith("uid-1", ["w1-a", "w1-b"]);
    expect(deps.writeSnapshot).toHaveBeenCalledWith("uid-1", JSON.stringify(["p-1", "ws1", "all", null]), null);
    expect(deps.clearSnapshots).not.toHaveBeenCalled();
  });

  it("a refusal that lands before the snapshot is read still drops the snapshot's threads", async () => {
    const late = deferred<unknown>();
    const { deps, calls } = fakeDeps();
    deps.readSnapshot.mockImplementation(() => late.promise);
    const model = new ChatListModel(key, deps);
    calls[0]!.reject(new ApiError(403, "x", "No."));
    await settle();
    late.resolve(answer(chat("w1-a")));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ data: undefined, error: { status: 403 } });
    expect(deps.dropThreads).toHaveBeenCalledWith("uid-1", ["w1-a"]);
  });

  it("keeps the rows on other failures and reports status 0 with its sentence; a stalled request ends after 20 s", async () => {
    const { deps, calls } = fakeDeps(answer(chat("kept")));
    const model = new ChatListModel(key, deps);
    await settle();
    calls[0]!.reject(new TypeError("network"));
    await settle();
    expect(model.getSnapshot()).toMatchObject({ data: answer(chat("kept")), error: { status: 0, code: "offline", message: REFRESH_FAILED } });
    model.reload();
    const signal = deps.fetchList.mock.calls[1]![1];
    clock.advance(LIST_TIMEOUT_MS);
    expect(signal.aborted).toBe(true);
  });

  it("invalidate drops what is shown and the account's list snapshots, and asks again", async () => {
    const { deps, calls } = fakeDeps();
    const model = new ChatListModel(key, deps);
    calls[0]!.resolve(answer(chat("a")));
    await settle();
    model.invalidate();
    expect(model.getSnapshot()).toMatchObject({ data: undefined, loading: true });
    expect(deps.clearSnapshots).toHaveBeenCalledWith("uid-1");
    expect(calls).toHaveLength(2);
  });
});
