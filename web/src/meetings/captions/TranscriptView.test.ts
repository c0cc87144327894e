import { describe, expect, it } from "vitest";
import { coverageNotice, lineTime, transcriptText, type TranscriptLine } from "./TranscriptView";

const line = (over: Partial<TranscriptLine>): TranscriptLine => ({
  id: "1", user_id: "u1", speaker: "Ana", body: "Hello", spoken_at: "2026-01-01T10:00:05Z", captured_at: null,
  recording_start_ms: null, recording_end_ms: null, ...over,
});

describe("the transcript on a meeting's page", () => {
  it.each([
    [{ recording_start_ms: 65_000 }, "1:05"],
    [{ recording_start_ms: 65_000, recording_end_ms: 3_725_000 }, "1:05–62:05"],
    [{ recording_start_ms: 0 }, "0:00"],
  ])("shows a line at %j as %s", (over, time) => {
    expect(lineTime(line(over))).toBe(time);
  });

  it("shows a line without a recording at the time of day it was captured, with seconds", () => {
    const t = lineTime(line({ captured_at: "2026-01-01T10:00:07Z" }));
    expect(t).toBe(new Date("2026-01-01T10:00:07Z").toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" }));
  });

  it.each([
    [{ state: "complete", paused: 1, failed_clips: 0, unavailable: 0 }, null],
    [{ state: "partial", paused: 0, failed_clips: 0, unavailable: 0 }, "This transcript is partial."],
    [{ state: "partial", paused: 2, failed_clips: 1, unavailable: 0 }, "This transcript is partial. A participant paused transcription. Some speech could not be saved."],
    [{ state: "failed", paused: 0, failed_clips: 0, unavailable: 3 }, "Transcription failed. Some speech could not be saved."],
  ])("gives coverage %j the notice %s", (coverage, text) => {
    expect(coverageNotice(coverage)).toBe(text);
  });

  it("copies the title, the notice and one line per entry, apart by blank lines", () => {
    const lines = [line({ recording_start_ms: 1000 }), line({ id: "2", speaker: "Bo", body: "Hi", recording_start_ms: 3000 })];
    expect(transcriptText("Sync", "This transcript is partial.", lines)).toBe("Sync\n\nThis transcript is partial.\n\n[0:01] Ana: Hello\n[0:03] Bo: Hi");
    expect(transcriptText("Sync", null, [])).toBe("Sync");
  });
});
