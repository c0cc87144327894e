import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { objectBox, pointInPolygon, unionBox } from "./boxes.js";
import { connectorDistance, endMark, endsBox, outlineAnchor, routeConnector } from "./connectors.js";
import { snapMove } from "./snap.js";
import { shapePath } from "./shapes.js";
import { strokeHit, strokePath } from "./strokes.js";
import { recogniseShape, simplify } from "./recognise.js";
import { lineUp, spaceEvenly, tidyUp } from "./arrange.js";

const obj = (id: string, fields: Partial<BoardObject>): BoardObject => ({ id, t: "sticky", x: 0, y: 0, w: 100, h: 100, z: 1, ...fields });
const board = (...list: BoardObject[]) => new Map(list.map((o) => [o.id, o]));

describe("connector routes", () => {
  const left = obj("a", { x: 0, y: 0, w: 100, h: 100 });
  const right = obj("b", { x: 300, y: 40, w: 100, h: 100 });
  const below = obj("c", { x: 0, y: 400, w: 100, h: 100 });
  const tied = (fields: Partial<BoardObject>) => obj("k", { t: "arrow", x: 0, y: 0, w: 1, h: 1, ...fields });

  it.each([
    {
      name: "elbow across between side-by-side boxes: right side out, left side in, the upright leg halfway",
      c: tied({ route: "elbow", from: "a", to: "b" }),
      s: { x: 108, y: 50 }, e: { x: 292, y: 90 }, d: "M 108 50 H 200 V 90 H 292", mid: { x: 200, y: 70 }, ae: 0, as: Math.PI,
    },
    {
      name: "elbow down between stacked boxes",
      c: tied({ route: "elbow", from: "a", to: "c" }),
      s: { x: 50, y: 108 }, e: { x: 50, y: 392 }, d: "M 50 108 V 250 H 50 V 392", mid: { x: 50, y: 250 }, ae: Math.PI / 2, as: -Math.PI / 2,
    },
    {
      name: "free ends without pts run from the corner to the far corner",
      c: tied({ x: 10, y: 20, w: 30, h: 40 }),
      s: { x: 10, y: 20 }, e: { x: 40, y: 60 }, d: "M 10 20 L 40 60", mid: { x: 25, y: 40 }, ae: Math.atan2(40, 30), as: Math.atan2(40, 30) + Math.PI,
    },
    {
      name: "straight between boxes: outline anchors toward the other centre",
      c: tied({ from: "a", to: "b" }),
      s: outlineAnchor(left, { x: 350, y: 90 }), e: outlineAnchor(right, { x: 50, y: 50 }),
    },
  ])("$name", ({ c, s, e, d, mid, ae, as }) => {
    const g = routeConnector(c, board(left, right, below));
    expect(g.s.x).toBeCloseTo(s.x, 6);
    expect(g.s.y).toBeCloseTo(s.y, 6);
    expect(g.e.x).toBeCloseTo(e.x, 6);
    expect(g.e.y).toBeCloseTo(e.y, 6);
    if (d) expect(g.d).toBe(d);
    if (mid) expect(g.mid).toEqual(mid);
    if (ae !== undefined) expect(g.ae).toBeCloseTo(ae, 9);
    if (as !== undefined) expect(g.as).toBeCloseTo(as, 9);
  });

  it("a curve across puts its control points halfway along and its label on the curve's middle", () => {
    const g = routeConnector(tied({ route: "curve", pts: [0, 0, 200, 100], w: 200, h: 100 }), board());
    expect(g.d).toBe("M 0 0 C 100 0 100 100 200 100");
    expect(g.mid).toEqual({ x: 100, y: 50 });
    expect(g.ae).toBeCloseTo(0, 9);
    expect(g.box).toEqual({ x: 0, y: 0, w: 200, h: 100 });
  });

  it.each([
    { name: "an ellipse straight above its centre", o: obj("e", { t: "shape", k: "ellipse", x: 0, y: 0, w: 200, h: 100 }), q: { x: 100, y: -500 }, want: { x: 100, y: -8 } },
    { name: "a rectangle to its right", o: obj("r", { x: 0, y: 0, w: 200, h: 100 }), q: { x: 900, y: 50 }, want: { x: 208, y: 50 } },
    { name: "a diamond toward a corner direction", o: obj("d", { t: "shape", k: "diamond", x: 0, y: 0, w: 100, h: 100 }), q: { x: 150, y: 150 }, want: { x: 75 + 8 / Math.SQRT2, y: 75 + 8 / Math.SQRT2 } },
    { name: "a point on the centre looks up", o: obj("r", { x: 0, y: 0, w: 100, h: 60 }), q: { x: 50, y: 30 }, want: { x: 50, y: -8 } },
  ])("anchors on $name, 8 units out", ({ o, q, want }) => {
    const p = outlineAnchor(o, q);
    expect(p.x).toBeCloseTo(want.x, 6);
    expect(p.y).toBeCloseTo(want.y, 6);
  });

  it("stores ends rounded to one decimal, at least 1 wide and high", () => {
    expect(endsBox({ x: 10.04, y: 5 }, { x: 3.33, y: 5 })).toEqual({ x: 3.3, y: 5, w: 6.7, h: 1, pts: [6.7, 0, 0, 0] });
  });

  it("measures the distance to each route's segments", () => {
    const elbow = routeConnector(tied({ route: "elbow", from: "a", to: "b" }), board(left, right));
    expect(connectorDistance(elbow, { x: 203, y: 70 }, "elbow")).toBeCloseTo(3, 9);
    const straight = routeConnector(tied({ pts: [0, 0, 100, 0], w: 100 }), board());
    expect(connectorDistance(straight, { x: 50, y: 6 })).toBe(6);
  });

  it("draws arrow marks with the tip on the end and dots around it", () => {
    const arrow = endMark("arrow", { x: 0, y: 0 }, 0, 2);
    expect(arrow?.kind).toBe("arrow");
    if (arrow?.kind === "arrow") expect(arrow.points[1].x).toBeCloseTo(-15 * Math.cos(0.5), 9);
    expect(endMark("dot", { x: 1, y: 2 }, 0, 2)).toEqual({ kind: "dot", cx: 1, cy: 2, r: 5.3 });
    expect(endMark("none", { x: 0, y: 0 }, 0)).toBeNull();
  });
});

describe("boxes", () => {
  it("a quarter-turned object's box swaps its sides about the same centre", () => {
    const b = objectBox(obj("a", { x: 0, y: 0, w: 200, h: 100, r: 90 }));
    expect(b.x).toBeCloseTo(50, 9);
    expect(b.y).toBeCloseTo(-50, 9);
    expect(b.w).toBeCloseTo(100, 9);
    expect(b.h).toBeCloseTo(200, 9);
    expect(unionBox([])).toBeNull();
  });

  it("finds points in a polygon by the even-odd rule", () => {
    const square = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }];
    expect(pointInPolygon(square, { x: 5, y: 5 })).toBe(true);
    expect(pointInPolygon(square, { x: 15, y: 5 })).toBe(false);
  });
});

describe("snapping", () => {
  it.each([
    { name: "left edge to a nearby left edge", box: { x: 103, y: 500, w: 50, h: 50 }, others: [{ x: 100, y: 0, w: 80, h: 40 }], dx: -3, dy: 0 },
    { name: "nothing within the threshold", box: { x: 120, y: 500, w: 50, h: 50 }, others: [{ x: 100, y: 0, w: 10, h: 40 }], dx: 0, dy: 0 },
    { name: "two candidates equally near: the first found wins", box: { x: 105, y: 500, w: 2, h: 2 }, others: [{ x: 101, y: 0, w: 0, h: 1 }, { x: 111, y: 900, w: 0, h: 1 }], dx: -4, dy: 0 },
    { name: "centres on both axes", box: { x: 0, y: 0, w: 20, h: 20 }, others: [{ x: -8, y: -8, w: 40, h: 40 }], dx: 2, dy: 2 },
  ])("$name", ({ box, others, dx, dy }) => {
    const r = snapMove(box, others, 7);
    expect([r.dx, r.dy]).toEqual([dx, dy]);
  });

  it("draws a guide over the moved box and every box lined up with it", () => {
    const r = snapMove({ x: 103, y: 500, w: 50, h: 50 }, [{ x: 100, y: 0, w: 80, h: 40 }, { x: 100, y: 900, w: 100, h: 100 }, { x: 400, y: 2000, w: 5, h: 5 }], 7);
    expect(r.guides).toEqual([{ axis: "v", at: 100, from: 0, to: 1000 }]);
  });
});

describe("shape outlines", () => {
  it.each([
    { kind: "diamond", path: "M 50 2 L 98 30 L 50 58 L 2 30 Z" },
    { kind: "triangle", path: "M 50 2 L 98 58 L 2 58 Z" },
    { kind: "parallelogram", path: "M 21.2 2 H 98 L 78.8 58 H 2 Z" },
    { kind: "rect", path: "M 12 2 H 88 Q 98 2 98 12 V 48 Q 98 58 88 58 H 12 Q 2 58 2 48 V 12 Q 2 2 12 2 Z" },
    { kind: "unknown", path: "M 12 2 H 88 Q 98 2 98 12 V 48 Q 98 58 88 58 H 12 Q 2 58 2 48 V 12 Q 2 2 12 2 Z" },
  ])("$kind inside 100 x 60 inset by 2", ({ kind, path }) => {
    expect(shapePath(kind, 100, 60, 2).replace(/(\d+\.\d{6,})/g, (v) => String(Math.round(Number(v) * 10) / 10))).toBe(path);
  });

  it("a star has ten points and a cylinder draws its rim as a second figure", () => {
    expect(shapePath("star", 100, 100, 0).match(/[ML]/g)).toHaveLength(10);
    expect(shapePath("cylinder", 100, 100, 0).split("M")).toHaveLength(3);
  });
});

describe("strokes", () => {
  it.each([
    { name: "one point", pts: [5, 5] },
    { name: "points all within half a unit", pts: [5, 5, 5.3, 5.2, 5.1, 4.8] },
  ])("$name draws a dot", ({ pts }) => {
    expect(strokePath(pts, undefined, 4, 0)).toBe("M 3 5 a 2 2 0 1 0 4 0 a 2 2 0 1 0 -4 0");
  });

  it("an outline goes out along one side, round the end and back, closed", () => {
    const d = strokePath([0, 0, 10, 0, 20, 0, 30, 0], [0.5, 0.5, 0.5, 0.5], 4, 0);
    expect(d.startsWith("M ")).toBe(true);
    expect(d.match(/A /g)).toHaveLength(2);
    expect(d.endsWith("Z")).toBe(true);
    expect(strokePath([], undefined, 4, 0)).toBe("");
  });

  it("hits within half the line width plus the tolerance", () => {
    const s = { x: 100, y: 100, pts: [0, 0, 50, 0], sw: 4 };
    expect(strokeHit(s, { x: 125, y: 104.9 }, 3)).toBe(true);
    expect(strokeHit(s, { x: 125, y: 105.1 }, 3)).toBe(false);
    expect(strokeHit({ x: 0, y: 0, pts: [0, 0] }, { x: 3, y: 0 }, 1)).toBe(true);
  });
});

describe("shape recognition", () => {
  const along = (corners: { x: number; y: number }[], each = 10) => {
    const out: { x: number; y: number }[] = [];
    for (let i = 0; i < corners.length - 1; i++) {
      const a = corners[i]!;
      const b = corners[i + 1]!;
      for (let k = 0; k < each; k++) out.push({ x: a.x + ((b.x - a.x) * k) / each, y: a.y + ((b.y - a.y) * k) / each });
    }
    out.push(corners[corners.length - 1]!);
    return out;
  };
  const circle = Array.from({ length: 40 }, (_, i) => ({ x: 100 + 50 * Math.cos((i / 39) * 2 * Math.PI), y: 100 + 50 * Math.sin((i / 39) * 2 * Math.PI) }));

  it.each([
    { name: "a square closed by hand is a box with the drawn box", points: along([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }, { x: 0, y: 100 }, { x: 2, y: 3 }]), want: { kind: "rect", x: 0, y: 0, w: 100, h: 100 } },
    { name: "a wide rectangle keeps its own height", points: along([{ x: 0, y: 0 }, { x: 200, y: 0 }, { x: 200, y: 120 }, { x: 0, y: 120 }, { x: 1, y: 2 }]), want: { kind: "rect", x: 0, y: 0, w: 200, h: 120 } },
    { name: "a closed circle is an ellipse", points: circle, want: { kind: "ellipse" } },
    { name: "a closed triangle", points: along([{ x: 50, y: 0 }, { x: 100, y: 90 }, { x: 0, y: 90 }, { x: 49, y: 2 }]), want: { kind: "triangle" } },
    { name: "a diamond by its edge midpoints", points: along([{ x: 50, y: 0 }, { x: 100, y: 50 }, { x: 50, y: 100 }, { x: 0, y: 50 }, { x: 49, y: 1 }]), want: { kind: "diamond" } },
    { name: "a quick straight flick is a line", points: along([{ x: 0, y: 0 }, { x: 120, y: 40 }], 5), want: { kind: "line" } },
    { name: "an open hook is nothing", points: along([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }]), want: null },
    { name: "too short is nothing", points: along([{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }]), want: null },
  ])("$name", ({ points, want }) => {
    const got = recogniseShape(points);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  it("a figure smaller than 24 on a side gets a box of 24", () => {
    const thin = along([{ x: 0, y: 0 }, { x: 60, y: 0 }, { x: 60, y: 10 }, { x: 0, y: 10 }, { x: 0, y: 1 }]);
    expect(recogniseShape(thin)).toMatchObject({ w: 60, h: 24 });
  });

  it("keeps only the ends of a nearly straight run", () => {
    expect(simplify([{ x: 0, y: 0 }, { x: 5, y: 0.1 }, { x: 10, y: 0 }], 1)).toEqual([{ x: 0, y: 0 }, { x: 10, y: 0 }]);
  });
});

describe("arranging", () => {
  const a = obj("a", { x: 0, y: 0, w: 50, h: 50 });
  const b = obj("b", { x: 100, y: 30, w: 30, h: 30 });
  const c = obj("c", { x: 300, y: 10, w: 20, h: 20 });
  const locked = obj("l", { x: 500, y: 500, lock: true });

  it.each([
    { how: "left" as const, want: [["a", { x: 0 }], ["b", { x: 0 }], ["c", { x: 0 }]] },
    { how: "right" as const, want: [["a", { x: 270 }], ["b", { x: 290 }], ["c", { x: 300 }]] },
    { how: "vcenter" as const, want: [["a", { y: 5 }], ["b", { y: 15 }], ["c", { y: 20 }]] },
  ])("lines up $how", ({ how, want }) => {
    expect(lineUp([a, b, c], how)).toEqual(want);
  });

  it("never moves a locked object or a connector", () => {
    const arrow = obj("k", { t: "arrow" });
    expect(lineUp([a, locked, arrow], "top").map(([id]) => id)).toEqual(["a"]);
  });

  it("spaces three evenly and leaves two alone", () => {
    expect(spaceEvenly([c, a, b], "x")).toEqual([["a", { x: 0 }], ["b", { x: 160 }], ["c", { x: 300 }]]);
    expect(spaceEvenly([a, b], "x")).toEqual([]);
  });

  it("tidies into a grid of the widest cell and leaves one object alone", () => {
    expect(tidyUp([a])).toEqual([]);
    const patches = tidyUp([a, b, c]);
    expect(patches.map(([id, p]) => [id, p.x, p.y, p.r])).toEqual([
      ["a", 0, 0, 0],
      ["b", 74, 0, 0],
      ["c", 148, 0, 0],
    ]);
  });
});
