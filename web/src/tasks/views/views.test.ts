import { describe, expect, it } from "vitest";
import { list, task } from "../testTasks.js";
import type { Task } from "../types.js";
import { batchToast, datedAt } from "./BulkBar.js";
import { planDrop } from "./dnd.js";
import { buildLanes, lanePatch, laneKind } from "./lanes.js";
import { readColumns, toggleColumn } from "./listRows.js";

describe("where a dropped card goes", () => {
  const column = [task(1, { position: 1 }), task(2, { position: 2 }), task(3, { position: 3 }), task(4, { stage_id: "s-doing", position: 1 })];
  const [a, b, c, d] = column as [Task, Task, Task, Task];
  it.each([
    ["down onto the card below: after it", a, "card:" + b.id, "", { kind: "move", stage: "s-todo", before: c.id }],
    ["down onto the last card: to the end", a, "card:" + c.id, "", { kind: "move", stage: "s-todo", before: null }],
    ["up onto the card above: before it", c, "card:" + b.id, "", { kind: "move", stage: "s-todo", before: b.id }],
    ["onto a card of another stage: before it", a, "card:" + d.id, "", { kind: "move", stage: "s-doing", before: d.id }],
    ["onto a stage: its end", a, "stage:s-doing", "", { kind: "move", stage: "s-doing", before: null }],
    ["onto itself: nothing", a, "card:" + a.id, "", { kind: "none" }],
    ["with Due first, in its own stage: the hint", a, "card:" + b.id, "due", { kind: "hint" }],
    ["with Due first, to another stage: its end", a, "card:" + d.id, "due", { kind: "move", stage: "s-doing", before: null }],
  ] as const)("%s", (_, dragged, target, order, plan) => {
    expect(planDrop(column, dragged, target, order)).toEqual(plan);
  });
});

describe("swimlanes", () => {
  const people = [{ user_id: "p-ann", name: "Ann Lee", avatar_url: null, kind: "person" as const, time_zone: "America/New_York" }];

  it("puts a task of someone who left into Other assignees, which is not a place to drop", () => {
    const lanes = buildLanes("person", list([task(1, { assignee_id: "p-ann" }), task(2, { assignee_id: "p-gone" })], { people }));
    expect(lanes.map((l) => [l.lane.title, l.lane.subtitle, l.tasks.map((t) => t.number)])).toEqual([
      ["Ann Lee", "New York", [1]],
      ["Other assignees", "Not in the current options", [2]],
    ]);
    expect(lanes[1]!.lane.other).toBe(true);
  });

  it("changes only the lane's value, and the No label lane empties the labels", () => {
    const data = list([], {
      labels: [{ id: "l1", name: "docs", color: "mint" }],
      fields: [{ id: "f1", name: "Size", kind: "multi", options: [{ id: "o1", name: "S" }, { id: "o2", name: "L" }] }],
    });
    const labelled = task(1, { labels: ["l1"], fields: { f1: ["o1"], other: 3 } });
    expect(lanePatch("label", "", labelled, data)).toEqual({ labels: [] });
    expect(lanePatch("field:f1", "o2", labelled, data)).toEqual({ fields: { f1: ["o1", "o2"] } });
    expect(lanePatch("person", "", labelled, data)).toEqual({ assignee_id: null });
    expect(laneKind("label", "person", data)).toBe("label");
    expect(laneKind("field:nope", "priority", data)).toBe("priority");
    expect(laneKind(null, "label", list([]))).toBe("person");
  });
});

describe("list columns", () => {
  it.each([
    [null, ["stage", "assignee", "due", "labels", "timer"]],
    ["none", []],
    ["due.bogus.stage.due", ["stage", "due"]],
    ["bogus", ["stage", "assignee", "due", "labels", "timer"]],
  ])("columns=%s", (value, columns) => {
    expect(readColumns(value)).toEqual(columns);
  });

  it("rewrites the set in the fixed order, none when none is left", () => {
    expect(toggleColumn(["due"], "stage")).toBe("stage.due");
    expect(toggleColumn(["due"], "due")).toBe("none");
  });
});

describe("the bulk bar", () => {
  it("dates at the task's own time of day, else 17:00", () => {
    expect(new Date(datedAt("2030-03-04", task(1))).getHours()).toBe(17);
    const at9 = task(2, { due_at: new Date(2030, 0, 1, 9, 30).toISOString() });
    const dated = new Date(datedAt("2030-03-04", at9));
    expect([dated.getDate(), dated.getHours(), dated.getMinutes()]).toEqual([4, 9, 30]);
  });

  it.each([
    ["Gave out", 1, 1, "Gave out 1 task."],
    ["Changed", 200, 200, "Changed 200 tasks."],
    ["Moved", 3, 5, "Moved 3 of 5. 2 could not be changed. Only those tasks remain selected for retry."],
  ])("%s %i of %i", (verb, done, chosen, text) => {
    expect(batchToast(verb, done, chosen)).toBe(text);
  });
});
