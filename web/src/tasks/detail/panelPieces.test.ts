import { describe, expect, it } from "vitest";
import { applyNoteTool, type NoteTool } from "./noteTools.js";
import { BAD_FILE_SIZE, commentBatchProblem, TOO_MANY_FILES } from "./taskUploads.js";
import { suggestionPatch, suggestionText } from "./TaskSuggest.js";
import { theirClock } from "./theirClock.js";

describe("applyNoteTool", () => {
  // "|" marks the selection's ends in the input.
  it.each<[string, NoteTool, string, string]>([
    ["say |hi| now", "bold", "say **hi** now", "hi"],
    ["say || now", "bold", "say **text** now", "text"],
    ["|word|", "italic", "_word_", "word"],
    ["see |docs|", "link", "see [docs](https://)", "docs"],
    ["x||", "link", "x[link](https://)", "link"],
    ["intro\no|ne\ntw|o\nend", "bullets", "intro\n- one\n- two\nend", "- one\n- two"],
    ["intro\n|one\ntwo\n|end", "numbers", "intro\n1. one\n2. two\nend", "1. one\n2. two"],
    ["on|ly", "numbers", "1. only", "1. only"],
  ])("%j with %s", (marked, tool, text, selected) => {
    const start = marked.indexOf("|");
    const end = marked.indexOf("|", start + 1) - 1;
    const out = applyNoteTool(marked.replaceAll("|", ""), start, end, tool);
    expect(out.text).toBe(text);
    expect(out.text.slice(out.start, out.end)).toBe(selected);
  });
});

describe("commentBatchProblem", () => {
  const f = (size: number, name = "notes.txt") => ({ size, name });
  it.each([
    [0, [f(1), f(2)], null],
    [9, [f(1)], null],
    [9, [f(1), f(1)], TOO_MANY_FILES],
    [0, Array.from({ length: 11 }, () => f(1)), TOO_MANY_FILES],
    [0, [f(1), f(0)], BAD_FILE_SIZE],
    [0, [f(524_288_000)], null],
    [0, [f(524_288_001)], BAD_FILE_SIZE],
    [0, [f(1), f(1, "bad\u0007name.txt")], "The name of bad[U+0007]name.txt contains a control character, such as a line break. Rename it and try again."],
  ])("with %i held, %j", (held, files, problem) => {
    expect(commentBatchProblem(held, files)).toBe(problem);
  });
});

describe("a suggestion", () => {
  const people = [{ user_id: "u1", name: "Sam Lee", avatar_url: null, kind: "person" as const, time_zone: "UTC" }];
  it("words only the parts it gives, and applies them with a due time of 17:00 local", () => {
    const full = { assignee_id: "u1", due: "2026-11-20", priority: "high", why: "Because." };
    expect(suggestionText(full, people)).toMatch(/^for Sam, due .*20.*, High$/);
    const patch = suggestionPatch(full);
    expect(patch).toMatchObject({ assignee_id: "u1", priority: "high" });
    const due = new Date(patch.due_at!);
    expect([due.getFullYear(), due.getMonth(), due.getDate(), due.getHours(), due.getMinutes()]).toEqual([2026, 10, 20, 17, 0]);
    const none = { assignee_id: null, due: null, priority: null, why: "Fine as it is." };
    expect(suggestionText(none, people)).toBe("No change suggested");
    expect(suggestionPatch(none)).toEqual({});
  });
});

describe("theirClock", () => {
  it.each([
    ["2026-11-20T17:00:00Z", "Asia/Tokyo", "Europe/London", ", 02:00 on Saturday for Sam."],
    ["2026-11-20T17:00:00Z", "America/New_York", "Europe/London", ", 12:00 on Friday for Sam."],
    ["2026-11-20T17:00:00Z", "Europe/London", "Europe/London", null],
    ["2026-11-20T17:00:00Z", "Not/AZone", "Europe/London", null],
    [null, "Asia/Tokyo", "Europe/London", null],
  ])("%s in %s seen from %s", (due, theirs, mine, expected) => {
    expect(theirClock(due, theirs, mine, "Sam")).toBe(expected);
  });
});
