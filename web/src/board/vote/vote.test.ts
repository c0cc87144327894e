import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { myPicks, objectLabel, resultsSummary, tally, togglePick, voteKeys, votesLeftText } from "./vote.js";

const o = (id: string, t: BoardObject["t"], extra: Partial<BoardObject> = {}): [string, BoardObject] => [id, { id, t, x: 0, y: 0, w: 10, h: 10, z: 0, ...extra }];

describe("picking", () => {
  it.each([
    ["adds while votes are left", ["a"], "b", 3, { picks: ["a", "b"] }],
    ["takes one of yours back", ["a", "b", "c"], "b", 3, { picks: ["a", "c"] }],
    ["a fourth new pick with 3 each is refused", ["a", "b", "c"], "d", 3, { full: true }],
    ["with all used, one of yours is still taken back", ["a"], "a", 1, { picks: [] }],
  ])("%s", (_name, picks, id, per, result) => {
    expect(togglePick(picks, id, per)).toEqual(result);
  });

  it.each([
    [3, 1, "2 of 3 votes left"],
    [1, 0, "1 of 1 vote left"],
    [10, 9, "1 of 10 votes left"],
    [3, 3, "All your votes are in"],
  ])("per %i with %i used reads %s", (per, used, text) => {
    expect(votesLeftText(per, used)).toBe(text);
  });

  it("shows only one's own picks, never anyone else's, and nothing from another vote", () => {
    const vote = { id: "v1", per: 3, by: "a", name: "A", at: 0, active: true } as const;
    const votes = new Map([["v1:me", ["n1"]], ["v1:them", ["n2", "n3"]], ["v0:me", ["n9"]]]);
    expect(myPicks(votes, vote, "me")).toEqual(["n1"]);
    expect(myPicks(votes, vote, "nobody")).toEqual([]);
    expect(myPicks(votes, undefined, "me")).toEqual([]);
  });

  it("counts only picks of things still on the board, so a vote on a deleted note can be given again", () => {
    const vote = { id: "v1", per: 1, by: "a", name: "A", at: 0, active: true } as const;
    const votes = new Map([["v1:me", ["gone"]]]);
    const objects = new Map([o("n1", "sticky"), o("c1", "arrow")]);
    expect(myPicks(votes, vote, "me", objects)).toEqual([]);
    expect(togglePick(myPicks(votes, vote, "me", objects), "n1", vote.per)).toEqual({ picks: ["n1"] });
    expect(myPicks(new Map([["v1:me", ["n1", "c1"]]]), vote, "me", objects)).toEqual(["n1"]);
  });
});

describe("the results", () => {
  const objects = new Map([o("n1", "sticky"), o("n2", "sticky"), o("s1", "shape"), o("c1", "arrow"), o("k1", "stroke")]);

  it("counts each person once per object, for this vote and for objects that still count, highest first", () => {
    const votes = new Map<string, string[]>([
      ["v1:ann", ["n1", "n2", "n1"]],
      ["v1:bo", ["n1", "gone"]],
      ["v1:cy", ["s1", "c1", "k1", "n1"]],
      ["v1:dee", []],
      ["v0:ann", ["n2", "s1"]],
    ]);
    expect(tally(votes, "v1", objects)).toEqual({ voters: 3, counts: [["n1", 3], ["n2", 1], ["s1", 1]] });
    expect(tally(new Map(), "v1", objects)).toEqual({ voters: 0, counts: [] });
  });

  it("clears every key of this vote and no other", () => {
    const votes = new Map([["v1:a", []], ["v1:b", []], ["v10:a", []], ["v0:a", []]]);
    expect(voteKeys(votes, "v1")).toEqual(["v1:a", "v1:b"]);
  });

  it.each([
    [1, 3, "1 person voted, up to 3 each."],
    [4, 3, "4 people voted, up to 3 each."],
    [0, 1, "0 people voted, up to 1 each."],
  ])("%i voters, %i each", (voters, per, text) => {
    expect(resultsSummary(voters, per)).toBe(text);
  });

  it.each([
    [{ t: "sticky", text: "  Ship it " }, "Ship it"],
    [{ t: "file", text: "", name: "brief.pdf" }, "brief.pdf"],
    [{ t: "task" }, "A task"],
    [{ t: "media" }, "A picture"],
    [{ t: "shape", text: "  " }, "Something"],
    [{ t: "sticky", text: "x".repeat(90) }, "x".repeat(80)],
  ] as const)("labels %j as %s", (fields, label) => {
    expect(objectLabel({ id: "o", x: 0, y: 0, w: 1, h: 1, z: 0, ...fields } as BoardObject)).toBe(label);
  });
});
