import "fake-indexeddb/auto";
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthState } from "../../app/accounts/authState.js";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { RealtimeContext, type RealtimeValue } from "../../app/realtime/context.js";
import type { OutgoingFrame, RealtimeFrame, RealtimeListener } from "../../app/realtime/frames.js";
import { OUTBOX_DB, outbox } from "../outbox/index.js";
import { deleteDatabase, inProcessWorker } from "../outbox/testSupport.js";
import { message } from "../testMessages.js";
import { memoryCache, settle, startTestService, type TestService } from "./testService.js";
import { useConversation } from "./useConversation.js";

// The tab's sign-in: uid "u-me" keys the device stores, "me" is the person id.
const me = { id: "me", name: "Me Myself", avatar_url: null };
const signedIn = (uid: string, person = me.id): AuthState => ({ status: "signedIn", uid, me: { id: person, email: "me@vorpin.test", name: me.name } });
const auth = vi.hoisted(() => ({ state: null as unknown as AuthState }));
vi.mock("../../app/accounts/AuthProvider.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../app/accounts/AuthProvider.js")>()),
  useAuth: () => ({ state: auth.state, signOut: () => Promise.resolve(), retry: () => {}, setMe: () => {} }),
}));

let clock: ManualClock & { restore(): void };
let service: TestService;
let listeners: Set<RealtimeListener>;
let sent: OutgoingFrame[];

function channel(): RealtimeValue {
  return {
    connected: true,
    onlineIn: () => [],
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    send: (frame) => sent.push(frame),
  };
}

function deliver(frame: RealtimeFrame) {
  act(() => {
    for (const listener of [...listeners]) listener(frame);
  });
}

async function flush() {
  await act(() => settle());
}

function render(initial: string) {
  const value = channel();
  const wrapper = ({ children }: { children: ReactNode }) => <RealtimeContext.Provider value={value}>{children}</RealtimeContext.Provider>;
  const cache = memoryCache();
  return renderHook(({ cid }: { cid: string }) => useConversation(cid, me, { deps: { cache } }), {
    wrapper,
    initialProps: { cid: initial },
  });
}

beforeEach(() => {
  auth.state = signedIn("u-me");
  clock = installManualClock();
  service = startTestService("me");
  listeners = new Set();
  sent = [];
  outbox.useFactory(() => inProcessWorker());
  for (const cid of ["c1", "c2"]) {
    service.routes.set(`GET /conversations/${cid}/messages`, () => ({
      status: 200,
      body: { messages: [message({ id: `${cid}-first`, conversation_id: cid, seq: 1, author_id: "ann" })], has_more: false, reads: [] },
    }));
  }
});

afterEach(async () => {
  clock.restore();
  service.restore();
  await deleteDatabase(OUTBOX_DB);
});

describe("useConversation", () => {
  it("shows nothing of the previous conversation once the id changes", async () => {
    const { result, rerender, unmount } = render("c1");
    await flush();
    expect(result.current.messages.map((m) => m.id)).toEqual(["c1-first"]);
    expect(result.current.lastSeq.current).toBe(1);

    rerender({ cid: "c2" });
    expect(result.current.messages).toEqual([]);
    expect(result.current.state).toBe("loading");
    await flush();
    expect(result.current.messages.map((m) => m.id)).toEqual(["c2-first"]);

    // Frames for the old conversation no longer land.
    deliver({ type: "message.created", message: message({ id: "late", conversation_id: "c1", seq: 2 }) });
    expect(result.current.messages.map((m) => m.id)).toEqual(["c2-first"]);
    unmount();
  });

  it("sends typing frames at most every 3 seconds and keeps a typist shown for 5", async () => {
    const { result, unmount } = render("c1");
    await flush();

    act(() => result.current.typed());
    act(() => result.current.typed());
    act(() => clock.advance(3_001));
    act(() => result.current.typed());
    expect(sent).toEqual([
      { type: "typing", conversation_id: "c1" },
      { type: "typing", conversation_id: "c1" },
    ]);

    deliver({ type: "typing", conversation_id: "c1", user_id: "ann", name: "Ann Lee" });
    deliver({ type: "typing", conversation_id: "c1", user_id: "me", name: "Me Myself" });
    expect(result.current.typing).toBe("Ann is typing…");
    act(() => clock.advance(4_000));
    expect(result.current.typing).toBe("Ann is typing…");
    act(() => clock.advance(1_000));
    expect(result.current.typing).toBeNull();

    // Her message ends her typing, and a frame right after it is stale.
    deliver({ type: "typing", conversation_id: "c1", user_id: "ann", name: "Ann Lee" });
    deliver({ type: "message.created", message: message({ id: "hers", seq: 2, author_id: "ann" }) });
    expect(result.current.typing).toBeNull();
    deliver({ type: "typing", conversation_id: "c1", user_id: "ann", name: "Ann Lee" });
    expect(result.current.typing).toBeNull();
    unmount();
  });

  it("catches up after a reconnect in pages from the last stored seq", async () => {
    const { result, unmount } = render("c1");
    await flush();
    const page = (from: number, count: number, more: boolean) => ({
      status: 200,
      body: {
        messages: Array.from({ length: count }, (_, i) => message({ id: `m${from + i}`, seq: from + i, author_id: "ann" })),
        has_more: more,
        reads: [{ user_id: "ann", last_read_seq: from + count - 1 }],
      },
    });
    service.routes.set("GET /conversations/c1/messages", (call) => {
      const after = Number(new URLSearchParams(call.path.split("?")[1]).get("after_seq"));
      return after === 1 ? page(2, 100, true) : page(102, 3, false);
    });
    deliver({ type: "connected" });
    await flush();
    await flush();
    const asked = service.callsTo("GET", "/conversations/c1/messages?after_seq").map((call) => call.path);
    expect(asked).toEqual(["/conversations/c1/messages?after_seq=1&limit=100", "/conversations/c1/messages?after_seq=101&limit=100"]);
    expect(result.current.messages).toHaveLength(104);
    expect(result.current.reads).toEqual([{ user_id: "ann", last_read_seq: 104 }]);
    unmount();
  });

  it("files an unsent message under the tab's uid and starts over when the uid changes", async () => {
    service.routes.set("POST /conversations/c1/messages", () => ({ status: 503, body: { code: "unavailable" } }));
    const { result, rerender, unmount } = render("c1");
    await flush();
    let sent = "";
    await act(async () => void (sent = (await result.current.send("kept")).id));
    await flush();
    expect(result.current.messages.map((m) => [m.id, m.status])).toEqual([
      ["c1-first", undefined],
      [sent, "failed"],
    ]);
    expect(await outbox.count("u-me")).toBe(1);
    expect(await outbox.count("me")).toBe(0);

    // Another sign-in of the same person: its uid's outbox holds nothing.
    auth.state = signedIn("u-other");
    rerender({ cid: "c1" });
    expect(result.current.messages).toEqual([]);
    await flush();
    expect(result.current.messages.map((m) => m.id)).toEqual(["c1-first"]);

    auth.state = signedIn("u-me");
    rerender({ cid: "c1" });
    await flush();
    expect(result.current.messages.map((m) => m.id)).toEqual(["c1-first", sent]);
    unmount();
  });

  it("opens nothing while the tab's signed-in person is not the one given", async () => {
    auth.state = signedIn("u-someone", "someone");
    const { result, unmount } = render("c1");
    await flush();
    expect(result.current.state).toBe("loading");
    expect(service.callsTo("GET", "/conversations/c1/messages")).toEqual([]);
    await expect(result.current.send("nowhere")).rejects.toThrow("This chat is not open.");
    unmount();
  });
});
