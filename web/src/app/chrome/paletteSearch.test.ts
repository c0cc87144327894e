import { describe, expect, it } from "vitest";
import { type PaletteTask, paletteResults } from "./paletteSearch.js";

const stages = [
  { id: "todo", is_done: false },
  { id: "done", is_done: true },
];
const task = (number: number, title: string, stage = "todo", more: Partial<PaletteTask> = {}): PaletteTask => ({
  id: "t" + number,
  number,
  title,
  stage_id: stage,
  ...more,
});

// Numbers starting with 12, some finished, more than fit; and some that only look alike.
const tasks = [
  task(12, "Plan the launch", "done"),
  task(120, "Draft the talk"),
  task(121, "Pay the venue", "done"),
  task(125, "Tables and chairs"),
  task(129, "Stage lights"),
  task(1200, "Thank-you cards"),
  task(1201, "Tax forms", "todo", { ticket_key: "OPS-7" }),
  task(1234, "Catering", "todo", { archived_at: "2030-01-01T00:00:00Z" }),
  task(1299, "Photos", "todo", { completed_at: "2030-01-01T00:00:00Z" }),
  task(3, "Book a table"),
  task(212, "Something with 12 in the middle"),
];

const labels = (query: string) => paletteResults(query, tasks, stages).map((r) => (r.kind === "task" ? r.label + (r.done ? " (done)" : "") : r.action.label));

describe("palette results", () => {
  it.each(["#12", "12", " #12 "])("finds by number for %j: task 12 first, then open before done, higher numbers first, at most 8", (query) => {
    const found = paletteResults(query, tasks, stages).filter((r) => r.kind === "task");
    expect(found.map((r) => (r.kind === "task" ? r.task.number : 0))).toEqual([12, 1201, 1200, 129, 125, 120, 1299, 121]);
  });

  it("labels tasks by reference and title and marks finished ones", () => {
    expect(labels("#120").slice(0, 3)).toEqual(["#120 Draft the talk", "OPS-7 Tax forms", "#1200 Thank-you cards"]);
    expect(labels("#1299")).toEqual(["#1299 Photos (done)"]);
  });

  it("searches titles from two characters, then lists the actions that match", () => {
    expect(labels("ta")).toEqual([
      "OPS-7 Tax forms",
      "#129 Stage lights",
      "#125 Tables and chairs",
      "#120 Draft the talk",
      "#3 Book a table",
      "New task",
      "Tasks",
      "My open tasks here",
      "Late tasks",
    ]);
    expect(labels("t").some((l) => l.startsWith("#"))).toBe(false);
  });

  it("lists every action for an empty query and nothing for a query that matches nothing", () => {
    expect(labels("")).toEqual([
      "New task",
      "Home",
      "Tasks",
      "My open tasks here",
      "Late tasks",
      "Chat",
      "Meetings",
      "Whiteboard",
      "Time",
      "Files",
      "Team",
      "Settings",
      "Keyboard shortcuts",
    ]);
    expect(labels("zzz")).toEqual([]);
  });
});
