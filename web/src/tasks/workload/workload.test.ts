import { describe, expect, it } from "vitest";
import { task } from "../testTasks.js";
import type { Task, TaskPerson } from "../types.js";
import {
  cellKey, cellLabel, cellOf, dayKey, isOverloaded, planWorkloadMove, workloadCells, workloadDays, workloadRows, type WorkloadRow,
} from "./workload.js";

const person = (user_id: string, name: string, kind: "person" | "agent" = "person"): TaskPerson =>
  ({ user_id, name, avatar_url: null, kind, time_zone: "UTC" });

// Wednesday 16 December 2026, 10:30 local time.
const NOW = new Date(2026, 11, 16, 10, 30).getTime();
const days = workloadDays(NOW);
const at = (day: number, h = 12, m = 0) => new Date(2026, 11, day, h, m).toISOString();
const ANA: WorkloadRow = { who: "u-ana", name: "Ana", kind: "person" };
const ME: WorkloadRow = { who: "u-me", name: "Me", kind: "me" };
const NOBODY_ROW: WorkloadRow = { who: "nobody", name: "Nobody yet", kind: "nobody" };

describe("workload days and cells", () => {
  it("spans 14 local midnights from today, across the month's end", () => {
    expect(days).toHaveLength(14);
    expect(days[0]!.getTime()).toBe(new Date(2026, 11, 16).getTime());
    expect(dayKey(days[13]!)).toBe("2026-11-29");
  });

  const listed = new Set(["u-ana"]);
  it.each<[string, Partial<Task>, string | null]>([
    ["no due date", { assignee_id: "u-ana" }, "u-ana|none"],
    ["due earlier today is not late", { assignee_id: "u-ana", due_at: at(16, 8) }, "u-ana|2026-11-16"],
    ["due before today's midnight is late", { assignee_id: "u-ana", due_at: at(15, 23, 59) }, "u-ana|late"],
    ["due on the 14th day", { due_at: at(29, 23) }, "nobody|2026-11-29"],
    ["due past the 14 days: no cell", { due_at: at(30, 0, 1) }, null],
    ["assigned to someone not listed", { assignee_id: "u-gone", due_at: at(17) }, "unlisted-assignees|2026-11-17"],
  ])("%s", (_, over, key) => {
    expect(cellOf(task(1, over), listed, days)).toBe(key);
  });

  it("orders rows: me, people, agents, then other assignees and nobody only when open work needs them", () => {
    const people = [person("u-bot", "Robo Helper", "agent"), person("u-ana", "Ana Lima"), person("u-me", "Mina Park")];
    expect(workloadRows(people, "u-me", []).map((r) => r.name)).toEqual(["Me", "Ana", "Robo"]);
    const open = [task(1, { assignee_id: "u-gone" }), task(2)];
    expect(workloadRows(people, "u-me", open).map((r) => r.name)).toEqual(["Me", "Ana", "Robo", "Other assignees", "Nobody yet"]);
  });
});

describe("too much in a day", () => {
  const of = (n: number, estimate: number | null) => Array.from({ length: n }, (_, i) => task(i + 1, { estimate_minutes: estimate }));
  it.each<[string, Task[], boolean]>([
    ["4 tasks without estimates", of(4, null), false],
    ["5 tasks without estimates", of(5, null), true],
    ["2 tasks of 4h: exactly 480 minutes", of(2, 240), false],
    ["2 tasks of 4h 1m", of(2, 241), true],
    ["one task of 9h", of(1, 540), true],
  ])("%s", (_, tasks, over) => {
    expect(isOverloaded(tasks)).toBe(over);
  });

  it("labels a cell with its count, estimate and load, but never calls other assignees too much", () => {
    expect(cellLabel(ANA, of(2, 241))).toBe("Ana: 2 tasks, 8h 2m estimated, too much");
    expect(cellLabel(ANA, of(1, null))).toBe("Ana: 1 task");
    expect(cellLabel({ who: "unlisted-assignees", name: "Other assignees", kind: "unlisted" }, of(5, 150)))
      .toBe("Other assignees: 5 tasks, 12h 30m estimated");
  });

  it("sums the cells of the grid", () => {
    const cells = workloadCells([task(1, { due_at: at(17) }), task(2, { due_at: at(17, 9) }), task(3)], [], days);
    expect(cells.get(cellKey("nobody", "2026-11-17"))?.map((t) => t.number)).toEqual([1, 2]);
    expect(cells.get("nobody|none")?.map((t) => t.number)).toEqual([3]);
  });
});

describe("dropping a task on a cell", () => {
  const dueAna = task(7, { assignee_id: "u-ana", due_at: at(18, 9, 15) });
  it.each<[string, Task, WorkloadRow, string, Partial<Task> | null, string | null]>([
    ["on its own cell: nothing", dueAna, ANA, "2026-11-18", null, null],
    ["on the late column: refused", dueAna, ME, "late", null, null],
    ["to me, same day: only the assignee", dueAna, ME, "2026-11-18", { assignee_id: "u-me" }, " moved to you."],
    ["to nobody, no date", dueAna, NOBODY_ROW, "none", { assignee_id: null, due_at: null }, " moved to nobody, with no date."],
    ["to another day: keeps the time of day", dueAna, ANA, "2026-11-21", { due_at: at(21, 9, 15) }, null],
    ["an undated task to a day: 17:00", task(8, { assignee_id: "u-ana" }), ANA, "2026-11-20", { due_at: at(20, 17) }, null],
    ["an undated task on no date: nothing", task(8, { assignee_id: "u-ana" }), ANA, "none", null, null],
    ["a late task to today", task(9, { assignee_id: "u-ana", due_at: at(10, 17) }), ANA, "2026-11-16", { due_at: at(16, 17) }, null],
  ])("%s", (_, t, row, when, patch, said) => {
    const move = planWorkloadMove(t, row, when, days);
    expect(move?.patch ?? null).toEqual(patch);
    if (said) expect(move!.said).toBe(said);
  });

  it("names the new day in the toast", () => {
    const move = planWorkloadMove(dueAna, { who: "u-bo", name: "Bo", kind: "person" }, "2026-11-21", days)!;
    const short = new Date(2026, 11, 21).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });
    expect(move.said).toBe(" moved to Bo, due " + short + ".");
  });

  it("refuses the other-assignees row", () => {
    expect(planWorkloadMove(dueAna, { who: "unlisted-assignees", name: "Other assignees", kind: "unlisted" }, "none", days)).toBeNull();
  });
});
