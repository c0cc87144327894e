import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { colourIndex, personColour } from "./colours.js";
import {
  cleanFigure, createBox, lassoPick, marqueePick, moveOffset, nextObject, resizeMany, resizeOne, rotation, selectionLabel, speedPressure, strokeObject,
} from "./gestures.js";
import { Scene } from "./scene.js";

const obj = (id: string, fields: Partial<BoardObject> = {}): BoardObject => ({ id, t: "sticky", x: 0, y: 0, w: 100, h: 100, z: 1, ...fields });
const deg = (d: number) => (d * Math.PI) / 180;

describe("selection labels", () => {
  it.each([
    [[obj("a")], "1 note"],
    [[obj("a"), obj("b")], "2 notes"],
    [[obj("a", { t: "text" }), obj("b", { t: "text" })], "2 text"],
    [[obj("a", { t: "media" }), obj("b", { t: "file" })], "2 files"],
    [[obj("a", { t: "shape" }), obj("b", { t: "cloud" as never })], "2 shapes"],
    [[obj("a"), obj("b", { t: "arrow" })], "2 things"],
  ])("%#: %s", (objects, label) => expect(selectionLabel(objects)).toBe(label));
});

describe("rotating", () => {
  it.each([
    { name: "2 degrees snaps to 0 and is removed", start: 0, by: 2, shift: false, want: undefined },
    { name: "with Shift 22 degrees becomes 15", start: 0, by: 22, shift: true, want: 15 },
    { name: "near a quarter turn snaps to 90", start: 10, by: 78, shift: false, want: 90 },
    { name: "past the half turn wraps round", start: 170, by: 20, shift: false, want: -170 },
    { name: "one decimal", start: 0, by: 33.333, shift: false, want: 33.3 },
  ])("$name", ({ start, by, shift, want }) => expect(rotation(start, 0, deg(by), shift)).toBe(want));
});

describe("resizing", () => {
  it.each([
    { name: "a side handle grows one side", o: obj("a"), handle: "e" as const, off: { x: 50, y: 30 }, keys: {}, want: { x: 0, y: 0, w: 150, h: 100 } },
    { name: "with Alt it grows from the centre", o: obj("a"), handle: "e" as const, off: { x: 50, y: 0 }, keys: { alt: true }, want: { x: -50, y: 0, w: 200, h: 100 } },
    { name: "never under 24", o: obj("a"), handle: "nw" as const, off: { x: 500, y: 500 }, keys: {}, want: { x: 76, y: 76, w: 24, h: 24 } },
    { name: "a photo keeps its aspect ratio on a corner without Shift", o: obj("p", { t: "media", w: 200, h: 100 }), handle: "se" as const, off: { x: 200, y: 0 }, keys: {}, want: { w: 400, h: 200 } },
    { name: "Shift keeps a note's aspect ratio on a corner", o: obj("a"), handle: "se" as const, off: { x: 20, y: 60 }, keys: { shift: true }, want: { w: 160, h: 160 } },
    { name: "a text's side handle leaves its height", o: obj("t", { t: "text", w: 280, h: 28 }), handle: "e" as const, off: { x: 20, y: 40 }, keys: {}, want: { w: 300, h: 28 } },
    { name: "a text's corner scales its size", o: obj("t", { t: "text", w: 200, h: 28, fs: 20 }), handle: "se" as const, off: { x: 100, y: 0 }, keys: {}, want: { w: 300, fs: 30 } },
    { name: "a stroke scales its points", o: obj("s", { t: "stroke", w: 100, h: 100, pts: [0, 0, 50, 100] }), handle: "e" as const, off: { x: 100, y: 0 }, keys: {}, want: { pts: [0, 0, 100, 100] } },
    { name: "a turned object grows in its own frame", o: obj("a", { r: 90 }), handle: "e" as const, off: { x: 0, y: 50 }, keys: {}, want: { x: -25, y: 25, w: 150, h: 100 } },
  ])("$name", ({ o, handle, off, keys, want }) => expect(resizeOne(o, handle, off, keys)).toMatchObject(want));

  it("several objects scale in proportion to the union box, a corner by the larger factor", () => {
    const a = obj("a", { x: 0, y: 0, w: 100, h: 100 });
    const b = obj("b", { x: 100, y: 100, w: 100, h: 100 });
    expect(resizeMany([a, b], { x: 0, y: 0, w: 200, h: 200 }, "se", { x: 200, y: 0 })).toEqual([
      ["a", { x: 0, y: 0, w: 200, h: 200 }],
      ["b", { x: 200, y: 200, w: 200, h: 200 }],
    ]);
    expect(resizeMany([a, b], { x: 0, y: 0, w: 200, h: 200 }, "w", { x: 100, y: 0 })[1]).toEqual(["b", { x: 150, y: 100, w: 50, h: 100 }]);
  });
});

describe("moving", () => {
  it.each([
    { name: "3 screen pixels write nothing", now: { x: 3, y: 0 }, zoom: 1, shift: false, want: null },
    { name: "4 board units at zoom 0.5 are 2 pixels: nothing", now: { x: 4, y: 0 }, zoom: 0.5, shift: false, want: null },
    { name: "a real move", now: { x: 30, y: 12 }, zoom: 1, shift: false, want: { x: 30, y: 12 } },
    { name: "Shift keeps the larger axis", now: { x: 30, y: 12 }, zoom: 1, shift: true, want: { x: 30, y: 0 } },
  ])("$name", ({ now, zoom, shift, want }) => expect(moveOffset({ x: 0, y: 0 }, now, zoom, shift)).toEqual(want));
});

describe("drawing", () => {
  it("estimates pressure from speed, two decimals", () => {
    expect(speedPressure(0.5, 0)).toBe(0.63);
    expect(speedPressure(0.5, 120)).toBe(0.43);
  });

  it("makes a pen stroke with pressures and a highlighter stroke without, wider", () => {
    const points = [{ x: 10, y: 10 }, { x: 30.04, y: 20 }];
    expect(strokeObject(points, [0.5, 0.6], { hl: false, pen: 6, colour: "vor" })).toEqual({
      t: "stroke", x: 4, y: 4, w: 32, h: 22, c: "vor", sw: 6, pts: [6, 6, 26, 16], pr: [0.5, 0.6],
    });
    const hl = strokeObject(points, [0.5, 0.6], { hl: true, pen: 6, colour: "yellow" });
    expect(hl).toMatchObject({ hl: true, sw: 18 });
    expect("pr" in hl).toBe(false);
  });

  it("turns a recognised line into a connector without an end mark and a box into an unfilled shape", () => {
    expect(cleanFigure({ kind: "line", a: { x: 0, y: 0 }, b: { x: 50, y: 10 } }, "ink", 6)).toMatchObject({ t: "arrow", he: "none", sw: 3, pts: [0, 0, 50, 10] });
    expect(cleanFigure({ kind: "rect", x: 1.4, y: 2.6, w: 99.5, h: 50 }, "vor", 2)).toEqual({ t: "shape", k: "rect", c: "vor", fill: "none", sw: 2, x: 1, y: 3, w: 100, h: 50 });
  });
});

describe("making things", () => {
  it.each([
    { name: "a click makes a 180 x 120 box centred", kind: "shape" as const, shape: "rect" as const, end: { x: 5, y: 0 }, shift: false, want: { x: -90, y: -60, w: 180, h: 120 } },
    { name: "a click makes a 140 x 140 circle", kind: "shape" as const, shape: "ellipse" as const, end: { x: 0, y: 0 }, shift: false, want: { x: -70, y: -70, w: 140, h: 140 } },
    { name: "a click makes a 640 x 420 section", kind: "frame" as const, shape: "rect" as const, end: { x: 0, y: 0 }, shift: false, want: { x: -320, y: -210, w: 640, h: 420 } },
    { name: "a small drag gets at least 120 x 80 for a section", kind: "frame" as const, shape: "rect" as const, end: { x: 50, y: 50 }, shift: false, want: { x: 0, y: 0, w: 120, h: 80 } },
    { name: "a drag up-left with Shift is square", kind: "shape" as const, shape: "rect" as const, end: { x: -100, y: -40 }, shift: true, want: { x: -100, y: -100, w: 100, h: 100 } },
  ])("$name", ({ kind, shape, end, shift, want }) => expect(createBox(kind, shape, { x: 0, y: 0 }, end, 1, shift)).toEqual(want));

  it("a click on a connection dot of a 400 x 300 note makes a 360 x 260 note 110 units to that side", () => {
    const source = obj("n", { x: 100, y: 50, w: 400, h: 300, c: "mint" });
    expect(nextObject(source, "r", null)).toEqual({ t: "sticky", w: 360, h: 260, text: "", c: "mint", x: 610, y: 50 });
    expect(nextObject(source, "l", null)).toMatchObject({ x: -370, y: 50 });
    expect(nextObject(obj("f", { t: "frame" }), "b", null)).toMatchObject({ t: "shape", k: "rect", y: 210 });
    expect(nextObject(source, "r", { x: 1000, y: 1000 })).toMatchObject({ x: 800, y: 850 });
  });
});

describe("picking", () => {
  const note = obj("n", { x: 10, y: 10, w: 20, h: 20 });
  const locked = obj("l", { x: 10, y: 10, lock: true });
  const section = obj("s", { t: "frame", x: 0, y: 0, w: 500, h: 500 });
  it("a marquee takes what it overlaps, a section only when wholly inside, never locked things", () => {
    expect(marqueePick([note, locked, section], { x: 0, y: 0, w: 15, h: 15 })).toEqual(["n"]);
    expect(marqueePick([note, section], { x: -1, y: -1, w: 600, h: 600 })).toEqual(["n", "s"]);
  });
  it("a lasso takes unlocked non-sections whose centre lies inside", () => {
    const line = [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 50, y: 50 }, { x: 0, y: 50 }];
    expect(lassoPick([note, locked, section], line)).toEqual(["n"]);
  });
});

describe("people's colours", () => {
  it("hash with 32-bit unsigned maths, so long ids never lose precision", () => {
    const long = "f".repeat(400);
    let h = 0n;
    for (const ch of long) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(colourIndex(long)).toBe(Number(h % 4n));
    expect(colourIndex("")).toBe(0);
    expect(personColour("x", true)).toBe("var(--color-agent)");
  });
});

describe("the scene", () => {
  const many = (n: number) => new Map(Array.from({ length: n }, (_, i) => [`o${i}`, obj(`o${i}`, { x: (i % 100) * 300, y: Math.floor(i / 100) * 300, z: i })]));

  it("finds what is near an area in drawing order, sections first", () => {
    const scene = new Scene();
    const objects = many(1000);
    objects.set("sec", obj("sec", { t: "frame", x: 0, y: 0, w: 900, h: 900, z: 5000 }));
    scene.update(objects, null);
    expect(scene.within({ x: 0, y: 0, w: 350, h: 50 })).toEqual(["sec", "o0", "o1"]);
  });

  it("re-routes only the connectors tied to a changed object", () => {
    const scene = new Scene();
    const a = obj("a", { x: 0, y: 0 });
    const b = obj("b", { x: 300, y: 0 });
    const c = obj("c", { t: "arrow", from: "a", to: "b" });
    scene.update(new Map([["a", a], ["b", b], ["c", c]]), null);
    const before = scene.geometry.get("c")!;
    const moved = new Map([["a", a], ["b", { ...b, x: 600 }], ["c", c]]);
    scene.update(moved, new Set(["b"]), scene.objects);
    expect(scene.geometry.get("c")).not.toBe(before);
    expect(scene.geometry.get("c")!.e.x).toBeCloseTo(592, 6);
    expect(scene.within({ x: 550, y: 40, w: 10, h: 10 })).toEqual(["c"]);
  });

  it("hits the topmost object, a section only on its own, and connectors by their line", () => {
    const scene = new Scene();
    const section = obj("s", { t: "frame", x: 0, y: 0, w: 500, h: 500, z: 1 });
    const note = obj("n", { x: 10, y: 10, z: 2 });
    const top = obj("t", { x: 50, y: 50, z: 3 });
    const line = obj("k", { t: "arrow", x: 0, y: 600, w: 100, h: 1, pts: [0, 0, 100, 0], z: 4 });
    scene.update(new Map([["s", section], ["n", note], ["t", top], ["k", line]]), null);
    expect(scene.hitTest({ x: 60, y: 60 }, 0)?.id).toBe("t");
    expect(scene.hitTest({ x: 60, y: 60 }, 0, new Set(["t"]))?.id).toBe("n");
    expect(scene.hitTest({ x: 400, y: 400 }, 0)?.id).toBe("s");
    expect(scene.connectorAt({ x: 50, y: 605 }, 8)?.id).toBe("k");
    expect(scene.connectorAt({ x: 50, y: 620 }, 8)).toBeNull();
  });

  it("the eraser passes over task cards and sections", () => {
    const scene = new Scene();
    scene.update(new Map([
      ["task", obj("task", { t: "task" })],
      ["sec", obj("sec", { t: "frame" })],
      ["n", obj("n")],
    ]), null);
    expect(scene.erasable({ x: 50, y: 50 }, 10)).toEqual(["n"]);
  });
});
