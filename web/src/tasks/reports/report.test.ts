import { describe, expect, it } from "vitest";
import { STAGES, task } from "../testTasks.js";
import type { Task, TaskPerson } from "../types.js";
import { chartTop, reportFileBase, reportPages, reportWeeks, scopeLabel, taskReport, usualText } from "./report.js";

const DAY = 86_400_000;
// Wednesday 16 December 2026 at noon, local time.
const NOW = new Date(2026, 11, 16, 12).getTime();
const ago = (days: number) => new Date(NOW - days * DAY).toISOString();
const person = (user_id: string, name: string): TaskPerson => ({ user_id, name, avatar_url: null, kind: "person", time_zone: "UTC" });
const list = { stages: STAGES, people: [person("u-me", "Mina Park"), person("u-ana", "Ana Lima")], sub_projects: [{ id: "sp-1", name: "Garden" }] };
const report = (tasks: Task[], scope = "all") => taskReport({ tasks, list, scope, me: { id: "u-me", name: "Mina Park" }, now: NOW });
const done = (n: number, createdDaysAgo: number, finishedDaysAgo: number) =>
  task(n, { stage_id: "s-done", created_at: ago(createdDaysAgo), completed_at: ago(finishedDaysAgo) });

describe("the report's weeks", () => {
  it("are ten Mondays ending with this week's, and stay ten weeks of zeros with little data", () => {
    expect(reportWeeks(NOW)).toEqual([
      "2026-10-12", "2026-10-19", "2026-10-26", "2026-11-02", "2026-11-09", "2026-11-16", "2026-11-23", "2026-11-30", "2026-12-07", "2026-12-14",
    ]);
    const r = report([]);
    expect(r.made).toEqual(Array(10).fill(0));
    expect(r.finished).toEqual(Array(10).fill(0));
  });

  it("count made and finished by the Monday of each time, dropping those before the first week", () => {
    // Made Monday 14 Dec 00:30 and Sunday 13 Dec 23:30 land in different weeks.
    const tasks = [
      task(1, { created_at: new Date(2026, 11, 14, 0, 30).toISOString() }),
      task(2, { created_at: new Date(2026, 11, 13, 23, 30).toISOString() }),
      task(3, { created_at: ago(400) }),
      done(4, 20, 2), // made Thursday 26 November, finished Monday 14 December
    ];
    const r = report(tasks);
    expect(r.made).toEqual([0, 0, 0, 0, 0, 0, 1, 0, 1, 1]);
    expect(r.finished).toEqual([0, 0, 0, 0, 0, 0, 0, 0, 0, 1]);
  });
});

describe("the report's figures", () => {
  it("counts open, late and finished in 30 days, and the median over 90 days at index floor(n / 2)", () => {
    const tasks = [
      done(1, 10, 9), // 1 day
      done(2, 14, 10), // 4 days
      done(3, 40, 37), // 3 days
      done(4, 80, 60), // 20 days, finished 60 days ago: in the median, not in 30 days
      done(5, 200, 100), // outside 90 days
      task(6, { due_at: ago(1) }),
      task(7, { due_at: ago(-1), assignee_id: "u-ana" }),
      task(8, { stage_id: "s-doing", due_at: ago(3), assignee_id: "u-ana" }),
    ];
    const r = report(tasks);
    expect({ open: r.open, late: r.late, done30: r.done30, total: r.total }).toEqual({ open: 3, late: 2, done30: 2, total: 8 });
    // Sorted 1, 3, 4, 20: index 2 is the third smallest.
    expect(r.median).toBeCloseTo(4);
    expect(usualText(r.median)).toBe("4 days");
  });

  it.each<[number | null, string]>([
    [null, "None yet"],
    [0.4, "Under a day"],
    [1.4, "1 day"],
    [2.5, "3 days"],
  ])("says %s days as %s", (median, text) => {
    expect(usualText(median)).toBe(text);
  });

  it("lists open work per person, most first, named for the view and for the export", () => {
    const tasks = [
      task(1, { assignee_id: "u-ana" }),
      task(2, { assignee_id: "u-ana", due_at: ago(2) }),
      task(3, { assignee_id: "u-gone" }),
      task(4, { assignee_id: "u-me" }),
      task(5, { assignee_id: "u-me" }),
      task(6),
      task(7, { assignee_id: "u-me", stage_id: "s-done", completed_at: ago(1) }),
    ];
    expect(report(tasks).people).toEqual([
      { who: "u-ana", name: "Ana Lima", printed: "Ana Lima", open: 2, late: 1 },
      { who: "u-me", name: "Me", printed: "Mina Park", open: 2, late: 0 },
      { who: null, name: "Nobody yet", printed: "Nobody yet", open: 1, late: 0 },
      { who: "u-gone", name: "Someone who has left", printed: "Former member", open: 1, late: 0 },
    ]);
  });

  it.each([
    ["all", "Everything"],
    ["main", "Main"],
    ["sp-1", "Garden"],
    ["sp-unknown", "Selected Space"],
  ])("labels the scope %s as %s", (scope, label) => {
    expect(scopeLabel(scope, list.sub_projects)).toBe(label);
  });

  it.each<[number[], number]>([
    [[0, 0], 4],
    [[3, 4], 4],
    [[5, 1], 8],
    [[13, 0], 16],
  ])("tops the chart of %j at %i", (counts, top) => {
    expect(chartTop({ made: counts, finished: [0] })).toBe(top);
  });
});

describe("the report's pages", () => {
  const people = (n: number) => Array.from({ length: n }, (_, i) => i);
  it.each<[number, number[]]>([
    [0, [0]],
    [12, [12]],
    [13, [12, 1]],
    [34, [12, 22]],
    [200, [12, 22, 22, 22, 22, 22, 22, 22, 22, 12]],
  ])("splits %i people into pages of %j", (n, sizes) => {
    expect(reportPages(people(n)).map((p) => p.length)).toEqual(sizes);
  });
});
