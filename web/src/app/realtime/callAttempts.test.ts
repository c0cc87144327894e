// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { callAttemptFilter, sameCallAttempt } from "./callAttempts.js";
import type { RealtimeFrame } from "./frames.js";
import { installFakeClock, type FakeClock } from "./testSupport.js";

let clock: FakeClock;
beforeEach(() => (clock = installFakeClock()));
afterEach(() => clock.restore());

const ringing = (members: Record<string, unknown> = {}): RealtimeFrame => ({ type: "call.ringing", meeting_id: "m1", ...members });
const seconds = (ms: number) => ms / 1_000;

describe("callAttemptFilter", () => {
  it("rings an attempt once for at most 45 seconds, and again only after that", () => {
    const filter = callAttemptFilter();
    const frame = ringing({ attempt_id: "a1", expires_at: seconds(clock.now() + 120_000) });
    expect(filter.accept(frame)).toBe(clock.now() + 45_000);
    clock.advance(44_999);
    expect(filter.accept({ ...frame, expires_at: seconds(clock.now() + 60_000) })).toBeNull();
    expect(filter.accept(ringing({ attempt_id: "a2", expires_at: seconds(clock.now() + 10_000) }))).toBe(clock.now() + 10_000);
    clock.advance(1);
    expect(filter.accept({ ...frame, expires_at: seconds(clock.now() + 60_000) })).toBe(clock.now() + 45_000);
  });

  it("keeps a stopped attempt quiet for 45 seconds", () => {
    const filter = callAttemptFilter();
    filter.stop(ringing({ call_id: "c1" }));
    clock.advance(30_000);
    expect(filter.accept(ringing({ call_id: "c1" }))).toBeNull();
    expect(filter.accept(ringing({ call_id: "c2" }))).toBe(clock.now() + 45_000);
    clock.advance(15_000);
    expect(filter.accept(ringing({ call_id: "c1" }))).toBe(clock.now() + 45_000);
  });

  it.each<[string, Record<string, unknown>]>([
    ["an expires_at in the past", { attempt_id: "a1", expires_at: 1 }],
    ["an expires_at of now", { attempt_id: "a1", expires_at: "now" }],
    ["an attempt without expires_at", { attempt_id: "a1" }],
    ["an expires_at that is no number", { expires_at: "soon" }],
  ])("refuses %s", (_, members) => {
    expect(callAttemptFilter().accept(ringing(members))).toBeNull();
  });

  it("rings the full window for a ring without expiry or attempt, also when they are null", () => {
    expect(callAttemptFilter().accept(ringing({ call_id: "c1", expires_at: null, attempt_id: null }))).toBe(clock.now() + 45_000);
    expect(callAttemptFilter().accept(ringing({ call_id: "c1", expires_at: null, attempt_id: "a1" }))).toBeNull();
  });

  it("refuses an expires_at that has just passed", () => {
    expect(callAttemptFilter().accept(ringing({ attempt_id: "a1", expires_at: seconds(clock.now()) }))).toBeNull();
  });
});

describe("sameCallAttempt", () => {
  const ring = ringing({ attempt_id: "a1", call_id: "c1" });
  it.each<[string, Record<string, unknown>, boolean]>([
    ["the same attempt", { meeting_id: "m1", attempt_id: "a1" }, true],
    ["any attempt of the meeting", { meeting_id: "m1" }, true],
    ["another attempt", { meeting_id: "m1", attempt_id: "a2" }, false],
    ["another meeting", { meeting_id: "m2", attempt_id: "a1" }, false],
  ])("%s: %s", (_, stop, same) => {
    expect(sameCallAttempt(ring, { type: "call.stop", ...stop })).toBe(same);
  });
});
