import { beforeEach, describe, expect, it, vi } from "vitest";
import { dropAccountSlot, firstName, readAccountSlots, upsertAccountSlot } from "./accountList.js";
import { consumeExpectedSwitch, markExpectedSwitch } from "./expectSwitch.js";
import { slotAppName } from "./instances.js";
import { keys, sessionKey } from "./storage.js";
import { chooseTabSlot, setTabSlot } from "./tabSlot.js";

const entry = (slot: number, userId = `person-${slot}`) => ({
  slot,
  uid: `uid-${slot}`,
  userId,
  name: `Name ${slot}`,
  email: `p${slot}@vorpin.test`,
  avatar: null,
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  history.replaceState(null, "", "/");
});

describe("the account list", () => {
  it("reads only well-formed entries, one per slot, sorted by slot", () => {
    localStorage.setItem(
      keys.accounts,
      JSON.stringify([
        entry(3),
        { ...entry(1), avatar: "https://img.test/a.png" },
        { ...entry(3), uid: "second-for-3" },
        { ...entry(2), slot: 5 },
        { ...entry(2), slot: 1.5 },
        { ...entry(4), uid: "" },
        "junk",
        null,
        { slot: 0, uid: "bare" },
      ]),
    );
    expect(readAccountSlots()).toEqual([
      { slot: 0, uid: "bare", userId: "", name: "", email: "", avatar: null },
      { ...entry(1), avatar: "https://img.test/a.png" },
      entry(3),
    ]);
  });

  it.each([["not json"], ['{"slot":0}'], ["null"]])("falls back to an empty list for %s", (stored) => {
    localStorage.setItem(keys.accounts, stored);
    expect(readAccountSlots()).toEqual([]);
  });

  it("replaces a slot's entry on upsert and removes it on drop, keeping the order", () => {
    upsertAccountSlot(entry(4));
    upsertAccountSlot(entry(1));
    upsertAccountSlot({ ...entry(4), name: "Renamed" });
    expect(JSON.parse(localStorage.getItem(keys.accounts)!).map((e: { slot: number }) => e.slot)).toEqual([1, 4]);
    expect(readAccountSlots()[1]!.name).toBe("Renamed");
    dropAccountSlot(1);
    expect(readAccountSlots().map((e) => e.slot)).toEqual([4]);
  });

  it("names slots and session keys as the other tabs expect", () => {
    expect([0, 1, 2, 3, 4].map(slotAppName)).toEqual(["[DEFAULT]", "vorpin-2", "vorpin-3", "vorpin-4", "vorpin-5"]);
    expect([0, 1, 4].map(sessionKey)).toEqual(["vorpin.session", "vorpin.session.1", "vorpin.session.4"]);
  });

  it("takes the first word of a name, else the e-mail", () => {
    expect(firstName({ name: "  Ada  Lovelace ", email: "a@x.test" })).toBe("Ada");
    expect(firstName({ name: "", email: "a@x.test" })).toBe("a@x.test");
  });
});

describe("choosing the tab's slot", () => {
  const cases: {
    name: string;
    address: string;
    tab?: string;
    last?: string;
    listed: number[];
    slot: number;
    expectSwitch: boolean;
  }[] = [
    { name: "a listed person id wins over the tab's slot", address: "/?account=person-3", tab: "1", listed: [1, 3], slot: 3, expectSwitch: true },
    { name: "the tab's own slot named again is no switch", address: "/?account=person-3", tab: "3", listed: [3], slot: 3, expectSwitch: false },
    { name: "an unknown person id keeps the tab's slot", address: "/?account=someone", tab: "2", listed: [3], slot: 2, expectSwitch: false },
    { name: "the tab's slot comes before the last slot", address: "/", tab: "4", last: "1", listed: [1], slot: 4, expectSwitch: false },
    { name: "a new tab takes the last slot when it is listed", address: "/", last: "2", listed: [2], slot: 2, expectSwitch: false },
    { name: "a new tab takes 0 when the last slot is not listed", address: "/", last: "2", listed: [1], slot: 0, expectSwitch: false },
    { name: "a malformed tab slot is ignored", address: "/", tab: "7", last: "1", listed: [1], slot: 1, expectSwitch: false },
  ];

  it.each(cases)("$name", ({ address, tab, last, listed, slot, expectSwitch }) => {
    history.replaceState(null, "", address);
    if (tab !== undefined) sessionStorage.setItem(keys.slot, tab);
    if (last !== undefined) localStorage.setItem(keys.lastSlot, last);
    localStorage.setItem(keys.accounts, JSON.stringify(listed.map((s) => entry(s))));
    expect(chooseTabSlot()).toBe(slot);
    expect(sessionStorage.getItem(keys.slot)).toBe(String(slot));
    expect(sessionStorage.getItem(keys.expectSwitch) !== null).toBe(expectSwitch);
    expect(location.search).toBe("");
  });

  it("keeps the rest of the address when it drops the account key", () => {
    localStorage.setItem(keys.accounts, JSON.stringify([entry(1)]));
    history.replaceState(null, "", "/p/5eed0a01/chat?x=1&account=person-1#end");
    expect(chooseTabSlot()).toBe(1);
    expect(location.pathname + location.search + location.hash).toBe("/p/5eed0a01/chat?x=1#end");
  });

  it("gives slot 0 when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(chooseTabSlot()).toBe(0);
  });

  it("stores a slot chosen later for this tab and for new tabs", () => {
    setTabSlot(3);
    expect([sessionStorage.getItem(keys.slot), localStorage.getItem(keys.lastSlot)]).toEqual(["3", "3"]);
  });
});

describe("expected switches", () => {
  it.each([
    { age: 0, valid: true },
    { age: 599_999, valid: true },
    { age: 600_000, valid: false },
    { age: -5, valid: false },
  ])("a mark $age ms old counts: $valid, and is used up", ({ age, valid }) => {
    const now = 1_800_000_000_000;
    markExpectedSwitch(now - age);
    expect(consumeExpectedSwitch(now)).toBe(valid);
    expect(consumeExpectedSwitch(now)).toBe(false);
  });

  it("ignores a malformed mark", () => {
    sessionStorage.setItem(keys.expectSwitch, "soon");
    expect(consumeExpectedSwitch()).toBe(false);
  });
});
