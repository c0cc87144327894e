import { describe, expect, it } from "vitest";
import { handInterval } from "./AddTime.js";
import { entryChanges } from "./EntryEditor.js";
import type { TimeEntry } from "./entries.js";
import { stepMinutes } from "./entries.js";

function entry(started: Date, stopped: Date | null): TimeEntry {
  return {
    id: "e1", task_id: null, task_title: null, note: "", started_at: started.toISOString(), stopped_at: stopped?.toISOString() ?? null,
    reviewed: false, source: "timer", actor_id: "p", actor_name: "P", project_id: "w", project_short_id: "ab12cd34", project_name: "W",
  };
}

describe("fixing an entry", () => {
  const start = new Date(2030, 0, 2, 10, 0);
  const long = entry(start, new Date(start.getTime() + 26 * 3_600_000));

  it("sends nothing for an entry closed unchanged, however long it ran", () => {
    expect(entryChanges(long, null, null, null)).toEqual({});
  });

  it("sends only the changed time; a stop at or before the start is the next day", () => {
    expect(entryChanges(long, null, 9 * 60, null)).toEqual({ stopped_at: new Date(2030, 0, 3, 9, 0).toISOString() });
    expect(entryChanges(long, 11 * 60, null, "t1")).toEqual({ started_at: new Date(2030, 0, 2, 11, 0).toISOString(), task_id: "t1" });
    expect(entryChanges(entry(start, null), null, 5, null)).toEqual({});
  });

  it("steps five minutes and wraps around midnight", () => {
    expect([stepMinutes(0, -1), stepMinutes(1435, 1), stepMinutes(600, 1)]).toEqual([1435, 0, 605]);
  });

  it("adds 23:00 to 01:00 by hand as ending the next day", () => {
    expect(handInterval("2030-01-02", "23:00", "01:00")).toEqual({
      started_at: new Date(2030, 0, 2, 23, 0).toISOString(),
      stopped_at: new Date(2030, 0, 3, 1, 0).toISOString(),
    });
  });
});
