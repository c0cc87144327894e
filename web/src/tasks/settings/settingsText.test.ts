import { describe, expect, it } from "vitest";
import { areaFieldLabel, optionsToSend, ruleSentence, scheduleTiming, type Rule } from "./settingsText.js";

const names = {
  stages: [{ id: "s1", name: "Review" }],
  labels: [{ id: "l1", name: "Cyber" }],
  people: [{ user_id: "u1", name: "Mina Sol" }],
};

describe("task settings words", () => {
  it("says each rule as a sentence, naming what the workspace knows and falling back for what it does not", () => {
    const cases: [Rule, string][] = [
      [{ when: { kind: "created" }, then: [{ kind: "assign", user_id: "u1" }, { kind: "due_in_days", days: 0 }] },
        "When a task is made: give it to Mina Sol, then make it due today."],
      [{ when: { kind: "done" }, then: [{ kind: "assign", user_id: null }, { kind: "due_in_days", days: 1 }, { kind: "due_in_days", days: 3 }] },
        "When a task is done: take it off whoever has it, then make it due in 1 day, then make it due in 3 days."],
      [{ when: { kind: "moved_to", stage_id: "s1" }, then: [{ kind: "comment", text: "Ready" }, { kind: "notify", user_id: "u1" }] },
        "When a task moves to Review: comment \u201cReady\u201d, then tell Mina Sol."],
      [{ when: { kind: "moved_to", stage_id: "gone" }, then: [{ kind: "move_to", stage_id: "gone" }] }, "When a task moves to a stage: move it to a stage."],
      [{ when: { kind: "assigned_to", user_id: "stranger" }, then: [{ kind: "priority", value: "high" }] }, "When a task is given to someone: set the priority to high."],
      [{ when: { kind: "assigned_to" }, then: [{ kind: "add_label", label_id: "l1" }] }, "When a task is given to nobody: add the label Cyber."],
      [{ when: { kind: "label_added", label_id: "x" }, then: [{ kind: "later" }] }, "When a task gets the label a label: do something."],
      [{ when: { kind: "tuesday" }, then: [{ kind: "notify", user_id: "u1" }] }, "When something happens: tell Mina Sol."],
    ];
    for (const [rule, sentence] of cases) expect(ruleSentence(rule, names)).toBe(sentence);
  });

  it("keeps the ids of options whose names stay, in any case, and sends the rest as names", () => {
    const old = [{ id: "a", name: "A" }, { id: "b", name: "B" }];
    expect(optionsToSend("b, C", old)).toEqual([{ id: "b", name: "B" }, "C"]);
    expect(optionsToSend(" A ,\n\n, c,C, a", old)).toEqual([{ id: "a", name: "A" }, "c"]);
    expect(optionsToSend(" , \n", old)).toEqual([]);
  });

  it("says when schedules come back, and names the area field", () => {
    expect(scheduleTiming({ every: "week", weekday: 6, day_of_month: null, hour_utc: 9 })).toBe("Every Sunday at 09:00 UTC");
    expect(scheduleTiming({ every: "month", weekday: null, day_of_month: 28, hour_utc: 17 })).toBe("On day 28 of every month at 17:00 UTC");
    expect(scheduleTiming({ every: "day", weekday: null, day_of_month: null, hour_utc: 0 })).toBe("Every day at 00:00 UTC");
    expect(areaFieldLabel({ area_label: "  ", area_example: "x" })).toEqual({ label: "Subsystem", example: "Power or Airframe" });
    expect(areaFieldLabel({ area_label: " Channel ", area_example: " Web " })).toEqual({ label: "Channel", example: "Web" });
  });
});
