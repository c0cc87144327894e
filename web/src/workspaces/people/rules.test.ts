import { describe, expect, it } from "vitest";
import { canChangeRole } from "../roles.js";
import { roleOptions } from "./PeoplePage.js";
import { daysLeft, planForPeople, teamCountLine, theirTimeText } from "./rules.js";
import { upgradeHeading } from "./UpgradeDialog.js";

describe("the team's plan", () => {
  it.each([
    [0, "free"],
    [2, "free"],
    [3, "basic"],
    [4, "basic"],
    [5, "pro"],
    [24, "pro"],
    [25, null],
  ])("%i people counted want %s", (n, plan) => {
    expect(planForPeople(n)).toBe(plan);
  });

  it("heads the offer with the address on Free and with the limit beyond", () => {
    expect(upgradeHeading("free", 3, 3, "nia@vorpin.test")).toBe("nia@vorpin.test would make 4");
    expect(upgradeHeading("free", 3, 3, "")).toBe("This person would make 4");
    expect(upgradeHeading("basic", 5, 5, "nia@vorpin.test")).toBe("5 is the limit on Basic");
  });

  it("counts the team against its limit", () => {
    expect(teamCountLine(3, 3, "free")).toBe("3 of 3 people on the Free plan");
    expect(teamCountLine(40, null, "pro")).toBe("40 people");
  });
});

describe("roles on the people page", () => {
  it("offers the co-owner role only where the rights allow it", () => {
    expect(roleOptions("owner", "member")).toEqual(["co-owner", "admin", "member", "viewer"]);
    expect(roleOptions("co-owner", "member")).toEqual(["admin", "member", "viewer"]);
    expect(roleOptions("co-owner", "co-owner")).toEqual(["co-owner", "admin", "member", "viewer"]);
  });

  it.each([
    ["admin", "member", false, false],
    ["co-owner", "co-owner", false, false],
    ["co-owner", "co-owner", true, true],
    ["owner", "co-owner", false, true],
    ["owner", "owner", true, false],
  ] as const)("%s changing a %s (self %s): %s", (actor, target, self, allowed) => {
    expect(canChangeRole(actor, target, self)).toBe(allowed);
  });
});

describe("links and local time", () => {
  const now = Date.parse("2031-03-01T12:00:00Z");
  it.each([
    [1.2, 2],
    [1, 1],
    [0.01, 1],
    [-2, 0],
  ])("a link that ends in %s days shows %i", (days, shown) => {
    expect(daysLeft(new Date(now + days * 86_400_000).toISOString(), now)).toBe(shown);
  });

  it("says how far someone's time is from mine, and nothing for an unknown zone", () => {
    const at = new Date("2031-01-15T12:00:00Z");
    expect(theirTimeText("Asia/Tokyo", "Europe/London", at)).toBe("21:00 for them, 9 hours ahead of you");
    expect(theirTimeText("America/New_York", "Europe/London", at)).toBe("07:00 for them, 5 hours behind you");
    expect(theirTimeText("Europe/London", "Europe/London", at)).toBe("12:00 for them, same time as you");
    expect(theirTimeText("Mars/Olympus", "Europe/London", at)).toBeNull();
  });
});
