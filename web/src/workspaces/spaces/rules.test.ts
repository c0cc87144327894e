import { describe, expect, it } from "vitest";
import { matchesFilter, matchesSearch, removeText, targetFromDay, usageLine } from "./rules.js";
import type { SpaceCard } from "./types.js";

const card = (over: Partial<SpaceCard>): SpaceCard => ({
  id: "s1", name: "Launch", color: "mint", purpose: "Ship the spring release", owner_name: "Olivia Hart", target_at: null, state: "active",
  archived_at: null, delete_after: null, created_by: null, tasks: 3, open_tasks: 2, done_tasks: 1, overdue_tasks: 0, blocked_tasks: 0,
  boards: 1, storage_bytes: 0, ...over,
});
const none = { following: new Set<string>(), favourite: new Set<string>() };

describe("finding Spaces", () => {
  it("lists a Space with blocked tasks and none overdue as needing attention", () => {
    expect(matchesFilter(card({ blocked_tasks: 1 }), "attention", none)).toBe(true);
    expect(matchesFilter(card({}), "attention", none)).toBe(false);
    expect(matchesFilter(card({ state: "paused" }), "paused", none)).toBe(true);
    expect(matchesFilter(card({}), "following", { ...none, following: new Set(["s1"]) })).toBe(true);
  });

  it("matches name, purpose and owner without regard to case", () => {
    expect(["LAUNCH", "spring", "olivia", "payroll"].map((q) => matchesSearch(card({}), q))).toEqual([true, true, true, false]);
  });

  it.each([
    [null, 2, true, "Your plan has no limit on Spaces. 2 in use."],
    [0, 0, true, "Your plan does not include Spaces."],
    [10, 3, true, "3 of 10 Spaces in use. Archived ones do not count."],
    [10, 3, false, "Spaces you have access to. Main workspace access is separate."],
  ])("limit %s with %i active (Main access %s) reads %s", (limit, active, main, line) => {
    expect(usageLine(limit, active, main)).toBe(line);
  });

  it("counts what moves back when a Space is removed", () => {
    expect(removeText(card({ tasks: 1, boards: 2 }), "Studio")).toMatch(/^The Space brief, decisions, activity and personal preferences are deleted\. Its 1 task and 2 whiteboards move back into Studio/);
  });

  it("keeps a picked target day as that day at noon UTC", () => {
    expect(targetFromDay("2031-06-05")).toBe("2031-06-05T12:00:00.000Z");
    expect(targetFromDay("")).toBeNull();
  });
});
