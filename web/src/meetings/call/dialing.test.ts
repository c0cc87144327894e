import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";
import { Dialer, dialStatus, ENDED_AFTER_MS, ENDED_SCREEN_MS, pendingPeople, RING_MS, type DialInputs, type Other } from "./dialing.js";
import type { Dialing } from "./meetingTypes.js";

let clock: ReturnType<typeof installManualClock>;
beforeEach(() => (clock = installManualClock()));
afterEach(() => clock.restore());

const mina = { id: "u-mina", name: "Mina Sol", avatar_url: null };
const cass = { id: "u-cass", name: "Cass Moreno", avatar_url: null };
const other = (p: { id: string; name: string }): Other => ({ userId: p.id, name: p.name, avatar: null });

function setup(people = [mina], attemptId: string | null = "a1") {
  const effects = { cancelRing: vi.fn(), leave: vi.fn() };
  const dialer = new Dialer(effects);
  const dialing: Dialing = { people, at: clock.now(), chat: "Mina Sol", direct: people.length === 1, attemptId };
  const session = { meetingId: "m1", title: "Mina Sol", calledFrom: "c1", direct: true, dialing };
  const feed = (patch: Partial<DialInputs>) => dialer.update({ session, status: "live", others: [], ...patch });
  return { dialer, effects, session, feed };
}

describe("dialling from a chat", () => {
  it("gives up after 45 seconds of no answer: cancels the ring by its attempt and leaves", () => {
    const { dialer, effects, feed } = setup();
    feed({ status: "connecting" });
    feed({});
    expect(dialer.getSnapshot()?.waiting).toBe(true);
    clock.advance(RING_MS - 1);
    expect(dialer.getSnapshot()?.outcome).toBeNull();
    clock.advance(1);
    expect(dialer.getSnapshot()).toMatchObject({ outcome: "no-answer", waiting: false });
    expect(effects.cancelRing).toHaveBeenCalledExactlyOnceWith("m1", "a1");
    expect(effects.leave).toHaveBeenCalledOnce();
    expect(dialStatus(dialer.getSnapshot()!)).toBe("No answer");
  });

  it("keeps ring states that come before the session, and never lets a late ringing undo a decline", () => {
    const { dialer, effects, session, feed } = setup([mina, cass]);
    dialer.expect("a1", clock.now() + 15_000);
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: mina.id, state: "declined", attempt_id: "a1" });
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: mina.id, state: "ringing", attempt_id: "a1" });
    feed({});
    expect(dialer.getSnapshot()!.states.get(mina.id)).toBe("declined");
    expect(dialStatus(dialer.getSnapshot()!)).toBe("Calling…");
    // Another attempt's answer is not this one's.
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: cass.id, state: "declined", attempt_id: "a0" });
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: cass.id, state: "ringing", attempt_id: "a1" });
    expect(dialStatus(dialer.getSnapshot()!)).toBe("Ringing…");
    expect(pendingPeople(dialer.getSnapshot(), [], clock.now()).map((p) => p.id)).toEqual([cass.id]);
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: cass.id, state: "declined", attempt_id: "a1" });
    expect(dialer.getSnapshot()!.outcome).toBe("declined");
    expect(dialStatus(dialer.getSnapshot()!)).toBe("Nobody could take the call");
    expect(effects.cancelRing).toHaveBeenCalledExactlyOnceWith("m1", "a1");
    void session;
  });

  it("says the first name of the one person who declined", () => {
    const { dialer, feed } = setup();
    feed({});
    dialer.onCallState({ type: "call.state", meeting_id: "m1", user_id: mina.id, state: "declined", attempt_id: "a1" });
    expect(dialStatus(dialer.getSnapshot()!)).toBe("Mina declined");
  });

  it("ends a call whose only other person left, with its length, unless they are back within 1.2 s", () => {
    const { dialer, effects, feed } = setup();
    feed({});
    clock.advance(3000);
    feed({ others: [other(mina)] });
    expect(dialer.getSnapshot()).toMatchObject({ since: clock.now(), waiting: false });
    clock.advance(65_000);
    feed({ others: [] });
    clock.advance(ENDED_AFTER_MS - 200);
    feed({ others: [other(mina)] });
    clock.advance(1000);
    expect(dialer.getSnapshot()!.outcome).toBeNull();
    feed({ others: [] });
    clock.advance(ENDED_AFTER_MS);
    expect(dialer.getSnapshot()).toMatchObject({ outcome: "ended" });
    expect(dialStatus(dialer.getSnapshot()!)).toBe("Call ended, 1:08");
    expect(effects.cancelRing).not.toHaveBeenCalled();
    expect(effects.leave).toHaveBeenCalledOnce();
    clock.advance(ENDED_SCREEN_MS);
    expect(dialer.getSnapshot()).toBeNull();
  });

  it("does not end a call that had more than one other person", () => {
    const { dialer, feed } = setup();
    feed({ others: [other(mina), other(cass)] });
    feed({ others: [] });
    clock.advance(10_000);
    expect(dialer.getSnapshot()!.outcome).toBeNull();
  });

  it("hanging up while still ringing cancels the ring once and leaves no outcome", () => {
    const { dialer, effects, feed } = setup();
    feed({});
    dialer.hangUp();
    expect(effects.cancelRing).toHaveBeenCalledExactlyOnceWith("m1", "a1");
    expect(dialer.getSnapshot()).toBeNull();
    clock.advance(RING_MS);
    expect(effects.leave).not.toHaveBeenCalled();
  });
});
