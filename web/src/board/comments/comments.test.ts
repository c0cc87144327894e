import { describe, expect, it } from "vitest";
import type { BoardComment, BoardObject } from "../model/types.js";
import { commentPoint, initials, newComment, openCount, panelOrder, repliesOf } from "./comments.js";

const note: BoardObject = { id: "n1", t: "sticky", x: 100, y: 50, w: 220, h: 220, z: 1 };
const section: BoardObject = { id: "f1", t: "frame", x: 0, y: 0, w: 640, h: 420, z: 0 };
const me = { id: "ann", name: "Ann Lee" };

describe("where a pin stands", () => {
  it("a comment pinned to a note moves with it; after the note is deleted it stays where it was stored", () => {
    const c = { id: "c", ...newComment({ x: 130.4, y: 70.6 }, note, me, "Look", 1) } as BoardComment;
    expect(c).toMatchObject({ x: 130, y: 71, on: "n1", dx: 30, dy: 21 });
    expect(commentPoint(c, new Map([["n1", { ...note, x: 500, y: 400 }]]))).toEqual({ x: 530, y: 421 });
    expect(commentPoint(c, new Map())).toEqual({ x: 130, y: 71 });
  });

  it("a comment on a section or on empty board stands free; the text is trimmed and cut to 2,000 characters", () => {
    expect(newComment({ x: 10, y: 10 }, section, me, " hi ", 1)).toEqual({ x: 10, y: 10, by: "ann", name: "Ann Lee", at: 1, text: "hi" });
    expect(newComment({ x: 10, y: 10 }, null, me, "y".repeat(2500), 1).text).toHaveLength(2000);
  });
});

describe("the panel and threads", () => {
  const c = (id: string, at: number, resolved?: true): [string, BoardComment] => [id, { id, x: 0, y: 0, by: "a", name: "A", at, text: id, ...(resolved ? { resolved } : {}) }];

  it("lists open comments first, then resolved ones, each newest first, and counts the open ones", () => {
    const all = new Map([c("old", 1), c("done-new", 9, true), c("new", 5), c("done-old", 2, true)]);
    expect(panelOrder(all).map((x) => x.id)).toEqual(["new", "old", "done-new", "done-old"]);
    expect(openCount(all)).toBe(2);
  });

  it("a thread holds only its own replies, oldest first", () => {
    const replies = new Map([
      ["r2", { id: "r2", c: "c1", by: "a", name: "A", at: 20, text: "" }],
      ["r1", { id: "r1", c: "c1", by: "a", name: "A", at: 10, text: "" }],
      ["r3", { id: "r3", c: "c2", by: "a", name: "A", at: 5, text: "" }],
    ]);
    expect(repliesOf(replies, "c1").map((r) => r.id)).toEqual(["r1", "r2"]);
  });

  it.each([["Ann Lee", "AL"], ["mina", "M"], ["  Olivia  de  Hart ", "OH"], ["", "?"], ["Émile Zola", "ÉZ"]])("initials of %j are %s", (name, out) => {
    expect(initials(name)).toBe(out);
  });
});
