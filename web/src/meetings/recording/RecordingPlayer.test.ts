import { describe, expect, it } from "vitest";
import { inOrder, nextPart, partAt, recordingStatus } from "./RecordingPlayer";

const at = (s: number) => new Date(Date.UTC(2026, 0, 1, 10, 0, s)).toISOString();
const seg = (id: string, index: number, from: number, to: number) => ({ id, index, started_at: at(from), ended_at: at(to) });
// Two parts overlap between 40 s and 50 s (a restart of the room's recorder).
const a = seg("a", 0, 0, 50);
const b = seg("b", 1, 40, 100);
const c = seg("c", 2, 100, 130);

describe("playing a recording in parts", () => {
  it("orders by start, then index", () => {
    expect(inOrder([c, b, a, seg("a2", 3, 0, 10)]).map((s) => s.id)).toEqual(["a", "a2", "b", "c"]);
  });

  it.each([
    [10_000, "a", 10_000],
    [45_000, "b", 5_000], // in both: the later one
    [99_999, "b", 59_999],
    [100_000, "c", 0],
  ])("a transcript time of %d ms plays part %s from %d ms", (ms, id, offset) => {
    expect(partAt([c, a, b], ms)).toEqual({ segment: expect.objectContaining({ id }), offsetMs: offset });
  });

  it("finds no part for a time outside every part", () => {
    expect(partAt([a], 60_000)).toBeNull();
    expect(partAt([], 0)).toBeNull();
  });

  it("goes on where the media of a part ended, without playing the overlap twice", () => {
    const mediaEndOfA = Date.parse(a.started_at) + 50_000;
    expect(nextPart([a, b, c], a, mediaEndOfA)).toEqual({ segment: b, offsetMs: 10_000 });
    // A part whose media ran past the next part's end skips it.
    expect(nextPart([a, b, c], a, Date.parse(at(105)))).toEqual({ segment: c, offsetMs: 5_000 });
    expect(nextPart([a, b, c], c, Date.parse(at(130)))).toBeNull();
  });

  it.each([
    ["partial", "cut", "Part of the meeting could not be recorded. cut"],
    ["failed", null, "Meeting recording failed."],
    ["stopping", null, "The recording is being saved."],
    ["idle", null, null],
  ] as const)("state %s with problem %s reads %s", (state, problem, text) => {
    expect(recordingStatus({ state, problem, scheduled: false, can_manage: false, available: true, segments: [] })).toBe(text);
  });
});
