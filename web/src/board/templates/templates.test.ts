import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { BOARD_TEMPLATES, placeTemplate } from "./templates.js";

const built = (key: string) => BOARD_TEMPLATES.find((t) => t.key === key)!.build();

describe("the templates", () => {
  it("come in the dialog's order, each building fresh ids every time", () => {
    expect(BOARD_TEMPLATES.map((t) => t.key)).toEqual(["brainstorm", "retro", "kanban", "swot", "matrix", "flow", "mindmap", "journey", "week", "roadmap"]);
    for (const t of BOARD_TEMPLATES) {
      const a = t.build();
      const b = t.build();
      expect(new Set(a.map((o) => o.id)).size).toBe(a.length);
      expect(a.some((o) => b.some((p) => p.id === o.id))).toBe(false);
    }
  });

  it.each([
    ["retro", 3, 4, 1260],
    ["kanban", 3, 3, 1260],
    ["journey", 5, 3, 2100],
    ["week", 5, 2, 2100],
    ["roadmap", 3, 4, 1260],
  ])("%s has %i columns of %i notes under a heading %i wide", (key, cols, notes, width) => {
    const objects = built(key);
    expect(objects.filter((o) => o.t === "frame")).toHaveLength(cols);
    expect(objects.filter((o) => o.t === "sticky")).toHaveLength(cols * notes);
    expect(objects[0]).toMatchObject({ t: "text", x: 0, y: -90, w: width, h: 45, fs: 32 });
  });

  it("a column's notes sit in two rows inside it, grey columns get marmalade notes", () => {
    const kanban = built("kanban");
    const notes = kanban.filter((o) => o.t === "sticky");
    expect(notes.slice(0, 3).map((o) => [o.x, o.y, o.c])).toEqual([[24, 40, "marmalade"], [220, 40, "marmalade"], [24, 236, "marmalade"]]);
    expect(notes[3]).toMatchObject({ x: 484, y: 40, c: "lemon" });
  });

  it("the flowchart ties its six shapes with six elbow connectors, the decision's labelled Yes and No", () => {
    const flow = built("flow");
    const byText = (text: string) => flow.find((o) => o.text === text && o.t === "shape")!.id;
    const ties = flow.filter((o) => o.t === "arrow");
    expect(ties).toHaveLength(6);
    expect(ties.every((c) => c.route === "elbow" && c.sw === 2.5 && Array.isArray(c.pts))).toBe(true);
    expect(ties.find((c) => c.text === "Yes")).toMatchObject({ from: byText("A question?"), to: byText("Then this") });
    expect(ties.find((c) => c.text === "No")).toMatchObject({ from: byText("A question?"), to: byText("Or this") });
  });

  it("the mind map is a root and four laid-out branches with curved ties", () => {
    const map = built("mindmap");
    const root = map.find((o) => o.text === "Central idea")!;
    expect(root).toMatchObject({ fill: "solid", mm: root.id, x: 0, y: 200 });
    const branches = map.filter((o) => o.pid === root.id);
    expect(branches.map((b) => [b.text, b.c, b.x])).toEqual([["Goals", "agent", 312], ["People", "ok", 312], ["Risks", "vor", 312], ["Ideas", "amber", 312]]);
    // 4·54 + 3·18 = 270 units, centred on the root's middle (236).
    expect(branches[0]!.y).toBe(101);
    expect(map.filter((o) => o.t === "arrow").every((c) => c.route === "curve" && c.he === "none" && c.mm === root.id && c.sw === 3.5)).toBe(true);
  });

  it("placing centres the bounding box on the view's centre with whole-unit offsets", () => {
    const objects = [
      { id: "a", x: 0, y: 0, w: 100, h: 50 },
      { id: "b", x: 200, y: 100, w: 1, h: 1 },
    ] as Pick<BoardObject, "id" | "x" | "y" | "w" | "h">[];
    expect(placeTemplate(objects, { x: 1000.6, y: -20 }).map((o) => [o.x, o.y])).toEqual([[900, -70], [1100, 30]]);
    expect(placeTemplate([], { x: 0, y: 0 })).toEqual([]);
  });
});
