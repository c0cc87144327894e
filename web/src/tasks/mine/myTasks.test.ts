import { describe, expect, it } from "vitest";
import { groupItems, isPastDue, itemLink, type MyTaskItem } from "./MyTasksPage.js";

const item = (id: string, due_at: string | null, over: Partial<MyTaskItem> = {}): MyTaskItem => ({
  id, title: id, due_at, stage: "To do", priority: "normal", sub_project_id: null,
  project_short_id: "ab12cd34", project_name: "Team", project_initials: "T", project_color: null, ...over,
});

// Wednesday 11 November 2026, 17:01 local.
const NOW = new Date(2026, 10, 11, 17, 1).getTime();
const local = (d: number, h: number, m = 0) => new Date(2026, 10, d, h, m).toISOString();

describe("my tasks", () => {
  it("groups by the due day in order, leaves empty groups out, and marks what is past its time", () => {
    const items = [
      item("none", null), item("later", local(20, 9)), item("at-five", local(11, 17)), item("tonight", local(11, 22)),
      item("yesterday", local(10, 9)), item("friday", local(13, 9)),
    ];
    expect(groupItems(items, NOW).map((g) => [g.label, g.items.map((i) => i.id)])).toEqual([
      ["Overdue", ["yesterday"]],
      ["Today", ["at-five", "tonight"]],
      ["This week", ["friday"]],
      ["Later", ["later"]],
      ["No date", ["none"]],
    ]);
    expect(items.filter((i) => isPastDue(i, NOW)).map((i) => i.id)).toEqual(["at-five", "yesterday"]);
  });

  it.each([
    [item("t1", null), "/p/ab12cd34/tasks?task=t1"],
    [item("t2", null, { sub_project_id: "sp-1" }), "/p/ab12cd34/tasks?task=t2&scope=sp-1"],
  ])("links %o to its workspace's task page in its Space", (it_, link) => {
    expect(itemLink(it_)).toBe(link);
  });
});
