import { describe, expect, it } from "vitest";
import { task } from "../testTasks.js";
import { scheduleChoices, scheduledToast, scheduleFrom } from "./schedule.js";

// Wednesday 11 November 2026, 10:00 local.
const NOW = new Date(2026, 10, 11, 10, 0);

describe("a schedule made from a task", () => {
  it.each([
    ["due on the 31st (a Thursday), monthly", new Date(2026, 11, 31, 17).toISOString(), "month", { weekday: null, day_of_month: 28 }],
    ["due on the 31st (a Thursday), weekly", new Date(2026, 11, 31, 17).toISOString(), "week", { weekday: 3, day_of_month: null }],
    ["without a date, weekly from today (a Wednesday)", null, "week", { weekday: 2, day_of_month: null }],
    ["without a date, monthly from today", null, "month", { weekday: null, day_of_month: 11 }],
    ["daily", null, "day", { weekday: null, day_of_month: null }],
  ] as const)("%s", (_, due_at, every, expected) => {
    const made = scheduleFrom(task(1, { due_at, title: "Send the report", priority: "high" }), every, NOW);
    expect(made).toMatchObject({ title: "Send the report", priority: "high", every, ...expected });
    expect(made.hour_utc).toBe(new Date(2026, 10, 11, 8).getUTCHours());
  });

  it("names the choices for the due day and words the toast", () => {
    const due = task(1, { due_at: new Date(2026, 11, 31, 17).toISOString() });
    expect(scheduleChoices(due, NOW).map((c) => c.label)).toEqual(["Every day", "Every Thursday", "On day 28 of every month"]);
    expect(scheduledToast("x".repeat(50), "on day 28 of every month")).toBe(
      "A new \u201c" + "x".repeat(40) + "\u201d will be made on day 28 of every month, done or not. Change or stop it in Task settings, Repeating.",
    );
  });
});
