import { describe, expect, it } from "vitest";
import { boardOffer, encodeDataMessage, parseDataMessage, type CallDataMessage } from "./dataMessages";
import { applyExtra, noExtras, presentOnly, REACTION_MS, REACTIONS_KEPT } from "./extras";

const bytes = (text: string) => new TextEncoder().encode(text);
const speaker = { name: "Ana", identity: "u1~d1", speaks: true };
const listener = { name: "Lee", identity: "u2~d2", speaks: false };

describe("call data messages", () => {
  it.each([
    ['{"k":"hand","up":true}', { k: "hand", up: true }],
    ['{"k":"cc","text":"hi"}', { k: "cc", text: "hi" }],
    ['{"k":7}', null],
    ['["k","hand"]', null],
    ["not json", null],
    ["null", null],
  ])("%s parses to %j", (text, expected) => {
    expect(parseDataMessage(bytes(text))).toEqual(expected);
  });

  it("round-trips what the page sends", () => {
    const m: CallDataMessage = { k: "agenda", i: 2, up: true };
    expect(parseDataMessage(encodeDataMessage(m))).toEqual(m);
  });

  it.each([
    ["/p/ab12cd34/board", "/p/ab12cd34", "/p/ab12cd34/board"],
    ["/p/ffffffff/board", "/p/ab12cd34", null],
    ["/p/ab12cd34/board/../tasks", "/p/ab12cd34", null],
    ["https://elsewhere.test/p/ab12cd34/board", "/p/ab12cd34", null],
    ["/p/ab12cd34/board", null, null],
  ])("a board message naming %s in a session of %s is offered as %s", (text, base, expected) => {
    expect(boardOffer({ k: "board", text }, base)).toBe(expected);
  });
});

describe("what rides on the messages", () => {
  it("keeps agenda ticks and recording claims only from people who may speak", () => {
    let x = noExtras();
    x = applyExtra(x, { k: "agenda", i: 0, up: true }, listener, 0);
    x = applyExtra(x, { k: "rec", up: true }, listener, 0);
    expect(x.agenda.size).toBe(0);
    expect(x.recorders.size).toBe(0);
    x = applyExtra(x, { k: "agenda", i: 0, up: true }, speaker, 0);
    x = applyExtra(x, { k: "rec", up: true }, speaker, 0);
    expect(x.agenda.get(0)).toBe(true);
    expect([...x.recorders]).toEqual(["u1~d1"]);
    // A listener's hand still counts: raising one is what listeners may do.
    expect(applyExtra(x, { k: "hand", up: true }, listener, 0).hands.get("u2~d2")).toBe(true);
  });

  it("ignores malformed fields and keeps the last eight reactions of 6.7 s", () => {
    let x = noExtras();
    for (const bad of [{ k: "hand", up: "yes" }, { k: "agenda", i: -1, up: true }, { k: "agenda", i: 1.5, up: true }, { k: "react", e: "" }]) {
      expect(applyExtra(x, bad as CallDataMessage, speaker, 0)).toBe(x);
    }
    for (let n = 0; n < 10; n++) x = applyExtra(x, { k: "react", e: String(n) }, speaker, n);
    expect(x.reactions.get("u1~d1")!.map((r) => r.e)).toEqual(["2", "3", "4", "5", "6", "7", "8", "9"]);
    expect(x.reactions.get("u1~d1")).toHaveLength(REACTIONS_KEPT);
    x = applyExtra(x, { k: "react", e: "late" }, speaker, 9 + REACTION_MS);
    expect(x.reactions.get("u1~d1")!.map((r) => r.e)).toEqual(["late"]);
  });

  it("forgets the hands and recordings of people who left", () => {
    let x = applyExtra(noExtras(), { k: "hand", up: true }, speaker, 0);
    x = applyExtra(x, { k: "rec", up: true }, speaker, 0);
    const kept = presentOnly(x, new Set(["u1~d1"]));
    expect(kept).toBe(x);
    const gone = presentOnly(x, new Set());
    expect(gone.hands.size).toBe(0);
    expect(gone.recorders.size).toBe(0);
  });
});
