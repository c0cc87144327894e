import { describe, expect, it } from "vitest";
import { applyCompletion, completionAt, mentionCandidates, skillText, taskCandidates } from "./completion.js";

describe("completion", () => {
  it.each([
    ["hi @mi", { kind: "mention", query: "mi", start: 3 }],
    ["@", { kind: "mention", query: "", start: 0 }],
    ["mail me@home", null],
    ["see #12", { kind: "task", query: "12", start: 4 }],
    ["/sum", { kind: "skill", query: "sum", start: 0 }],
    ["a/b", null],
  ])("%j opens %j", (before, want) => expect(completionAt(before)).toEqual(want));

  it("lists agents first, then people by any word of their name, without me, within the chat's members, at most eight", () => {
    const agents = [{ id: "bot", name: "Mira Bot" }, { id: "other", name: "Max" }];
    const people = [{ id: "me", name: "Mina Sol" }, { id: "p1", name: "Adam Mills" }, { id: "p2", name: "Mia Hart" }, { id: "p3", name: "Omar M" }];
    expect(mentionCandidates("mi", agents, people, "me").map((c) => c.id)).toEqual(["bot", "p1", "p2"]);
    expect(mentionCandidates("M", agents, people, "me", new Set(["p3", "other"])).map((c) => c.id)).toEqual(["other", "p3"]);
    const many = Array.from({ length: 12 }, (_, i) => ({ id: `x${i}`, name: `Xan ${i}` }));
    expect(mentionCandidates("x", [], many, "me")).toHaveLength(8);
  });

  it("lists matching tasks open first, then by number from the highest, at most six", () => {
    const tasks = [
      { number: 12, title: "Ship", done: true }, { number: 120, title: "Plan", done: false }, { number: 3, title: "Ship it", done: false },
      { number: 121, title: "x", done: false },
    ];
    expect(taskCandidates("12", tasks).map((t) => t.number)).toEqual([121, 120, 12]);
    expect(taskCandidates("ship", tasks).map((t) => t.number)).toEqual([3, 12]);
  });

  it("puts the choice in place of the query and the cursor after it; a skill names the one agent when nobody is named", () => {
    expect(applyCompletion("hi @mi there", 6, { kind: "mention", query: "mi", start: 3 }, "@Mina Sol ")).toEqual({ text: "hi @Mina Sol  there", cursor: 13 });
    expect(skillText("summarise", "/su", [{ name: "Helper" }])).toBe("@Helper use the summarise skill: ");
    expect(skillText("summarise", "@Ann /su", [{ name: "Helper" }])).toBe("use the summarise skill: ");
  });
});
