import { describe, expect, it } from "vitest";
import { dueGroup, matchesTaskFilters, NO_FILTERS, positionBetween, readTaskFilters, sortTasks, type TaskFilters } from "./filters.js";
import { task } from "./testTasks.js";
import type { Task } from "./types.js";

// A Wednesday, 12:00 local time.
const NOW = new Date(2030, 0, 2, 12, 0).getTime();
const DAY = 86_400_000;
const DONE = new Set(["s-done"]);
const at = (ms: number) => new Date(ms).toISOString();
const f = (over: Partial<TaskFilters>): TaskFilters => ({ ...NO_FILTERS, ...over });

describe("matching a task to the filters", () => {
  it.each<[string, Partial<TaskFilters>, Partial<Task>, boolean]>([
    ["#12 finds task 12", { q: "#12" }, { number: 12 }, true],
    ["12 finds task 12", { q: "12" }, { number: 12 }, true],
    ["12 does not find task 120", { q: "12" }, { number: 120, title: "Task 12 again" }, false],
    ["12a searches the text", { q: "12a" }, { number: 7, title: "Fix 12A parts" }, true],
    ["words search the notes, any case", { q: "DRAFT" }, { notes: "a first draft" }, true],
    ["late leaves out a done task", { when: "late" }, { due_at: at(NOW - DAY), stage_id: "s-done" }, false],
    ["late takes an open one", { when: "late" }, { due_at: at(NOW - DAY) }, true],
    ["this week reaches one day back", { when: "week" }, { due_at: at(NOW - DAY + 1000) }, true],
    ["this week ends a week ahead", { when: "week" }, { due_at: at(NOW + 8 * DAY) }, false],
    ["no date", { when: "none" }, { due_at: null }, true],
    ["mine", { who: "me" }, { assignee_id: "p-me" }, true],
    ["nobody yet", { who: "nobody" }, { assignee_id: "p-me" }, false],
    ["a label", { label: "l1" }, { labels: ["l0", "l1"] }, true],
    ["a priority", { pri: "high" }, { priority: "low" }, false],
  ])("%s", (_, filters, over, expected) => {
    expect(matchesTaskFilters(task(1, over), f(filters), "p-me", DONE, NOW)).toBe(expected);
  });

  it("keeps only known values of the address", () => {
    expect(readTaskFilters(new URLSearchParams("q=x&pri=urgent&when=soon&order=random&who=me&label=l"))).toEqual(
      f({ q: "x", who: "me", label: "l" }),
    );
  });
});

describe("orders", () => {
  const sorted = (order: Parameters<typeof sortTasks>[0], tasks: Task[]) => [...tasks].sort((a, b) => sortTasks(order, a, b)).map((t) => t.number);

  it("puts urgent before high, and tasks without a due date last under Due first", () => {
    expect(sorted("priority", [task(1, { priority: "low" }), task(2, { priority: "high" }), task(3, { priority: "urgent" }), task(4, { priority: "odd" })])).toEqual([3, 2, 1, 4]);
    expect(sorted("due", [task(1), task(2, { due_at: at(NOW + DAY) }), task(3, { due_at: at(NOW) })])).toEqual([3, 2, 1]);
  });

  it("sorts titles naturally, newest first by creation, ties by number", () => {
    expect(sorted("title", [task(1, { title: "Item 10" }), task(2, { title: "item 9" }), task(3, { title: "Item 9" })])).toEqual([2, 3, 1]);
    expect(sorted("created", [task(1, { created_at: at(NOW - DAY) }), task(2, { created_at: at(NOW) })])).toEqual([2, 1]);
  });
});

describe("due groups", () => {
  it.each([
    [null, "none"],
    [NOW - DAY, "overdue"],
    [NOW + 3 * 3_600_000, "today"],
    // Wednesday to Sunday is this week; Monday on is later.
    [NOW + 4 * DAY, "week"],
    [NOW + 5 * DAY, "later"],
  ])("due %s is %s", (due, group) => {
    expect(dueGroup(task(1, { due_at: due === null ? null : at(due) }), NOW)).toBe(group);
  });
});

describe("a moved task's position", () => {
  const stage = [task(1, { position: 10 }), task(2, { position: 20 }), task(3, { position: 30 })];
  it.each([
    ["before the first", "t1", 9],
    ["between two", "t3", 25],
    ["at the end", null, 31],
  ])("%s", (_, before, position) => {
    const id = before === null ? null : stage[Number(before.slice(1)) - 1]!.id;
    expect(positionBetween(stage, task(9).id, id)).toBe(position);
  });

  it("is 1 in an empty stage, and leaves the moving task itself out", () => {
    expect(positionBetween([], task(9).id, null)).toBe(1);
    expect(positionBetween(stage, stage[2]!.id, null)).toBe(21);
  });
});
