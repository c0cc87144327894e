import { describe, expect, it } from "vitest";
import type { BoardObject, Peer } from "../model/types.js";
import { freshReactions, leaderToFollow, nextStamp } from "./follow.js";
import { hereLine, renamed } from "./EditorHeader.js";
import { mapTransform, MinimapPainter, type MapColours } from "./minimapPaint.js";
import { fitBox, fitEverything, followView, sectionsInOrder } from "./view.js";
import { newBoardName, pageScope } from "../page/BoardsPage.js";

const peer = (clientId: number, extra: Partial<Peer> = {}, user = { id: `u${clientId}`, name: `Person ${clientId}` }): Peer => ({
  clientId, user, cursor: null, selection: [], ...extra,
});
const box = (id: string, t: BoardObject["t"], x: number, y: number, w = 100, h = 100): BoardObject => ({ id, t, x, y, w, h, z: 1 });

describe("the editor's view", () => {
  it("fits everything no closer than 1.5, fits a box no closer than 3, and shows a followed view whole", () => {
    expect(fitEverything(null, 1000, 800)).toEqual({ x: 120, y: 80, z: 1 });
    expect(fitEverything({ x: 0, y: 0, w: 10, h: 10 }, 1000, 800).z).toBe(1.5);
    expect(fitBox({ x: 0, y: 0, w: 10, h: 10 }, 1000, 800).z).toBe(3);
    // 1000·0.92 / 460 = 2 across, 800·0.92 / 184 = 4 down.
    expect(fitBox({ x: 0, y: 0, w: 460, h: 184 }, 1000, 800, 0.04)).toEqual({ x: 40, y: 216, z: 2 });
    expect(followView({ x: 100, y: 100, w: 500, h: 200 }, 1000, 800)).toEqual({ x: -200, y: 0, z: 2 });
  });

  it("orders sections by rows, left to right within 200 units", () => {
    const list = [box("low", "frame", 0, 500), box("right", "frame", 700, 150), box("left", "frame", 0, 0), box("note", "sticky", 0, 0)];
    expect(sectionsInOrder(list).map((o) => o.id)).toEqual(["left", "right", "low"]);
  });
});

describe("following and reactions", () => {
  it("follows the first leader not declined", () => {
    const peers = [peer(1), peer(2, { spot: true }), peer(3, { present: "s" })];
    expect(leaderToFollow(peers, new Set())?.clientId).toBe(2);
    expect(leaderToFollow(peers, new Set([2]))?.clientId).toBe(3);
    expect(leaderToFollow(peers, new Set([2, 3]))).toBeNull();
  });

  it("floats each new stamp once, skips a client's stale first reaction, and stamps within one millisecond apart", () => {
    const seen = new Map<number, number>();
    const now = 100_000;
    const first = freshReactions([peer(1, { react: { e: "👍", n: now - 6_000, x: 0, y: 0 } }), peer(2, { react: { e: "🎉", n: now - 10, x: 5, y: 6 } })], seen, now, () => "red");
    expect(first.map((f) => [f.e, f.name, f.x])).toEqual([["🎉", "Person", 5]]);
    expect(freshReactions([peer(2, { react: { e: "🎉", n: now - 10, x: 5, y: 6 } })], seen, now, () => "red")).toEqual([]);
    // Once seen, a client's next reaction floats however old its clock is.
    expect(freshReactions([peer(1, { react: { e: "🔥", n: now - 5_500, x: 0, y: 0 } })], seen, now, () => "red")).toHaveLength(1);
    const a = nextStamp(now, 0);
    expect(nextStamp(now, a)).toBe(a + 1);
  });
});

describe("the header", () => {
  it("counts people once and names the agents", () => {
    const me = { id: "me" };
    const peers = [peer(1, {}, { id: "me", name: "Me" }), peer(2, {}, { id: "b", name: "Bea" }), peer(3, {}, { id: "b", name: "Bea" })];
    expect(hereLine(peers, me)).toBe("2 people here now");
    expect(hereLine([], me)).toBe("1 person here now");
    const agents = [peer(4, {}, { id: "a1", name: "Scout", agent: true } as Peer["user"]), peer(5, {}, { id: "a2", name: "Quill", agent: true } as Peer["user"])];
    expect(hereLine(agents, me)).toBe("1 person and Scout, Quill here now");
  });

  it.each([
    ["Plan", "Plan", null],
    ["   ", "Plan", null],
    ["  New plan ", "Plan", "New plan"],
    ["x".repeat(70), "Plan", "x".repeat(60)],
  ])("renaming %j from %j sends %j", (typed, current, sent) => {
    expect(renamed(typed, current)).toBe(sent);
  });
});

describe("the boards page", () => {
  it("reads the scope and names new boards", () => {
    const spaces = [{ id: "s1", name: "Launch", color: "vor" }];
    expect([pageScope("main", spaces), pageScope("s1", spaces), pageScope("elsewhere", spaces), pageScope(null, spaces)]).toEqual(["main", "s1", "all", "all"]);
    expect([newBoardName(3), newBoardName(0), newBoardName(0, "  Ideas ")]).toEqual(["Board 4", "First board", "Ideas"]);
  });
});

describe("the board map", () => {
  const colours: MapColours = { sectionFill: "s", sectionLine: "l", note: "n", line: "k", other: "o" };
  function recorder() {
    const calls: string[] = [];
    const ctx = {
      fillStyle: "", strokeStyle: "", lineWidth: 1,
      save: () => calls.push("save"), restore: () => calls.push("restore"), beginPath: () => {}, rect: () => {}, clip: () => calls.push("clip"),
      clearRect: (x: number, y: number, w: number, h: number) => calls.push(`clear ${Math.round(w)}x${Math.round(h)}`),
      fill: () => calls.push("fill"), stroke: () => calls.push("stroke"), roundRect: () => {},
    };
    return { ctx: ctx as unknown as ConstructorParameters<typeof MinimapPainter>[0], calls };
  }

  it("repaints only around a changed object while the scale stays, and everything when it changes", () => {
    const many = new Map(Array.from({ length: 400 }, (_, i) => [`o${i}`, box(`o${i}`, "sticky", (i % 20) * 150, Math.floor(i / 20) * 150)] as const));
    const { ctx, calls } = recorder();
    const painter = new MinimapPainter(ctx, () => colours);
    const view = { x: 0, y: 0, w: 1000, h: 600 };
    const t = mapTransform({ x: 0, y: 0, w: 3000, h: 3000 }, view);
    painter.paint(many, t, null, null);
    expect(calls.filter((c) => c === "fill")).toHaveLength(400);
    calls.length = 0;
    const moved = new Map(many);
    moved.set("o0", { ...many.get("o0")!, x: 10 });
    painter.paint(moved, t, new Set(["o0"]), many);
    expect(calls).toContain("clip");
    expect(calls.filter((c) => c === "fill").length).toBeLessThan(10);
    calls.length = 0;
    // The same snapshot again paints nothing; a new scale paints all.
    painter.paint(moved, t, new Set(["o0"]), many);
    expect(calls).toEqual([]);
    painter.paint(moved, mapTransform({ x: 0, y: 0, w: 6000, h: 3000 }, view), new Set(["o0"]), moved);
    expect(calls.filter((c) => c === "fill")).toHaveLength(400);
  });
});
