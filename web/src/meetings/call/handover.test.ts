import { describe, expect, it, vi } from "vitest";
import { acceptsJoined, callWindowHandoff, HANDOVER_WAIT_MS, releasedFor } from "./handover.js";

const source = { meeting: "m1", account: "u1", sourceDevice: "d-main", microphone: true };
const joined = { joined: "m1", account: "u1", device: "d-window", mediaReady: true, microphone: true };

describe("which joined messages a source takes", () => {
  it.each<[string, unknown, boolean]>([
    ["its call window's", joined, true],
    ["one from its own device", { ...joined, device: "d-main" }, false],
    ["another account's", { ...joined, account: "u2" }, false],
    ["another meeting's", { ...joined, joined: "m2" }, false],
    ["one without media ready", { ...joined, mediaReady: "yes" }, false],
    ["one whose microphone failed while mine is on", { ...joined, microphone: false }, false],
    ["one without a device", { ...joined, device: "" }, false],
    ["not an object", "joined", false],
  ])("%s", (_, m, ok) => {
    expect(acceptsJoined(source, m)).toBe(ok);
  });

  it("takes a window without microphone when mine is off", () => {
    expect(acceptsJoined({ ...source, microphone: false }, { ...joined, microphone: false })).toBe(true);
  });

  it("knows a release meant for this window only", () => {
    const r = { released: "m1", account: "u1", device: "d-main", destination: "d-window" };
    expect(releasedFor(r, "m1", "u1", "d-window")).toBe(true);
    expect(releasedFor({ ...r, destination: "d-other" }, "m1", "u1", "d-window")).toBe(false);
    expect(releasedFor({ ...r, device: "d-window" }, "m1", "u1", "d-window")).toBe(false);
  });
});

class FakeChannel {
  static all: FakeChannel[] = [];
  onmessage: ((e: MessageEvent) => void) | null = null;
  posted: unknown[] = [];
  closed = false;
  constructor() {
    FakeChannel.all.push(this);
  }
  postMessage(m: unknown) {
    this.posted.push(m);
  }
  close() {
    this.closed = true;
  }
  deliver(m: unknown) {
    this.onmessage?.({ data: m } as MessageEvent);
  }
}

function harness() {
  FakeChannel.all = [];
  const timers: { run: () => void; ms: number }[] = [];
  const calls = { open: vi.fn(), ready: vi.fn(), failed: vi.fn() };
  const cancel = callWindowHandoff({
    ...source, ...calls,
    channel: () => new FakeChannel() as unknown as BroadcastChannel,
    setTimer: (run, ms) => timers.push({ run, ms }),
    clearTimer: () => (timers.length = 0),
  });
  return { calls, timers, cancel, listening: FakeChannel.all[0]! };
}

describe("the source's hand-over", () => {
  it("opens the window, ignores strangers, releases on its window's message and tells it once", async () => {
    const { calls, listening } = harness();
    expect(calls.open).toHaveBeenCalledOnce();
    listening.deliver({ ...joined, account: "u2" });
    expect(calls.ready).not.toHaveBeenCalled();
    listening.deliver(joined);
    listening.deliver(joined);
    await vi.waitFor(() => expect(FakeChannel.all).toHaveLength(2));
    expect(calls.ready).toHaveBeenCalledOnce();
    expect(listening.closed).toBe(true);
    expect(FakeChannel.all[1]!.posted).toEqual([{ released: "m1", account: "u1", device: "d-main", destination: "d-window" }]);
    expect(calls.failed).not.toHaveBeenCalled();
  });

  it("gives up after 60 seconds without a window", () => {
    const { calls, timers } = harness();
    expect(timers.map((t) => t.ms)).toEqual([HANDOVER_WAIT_MS]);
    timers[0]!.run();
    expect(calls.failed).toHaveBeenCalledOnce();
    expect(calls.ready).not.toHaveBeenCalled();
  });

  it("reports a window that could not be opened", async () => {
    FakeChannel.all = [];
    const failed = vi.fn();
    callWindowHandoff({ ...source, open: () => Promise.reject(new Error("no")), ready: vi.fn(), failed,
      channel: () => new FakeChannel() as unknown as BroadcastChannel, setTimer: () => 0, clearTimer: () => undefined });
    await vi.waitFor(() => expect(failed).toHaveBeenCalledOnce());
  });
});
