// Day arithmetic in a zone with daylight saving (Berlin moves its clocks on 31 March 2030).
process.env.TZ = "Europe/Berlin";

import { describe, expect, it } from "vitest";
import { task } from "../../testTasks.js";
import type { Task } from "../../types.js";
import { dayOffset, mondayOf, rangeLabel, shiftDays } from "./days.js";
import { calendarPatch, monthGrid, tasksByDay, timelinePatch, timelineRows } from "./dated.js";
import { arrowPath, barDays, dragged, dragPatch, ganttArrows, ganttRows, planLink, spanOf, startsTooEarly, type Span } from "./ganttLayout.js";

const at = (local: string) => new Date(local).toISOString();
const RANGE = new Date(2030, 2, 25); // Monday 25 March 2030, local midnight

it("runs in a zone with daylight saving", () => {
  expect([new Date(2030, 2, 30).getTimezoneOffset(), new Date(2030, 2, 31, 12).getTimezoneOffset()]).toEqual([-60, -120]);
});

describe("day arithmetic", () => {
  it.each([
    ["the same day, late evening", "2030-03-25T23:30", 0],
    ["just after midnight", "2030-03-26T00:10", 1],
    ["across the clock change", "2030-04-01T09:00", 7],
    ["before the range", "2030-03-20T12:00", -5],
  ])("day offset: %s", (_, t, n) => {
    expect(dayOffset(new Date(t), RANGE)).toBe(n);
  });

  it.each([
    ["across the clock change, keeping 17:00", "2030-03-30T17:00", 1, "2030-03-31T17:00"],
    ["back across it", "2030-04-02T09:00", -3, "2030-03-30T09:00"],
    ["into the next month", "2030-03-30T17:00", 5, "2030-04-04T17:00"],
  ])("shift: %s", (_, from, n, to) => {
    expect(shiftDays(at(from), n)).toBe(at(to));
  });

  it.each([
    ["a Sunday", new Date(2030, 2, 31, 20), new Date(2030, 2, 25)],
    ["a Monday", new Date(2030, 3, 1, 8), new Date(2030, 3, 1)],
  ])("the Monday of %s's week", (_, t, monday) => {
    expect(mondayOf(t)).toEqual(monday);
  });

  it.each([
    [new Date(2030, 2, 4), 14, "4 to 17 March"],
    [RANGE, 14, "25 Mar to 7 Apr"],
    [new Date(2030, 11, 23), 14, "23 Dec to 5 Jan"],
  ])("range label from %s over %i days", (start, days, label) => {
    expect(rangeLabel(start, days)).toBe(label);
  });
});

describe("Gantt rows and bars", () => {
  it("rows are the dated tasks by start, else due, as text", () => {
    const rows = ganttRows([
      task(1, { due_at: at("2030-03-29T17:00") }),
      task(2),
      task(3, { due_at: at("2030-04-02T17:00"), start_at: at("2030-03-26T09:00") }),
      task(4, { due_at: at("2030-03-27T17:00") }),
    ]);
    expect(rows.map((t) => t.number)).toEqual([3, 4, 1]);
  });

  it.each<[string, Partial<Task>, Span, { from: number; to: number }]>([
    ["due only: one day", { due_at: at("2030-03-27T17:00") }, { s: 2, e: 2 }, { from: 2, to: 3 }],
    ["start to due", { start_at: at("2030-03-26T09:00"), due_at: at("2030-03-28T17:00") }, { s: 1, e: 3 }, { from: 1, to: 4 }],
    ["a start after the due is drawn from the due day", { start_at: at("2030-03-30T09:00"), due_at: at("2030-03-27T17:00") }, { s: 2, e: 2 }, { from: 2, to: 3 }],
    ["begun before the range: cut at its start", { start_at: at("2030-03-20T09:00"), due_at: at("2030-03-26T17:00") }, { s: -5, e: 1 }, { from: 0, to: 2 }],
    ["running past the range: cut at its end", { start_at: at("2030-04-05T09:00"), due_at: at("2030-04-20T17:00") }, { s: 11, e: 26 }, { from: 11, to: 14 }],
  ])("%s", (_, dates, span, bar) => {
    const s = spanOf(task(1, dates), RANGE);
    expect(s).toEqual(span);
    expect(barDays(s, 14)).toEqual(bar);
  });

  it("draws an arrow from the end of the earlier bar to the start of the waiting one, bending between them", () => {
    // Days 0-1 end at 2/14 of 1400 px = 200; the waiter starts on day 5 (500 px); the bend is halfway.
    expect(arrowPath({ s: 0, e: 1 }, 0, { s: 5, e: 6 }, 2, 14, 1400)).toBe("M200 23H350V115H500");
    // A waiter that starts before the other ends bends just past the earlier end.
    expect(arrowPath({ s: 0, e: 4 }, 1, { s: 2, e: 6 }, 0, 14, 1400)).toBe("M500 69H505.6V23H200");
  });

  it("makes arrows only between drawn rows, red when the earlier task is late", () => {
    const [a, b, c] = [task(1, { due_at: at("2030-03-25T17:00") }), task(2, { due_at: at("2030-03-27T17:00") }), task(3, { due_at: at("2030-03-28T17:00") })];
    b.depends_on = [a.id, "00000000-0000-4000-8000-00000000dead"];
    c.depends_on = [b.id];
    const rows = [a, b, c];
    const arrows = ganttArrows(rows, rows.map((t) => spanOf(t, RANGE)), 14, 1400, (t) => t.id === a.id);
    expect(arrows.map((x) => [x.key, x.top, x.bottom, x.late])).toEqual([
      [a.id + ">" + b.id, 0, 1, true],
      [b.id + ">" + c.id, 1, 2, false],
    ]);
  });

  it("warns when a task starts before an open task it waits for is due", () => {
    const first = task(1, { due_at: at("2030-03-29T17:00") });
    const done = task(2, { due_at: at("2030-03-30T17:00"), stage_id: "s-done" });
    const later = task(3, { start_at: at("2030-03-27T09:00"), due_at: at("2030-04-02T17:00"), depends_on: [done.id, first.id] });
    const find = (id: string) => [first, done, later].find((t) => t.id === id) ?? null;
    const isDone = (t: Task) => t.stage_id === "s-done";
    expect(startsTooEarly(later, find, isDone)).toBe(first);
    expect(startsTooEarly({ ...later, start_at: at("2030-03-30T09:00") }, find, isDone)).toBeNull();
  });
});

describe("Gantt drags", () => {
  it.each<[string, "move" | "start" | "end", Span, number, Span]>([
    ["move shifts both ends", "move", { s: 2, e: 4 }, 3, { s: 5, e: 7 }],
    ["the start handle past the end stops at it", "start", { s: 2, e: 4 }, 5, { s: 4, e: 4 }],
    ["the end handle before the start stops at it", "end", { s: 2, e: 4 }, -6, { s: 2, e: 2 }],
  ])("%s", (_, kind, span, d, after) => {
    expect(dragged(kind, span, d)).toEqual(after);
  });

  const plain = task(1, { start_at: at("2030-03-26T09:00"), due_at: at("2030-03-28T17:00") });
  const lateStart = task(2, { start_at: at("2030-03-26T20:00"), due_at: at("2030-03-28T08:00") });
  const startAfterDue = task(3, { start_at: at("2030-04-03T09:00"), due_at: at("2030-03-28T17:00") });
  const dueOnly = task(4, { due_at: at("2030-03-28T17:00") });
  it.each<[string, Task, "move" | "start" | "end", number, Partial<Task> | null]>([
    ["the start moves, keeping its time", plain, "start", 1, { start_at: at("2030-03-27T09:00") }],
    ["the start dragged past the due stops on the due day", plain, "start", 6, { start_at: at("2030-03-28T09:00") }],
    ["a start whose time of day is after the due's takes the due", lateStart, "start", 6, { start_at: at("2030-03-28T08:00") }],
    ["a stored start after the due moves from the day it is drawn on", startAfterDue, "start", -1, { start_at: at("2030-03-27T09:00") }],
    ["the end moves only the due", plain, "end", 2, { due_at: at("2030-03-30T17:00") }],
    ["a move shifts both", plain, "move", -2, { due_at: at("2030-03-26T17:00"), start_at: at("2030-03-24T09:00") }],
    ["a move of a task without a start gives it one on its new due", dueOnly, "move", 1, { due_at: at("2030-03-29T17:00"), start_at: at("2030-03-29T17:00") }],
    ["no change of day sends nothing", plain, "start", 0, null],
  ])("%s", (_, t, kind, d, patch) => {
    const before = spanOf(t, RANGE);
    const sent = dragPatch(t, RANGE, before, dragged(kind, before, d));
    expect(sent).toEqual(patch);
    if (sent?.start_at) expect(Date.parse(sent.start_at)).toBeLessThanOrEqual(Date.parse(sent.due_at ?? t.due_at!));
  });
});

describe("Gantt links", () => {
  // c waits for b, b waits for a.
  const a = task(1);
  const b = task(2, { depends_on: [a.id] });
  const c = task(3, { depends_on: [b.id] });
  const d = task(4, { depends_on: [a.id] });
  const all = [a, b, c, d];
  it.each<[string, Task, Task, string, string[]?]>([
    ["onto itself: nothing", a, a, "none"],
    ["onto a task that already waits for it: nothing", a, b, "none"],
    ["straight back onto the task it waits for: a loop", b, a, "loop"],
    ["closing a loop of three", c, a, "loop"],
    ["across branches that share a start: a link", d, c, "link", [b.id, d.id]],
    ["from the first onto the last: a link", a, c, "link", [b.id, a.id]],
  ])("%s", (_, from, to, kind, depends) => {
    const plan = planLink(all, from, to);
    expect(plan.kind).toBe(kind);
    if (depends) expect(plan).toEqual({ kind: "link", depends_on: depends });
  });
});

describe("timeline and calendar", () => {
  it("shows the dated tasks of the two weeks by due time and counts the rest", () => {
    const tasks = [
      task(1, { due_at: at("2030-03-28T17:00") }),
      task(2, { due_at: at("2030-03-26T10:00") }),
      task(3, { due_at: at("2030-04-08T09:00") }),
      task(4, { due_at: at("2030-03-24T17:00") }),
      task(5),
    ];
    const { shown, elsewhere } = timelineRows(tasks, RANGE);
    expect(shown.map((r) => [r.task.number, r.day])).toEqual([[2, 1], [1, 3]]);
    expect(elsewhere).toBe(2);
  });

  it.each<[string, Partial<Task>, number, Partial<Task> | null]>([
    ["the due moves alone", { start_at: at("2030-03-20T09:00"), due_at: at("2030-03-28T17:00") }, 2, { due_at: at("2030-03-30T17:00") }],
    ["the start follows when it would lie after the new due", { start_at: at("2030-03-27T09:00"), due_at: at("2030-03-28T17:00") }, -2, { due_at: at("2030-03-26T17:00"), start_at: at("2030-03-25T09:00") }],
    ["nothing for no days", { due_at: at("2030-03-28T17:00") }, 0, null],
  ])("timeline move: %s", (_, dates, n, patch) => {
    expect(timelinePatch(task(1, dates), n)).toEqual(patch);
  });

  it.each<[string, Partial<Task>, Date, Partial<Task> | null]>([
    ["both dates by the same days, across the clock change", { start_at: at("2030-03-26T09:00"), due_at: at("2030-03-28T17:00") }, new Date(2030, 3, 2), { due_at: at("2030-04-02T17:00"), start_at: at("2030-03-31T09:00") }],
    ["the due alone when there is no start", { due_at: at("2030-03-28T17:00") }, new Date(2030, 2, 27), { due_at: at("2030-03-27T17:00") }],
    ["nothing on its own day", { due_at: at("2030-03-28T17:00") }, new Date(2030, 2, 28), null],
  ])("calendar drop: %s", (_, dates, day, patch) => {
    expect(calendarPatch(task(1, dates), day)).toEqual(patch);
  });

  it("lays the month from the Monday of the week of the 1st, 42 days", () => {
    const days = monthGrid(2030, 2); // 1 March 2030 is a Friday
    expect([days.length, days[0], days[41]]).toEqual([42, new Date(2030, 1, 25), new Date(2030, 3, 7)]);
  });

  it("puts tasks on their local due day, open ones first, then by due time", () => {
    const tasks = [
      task(1, { due_at: at("2030-03-28T09:00"), stage_id: "s-done" }),
      task(2, { due_at: at("2030-03-28T17:00") }),
      task(3, { due_at: at("2030-03-28T23:30") }),
      task(4, { due_at: at("2030-03-28T08:00") }),
    ];
    const day = tasksByDay(tasks, (t) => t.stage_id === "s-done").get(new Date(2030, 2, 28).getTime());
    expect(day?.map((t) => t.number)).toEqual([4, 2, 3, 1]);
  });
});
