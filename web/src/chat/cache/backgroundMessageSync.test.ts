import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { canRetrySync, retrySync, syncProgress } from "../../app/sync/progress.js";
import { backgroundMessageSync, LOCK_PREFIX, type BackgroundSyncDeps } from "./backgroundMessageSync.js";
import { MESSAGES_STORED_EVENT } from "./engineTypes.js";
import type { DiscoverResult, SyncResult } from "./protocol.js";
import { message } from "./testSupport.js";

const settle = () => new Promise((r) => setTimeout(r, 0));

let clock: ManualClock & { restore(): void };
let n = 0;
let account: string;
let stops: (() => void)[];

beforeEach(() => {
  clock = installManualClock();
  account = `bg-${++n}`;
  stops = [];
});
afterEach(() => {
  for (const stop of stops) stop();
  clock.restore();
});

interface Harness {
  deps: Partial<BackgroundSyncDeps>;
  discovered: number;
  steps: string[];
  /** The (account, person) pair each step was asked for. */
  askedAs: Set<string>;
  delivered: [string, number][];
  dropped: string[];
  /** What each conversation's next step answers; default: saved, nothing more. */
  answers: Map<string, (SyncResult | null)[]>;
  ids: string[];
  complete: boolean;
  target: EventTarget;
}

function harness(ids: string[]): Harness {
  const h: Harness = {
    discovered: 0,
    steps: [],
    askedAs: new Set(),
    delivered: [],
    dropped: [],
    answers: new Map(),
    ids,
    complete: true,
    target: new EventTarget(),
    deps: {},
  };
  h.deps = {
    discover: async (): Promise<DiscoverResult> => {
      h.discovered++;
      return { ids: [...h.ids], complete: h.complete };
    },
    page: async (asked, cid, _base, _token, person) => {
      h.steps.push(cid);
      h.askedAs.add(`${asked}/${person}`);
      const queued = h.answers.get(cid);
      if (queued && queued.length > 0) return queued.shift()!;
      return { saved: true, more: false, messages: [], count: 0, deliveredSeq: 0 };
    },
    token: async () => "token",
    base: "http://127.0.0.1:9",
    locks: null,
    online: () => true,
    dropOutbox: async (_account, cid) => void h.dropped.push(cid),
    target: h.target,
  };
  return h;
}

function start(h: Harness) {
  const engine = backgroundMessageSync(
    account,
    "p-me",
    [{ id: "p1", key: "k1", scopes: ["all"] }],
    async (cid, seq) => h.delivered.push([cid, seq]),
    h.deps,
  );
  stops.push(() => engine.stop());
  return engine;
}

async function tick(ms = 1_000) {
  clock.advance(ms);
  await settle();
  await settle();
}

describe("backgroundMessageSync", () => {
  it("discovers, then steps at most 8 conversations a round", async () => {
    const h = harness(Array.from({ length: 10 }, (_, i) => "c" + i));
    start(h);
    await settle();
    await settle();
    expect(h.discovered).toBe(1);
    expect(h.steps).toEqual(["c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"]);
    // Rows are keyed by the uid; the person id only tells the account's own messages apart.
    expect([...h.askedAs]).toEqual([`${account}/p-me`]);
    await tick();
    expect(h.steps.slice(8)).toEqual(["c8", "c9"]);
    expect(syncProgress(account).domains.messages).toMatchObject({ busy: false, failed: false, pending: 0 });
    expect(syncProgress(account).domains.messages.lastSynced).toBe(clock.now());
    await tick(60_000);
    expect(h.discovered).toBe(1);
    expect(h.steps).toHaveLength(10);
  });

  it("goes on with a conversation while its step says more, and marks what came as delivered", async () => {
    const h = harness(["c1"]);
    const stored = vi.fn();
    h.target.addEventListener(MESSAGES_STORED_EVENT, (e) => stored((e as CustomEvent).detail));
    h.answers.set("c1", [
      { saved: true, more: true, messages: [message("c1", 1)], count: 1, deliveredSeq: 1 },
      { saved: true, more: false, messages: [], count: 0, deliveredSeq: 0 },
    ]);
    start(h);
    await settle();
    await tick();
    expect(h.steps).toEqual(["c1", "c1"]);
    expect(h.delivered).toEqual([["c1", 1]]);
    expect(stored).toHaveBeenCalledTimes(1);
    expect(stored.mock.calls[0]![0]).toMatchObject({ account, cid: "c1", messages: [{ seq: 1 }] });
  });

  it("retries a failed step 30 seconds later and reports the failure until it succeeds", async () => {
    const h = harness(["c1"]);
    h.answers.set("c1", [{ saved: false, status: 500 }]);
    start(h);
    await settle();
    await settle();
    expect(syncProgress(account).domains.messages.failed).toBe(true);
    await tick(29_000);
    expect(h.steps).toEqual(["c1"]);
    await tick(1_000);
    expect(h.steps).toEqual(["c1", "c1"]);
    expect(syncProgress(account).domains.messages.failed).toBe(false);
    expect(syncProgress(account).incident?.recovered).toBe(true);
  });

  it("takes the person's retry at once: retries and discovery become due", async () => {
    const h = harness(["c1"]);
    h.answers.set("c1", [{ saved: false, status: 500 }]);
    start(h);
    await settle();
    await settle();
    expect(canRetrySync(account)).toBe(true);
    expect(retrySync(account)).toBe(true);
    await settle();
    await settle();
    expect(h.discovered).toBe(2);
    expect(h.steps).toEqual(["c1", "c1"]);
    expect(syncProgress(account).incident).toMatchObject({ recovered: true, retrying: [], attempted: ["messages"] });
  });

  it.each([403, 404])("never asks again for a conversation that answered %i, and drops its outbox rows", async (status) => {
    const h = harness(["c1", "c2"]);
    h.answers.set("c1", [{ saved: false, status }]);
    start(h);
    await settle();
    await settle();
    expect(h.dropped).toEqual(["c1"]);
    h.target.dispatchEvent(new Event("focus"));
    await tick(60_000);
    expect(h.steps.filter((c) => c === "c1")).toHaveLength(1);
    expect(h.steps.filter((c) => c === "c2")).toHaveLength(2);
  });

  it("repeats an incomplete discovery about 30 seconds later, a complete one only after 300", async () => {
    const h = harness(["c1"]);
    h.complete = false;
    start(h);
    await settle();
    await tick(29_000);
    expect(h.discovered).toBe(1);
    h.complete = true;
    await tick(2_000);
    expect(h.discovered).toBe(2);
    await tick(290_000);
    expect(h.discovered).toBe(2);
    await tick(15_000);
    expect(h.discovered).toBe(3);
  });

  it("a message frame makes its conversation due at the next tick", async () => {
    const h = harness(["c1"]);
    const engine = start(h);
    await settle();
    await settle();
    engine.receive({ type: "message.created", conversation_id: "c9", message: message("c9", 3) });
    await tick();
    expect(h.steps).toEqual(["c1", "c9"]);
  });

  it("a membership frame forgets every conversation and discovers again", async () => {
    const h = harness(["c1", "c2"]);
    const engine = start(h);
    await settle();
    await settle();
    h.ids = ["c3"];
    engine.receive({ type: "conversation.members", conversation_id: "c1" });
    await settle();
    await settle();
    expect(h.discovered).toBe(2);
    h.target.dispatchEvent(new Event("focus"));
    await settle();
    await settle();
    expect(h.steps).toEqual(["c1", "c2", "c3", "c3"]);
  });

  it("does nothing while another tab holds the account's lock", async () => {
    const h = harness(["c1"]);
    const names: string[] = [];
    h.deps.locks = {
      request: async (name: string, _options: LockOptions, run: (lock: Lock | null) => unknown) => {
        names.push(name);
        return run(null);
      },
      query: async () => ({}),
    } as unknown as LockManager;
    start(h);
    await settle();
    await tick();
    expect(names[0]).toBe(LOCK_PREFIX + account);
    expect(h.discovered).toBe(0);
    expect(h.steps).toEqual([]);
  });

  it("without a token after a failure it pauses for 30 seconds", async () => {
    const h = harness(["c1"]);
    h.answers.set("c1", [{ saved: false, status: 0 }]);
    start(h);
    await settle();
    await settle();
    let tokens = 0;
    h.deps.token = async () => (tokens++, null);
    // Recreate with the token function that now fails.
    stops.pop()!();
    start(h);
    await settle();
    await tick(5_000);
    expect(tokens).toBe(1);
    await tick(26_000);
    expect(tokens).toBe(2);
  });

  it("stops: no more steps, no more listeners", async () => {
    const h = harness(["c1"]);
    const engine = start(h);
    await settle();
    await settle();
    engine.stop();
    h.target.dispatchEvent(new Event("focus"));
    engine.receive({ type: "message.created", conversation_id: "c1" });
    await tick(400_000);
    expect(h.steps).toEqual(["c1"]);
    expect(clock.pending()).toEqual([]);
  });
});
