import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearClientEvents, clientEvents, recordClientEvent } from "./eventLog.js";
import { installManualClock, type ManualClock } from "./testSupport.js";

const screen = { surface: "chat", workspace_ref: "0a1b2c3d" };
let clock: ManualClock & { restore(): void };

beforeEach(() => {
  clock = installManualClock();
  clearClientEvents();
});

afterEach(() => clock.restore());

const numbers = () => clientEvents().map((entry) => entry.event.n);

describe("client event log", () => {
  it("keeps the newest 60 events", () => {
    for (let n = 1; n <= 61; n++) recordClientEvent("a", screen, { n });
    expect(numbers()).toEqual(Array.from({ length: 60 }, (_, i) => i + 2));
  });

  it("forgets events once they are 15 minutes old", () => {
    recordClientEvent("a", screen, { n: 1 });
    clock.advance(60_000);
    recordClientEvent("a", screen, { n: 2 });
    clock.advance(840_000 - 1);
    recordClientEvent("a", screen, { n: 3 });
    expect(numbers()).toEqual([1, 2, 3]);
    clock.advance(1);
    expect(numbers()).toEqual([2, 3]);
    recordClientEvent("a", screen, { n: 4 });
    expect(numbers()).toEqual([2, 3, 4]);
  });

  it("drops another person's events as soon as this one records", () => {
    recordClientEvent("a", screen, { n: 1 });
    recordClientEvent("a", screen, { n: 2 });
    recordClientEvent("b", screen, { n: 3 });
    expect(clientEvents().map((entry) => [entry.uid, entry.event.n])).toEqual([["b", 3]]);
  });

  it("records nothing without a user, and nothing is dropped by trying", () => {
    recordClientEvent("a", screen, { n: 1 });
    recordClientEvent("", screen, { n: 2 });
    recordClientEvent(null, screen, { n: 3 });
    expect(numbers()).toEqual([1]);
  });

  it("stamps each entry and leaves out absent fields", () => {
    const shown = { ...screen };
    recordClientEvent("a", shown, { operation: "chat_send", request_id: undefined, at: "caller's" });
    shown.surface = "changed later";
    expect(clientEvents()).toEqual([
      {
        uid: "a",
        screen,
        added: clock.now(),
        event: { at: new Date(clock.now()).toISOString(), operation: "chat_send" },
      },
    ]);
  });
});
