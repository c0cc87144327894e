import { describe, expect, it } from "vitest";
import type { BoardObject, ObjectPatch } from "../model/types.js";
import { depthOf, layoutMindMap, planBranch } from "./mindMap.js";

const node = (id: string, x: number, y: number, w: number, h: number, extra: Partial<BoardObject> = {}): [string, BoardObject] =>
  [id, { id, t: "shape", k: "pill", x, y, w, h, z: 1, ...extra }];

function apply(objects: Map<string, BoardObject>, writes: [string, ObjectPatch][]): Map<string, BoardObject> {
  const out = new Map(objects);
  for (const [id, patch] of writes) out.set(id, { ...(out.get(id) ?? ({ id } as BoardObject)), ...patch } as BoardObject);
  return out;
}

let n = 0;
const ids = () => `new${++n}`;

describe("the mind-map layout", () => {
  it.each([
    [
      "two branches centred on the root",
      [node("r", 0, 200, 240, 72, { mm: "r" }), node("a", 320, 0, 190, 54, { pid: "r", mm: "r" }), node("b", 320, 80, 190, 54, { pid: "r", mm: "r" })],
      { a: { x: 312, y: 173 }, b: { x: 312, y: 245 } },
    ],
    [
      "a branch with three children takes their height, the next branch stacks below it",
      [
        node("r", 0, 0, 240, 72, { mm: "r" }),
        node("a", 0, 0, 190, 54, { pid: "r", mm: "r" }), node("b", 0, 100, 190, 54, { pid: "r", mm: "r" }),
        node("a1", 0, 0, 170, 46, { pid: "a", mm: "r" }), node("a2", 0, 1, 170, 46, { pid: "a", mm: "r" }), node("a3", 0, 2, 170, 46, { pid: "a", mm: "r" }),
      ],
      { a: { x: 312, y: -27 }, a1: { x: 574, y: -87 }, a2: { x: 574, y: -23 }, a3: { x: 574, y: 41 }, b: { x: 312, y: 105 } },
    ],
    [
      "children keep their top-to-bottom order; connectors with a parent are not nodes",
      [
        node("r", 0, 0, 240, 72, { mm: "r" }), node("low", 0, 500, 190, 54, { pid: "r" }), node("high", 0, -500, 190, 54, { pid: "r" }),
        ["c", { id: "c", t: "arrow", x: 0, y: 0, w: 1, h: 1, z: 2, pid: "r", mm: "r" } as BoardObject],
      ],
      { high: { x: 312, y: -27 }, low: { x: 312, y: 45 } },
    ],
  ] as const)("%s", (_name, list, expected) => {
    const moves = Object.fromEntries(layoutMindMap("r", new Map(list as unknown as [string, BoardObject][])));
    expect(moves).toEqual(expected);
  });

  it("a parent loop neither hangs nor moves the root", () => {
    const objects = new Map([node("r", 0, 0, 240, 72, { mm: "r", pid: "a" }), node("a", 0, 0, 190, 54, { pid: "r" })]);
    expect(layoutMindMap("r", objects)).toEqual([["a", { x: 312, y: 9 }]]);
    expect(depthOf(objects.get("a")!, objects)).toBe(40);
  });
});

describe("adding a branch", () => {
  const sticky: [string, BoardObject] = ["s", { id: "s", t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 3, c: "lemon" }];

  it("Tab on a plain note makes it a root that keeps its style, and the first child is a tinted level-1 pill beside it", () => {
    const plan = planBranch("s", "child", new Map([sticky]), 4, ids)!;
    const after = apply(new Map([sticky]), plan.writes);
    expect(after.get("s")).toMatchObject({ t: "sticky", c: "lemon", mm: "s" });
    expect(after.get(plan.nodeId)).toMatchObject({ t: "shape", k: "pill", fill: "tint", fs: 17, w: 190, h: 54, c: "agent", mm: "s", pid: "s", z: 4, x: 292, y: 83, text: "" });
    const tie = [...after.values()].find((o) => o.t === "arrow")!;
    expect(tie).toMatchObject({ route: "curve", from: "s", to: plan.nodeId, he: "none", c: "agent", sw: 3.5, mm: "s", z: 5 });
  });

  it("branch colours go round by the root's children; deeper nodes take their parent's colour, style and a thinner line", () => {
    let objects = new Map([sticky]);
    const made: string[] = [];
    for (let i = 0; i < 6; i++) {
      const plan = planBranch("s", "child", objects, 10 + i, ids)!;
      objects = apply(objects, plan.writes);
      made.push(plan.nodeId);
    }
    expect(made.map((id) => objects.get(id)!.c)).toEqual(["agent", "ok", "vor", "amber", "grey", "agent"]);
    // Laid out again after each: stacked in order, 18 apart, centred on the note.
    const ys = made.map((id) => objects.get(id)!.y);
    expect(ys.slice(1).map((y, i) => y - ys[i]!)).toEqual([72, 72, 72, 72, 72]);
    const deep = planBranch(made[2]!, "child", objects, 30, ids)!;
    objects = apply(objects, deep.writes);
    expect(objects.get(deep.nodeId)).toMatchObject({ fill: "white", fs: 15, w: 170, h: 46, c: "vor", pid: made[2], mm: "s" });
    expect([...objects.values()].find((o) => o.t === "arrow" && o.to === deep.nodeId)).toMatchObject({ c: "vor", sw: 2.5 });
  });

  it("a sibling hangs from the node's parent, or from the node itself when it has none; sections and connectors carry no map", () => {
    let objects = new Map([sticky]);
    const first = planBranch("s", "sibling", objects, 4, ids)!;
    objects = apply(objects, first.writes);
    expect(objects.get(first.nodeId)!.pid).toBe("s");
    const next = planBranch(first.nodeId, "sibling", objects, 6, ids)!;
    objects = apply(objects, next.writes);
    expect(objects.get(next.nodeId)).toMatchObject({ pid: "s", c: "ok" });
    expect(planBranch("gone", "child", objects, 9, ids)).toBeNull();
    expect(planBranch("f", "child", new Map([["f", { id: "f", t: "frame", x: 0, y: 0, w: 9, h: 9, z: 0 }]]), 9, ids)).toBeNull();
  });
});
