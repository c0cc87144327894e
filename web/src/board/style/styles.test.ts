import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { placeBar, styleGroups, stylePatches, type StyleChange } from "./styles.js";

const o = (id: string, t: BoardObject["t"], extra: Partial<BoardObject> = {}): BoardObject => ({ id, t, x: 0, y: 0, w: 100, h: 100, z: 1, ...extra });

describe("the style bar's choices", () => {
  it.each<[string, BoardObject[], StyleChange, [string, object][]]>([
    ["a colour on a note and a shape reaches both", [o("n", "sticky"), o("s", "shape")], { colour: "vor" }, [["n", { c: "vor" }], ["s", { c: "vor" }]]],
    ["a line width M on a pen stroke stores twice the width", [o("k", "stroke")], { width: 3.5 }, [["k", { sw: 7 }]]],
    ["a highlighter stroke keeps its width", [o("k", "stroke", { hl: true })], { width: 3.5 }, []],
    ["a width on a shape, a connector and a note", [o("s", "shape"), o("a", "arrow"), o("n", "sticky")], { width: 6 }, [["s", { sw: 6 }], ["a", { sw: 6 }]]],
    ["Solid removes the dash", [o("a", "arrow", { dash: "dashed" })], { dash: "solid" }, [["a", { dash: undefined }]]],
    ["a dash reaches only shapes and connectors", [o("a", "arrow"), o("k", "stroke")], { dash: "dotted" }, [["a", { dash: "dotted" }]]],
    ["a colour skips the locked", [o("a", "sticky", { lock: true }), o("b", "sticky")], { colour: "mint" }, [["b", { c: "mint" }]]],
    ["fill only on shapes", [o("s", "shape"), o("n", "sticky")], { fill: "solid" }, [["s", { fill: "solid" }]]],
    ["text size skips sections and strokes", [o("f", "frame"), o("k", "stroke"), o("t", "text")], { size: 26 }, [["t", { fs: 26 }]]],
    ["alignment only on notes, shapes and text", [o("a", "arrow"), o("n", "sticky")], { align: "right" }, [["n", { al: "right" }]]],
    ["the end arrow on a default connector turns off", [o("a", "arrow")], { toggle: "he" }, [["a", { he: "none" }]]],
    ["pressed again it comes back", [o("a", "arrow", { he: "none" })], { toggle: "he" }, [["a", { he: undefined }]]],
    ["the start arrow toggles on", [o("a", "arrow")], { toggle: "hs" }, [["a", { hs: "arrow" }]]],
  ])("%s", (_, picked, change, expected) => {
    expect(stylePatches(picked, change)).toEqual(expected);
  });

  it("offers the groups that fit what is picked, with the first deciding what is current", () => {
    const noteAndShape = styleGroups([o("n", "sticky"), o("s", "shape", { k: "star" })])!;
    expect(noteAndShape.colours).toMatchObject({ note: false, current: "ink" });
    expect(noteAndShape.colours.keys).toContain("ink");
    expect(noteAndShape).toMatchObject({ shape: null, fill: "white", lineUp: true, connector: null });
    const notes = styleGroups([o("n", "sticky"), o("f", "frame", { c: "mint" })])!;
    expect(notes.colours).toMatchObject({ note: true, current: "marmalade" });
    expect(notes.line).toBeNull();
    const shapes = styleGroups([o("s", "shape", { sw: 3.2 })])!;
    expect(shapes).toMatchObject({ shape: "rect", line: { width: 3.5, dash: "solid" }, lineUp: false });
    const connectors = styleGroups([o("a", "arrow", { hs: "arrow", route: "elbow" })])!;
    expect(connectors.connector).toEqual({ route: "elbow", arrowStart: true, arrowEnd: true });
    expect(styleGroups([o("a", "sticky", { lock: true })])).toBeNull();
  });
});

describe("where the style bar floats", () => {
  it.each([
    ["centred 76 above", { x: 400, y: 300, w: 200, h: 100 }, { left: 400, top: 224 }],
    ["18 below when above would touch the top", { x: 400, y: 60, w: 200, h: 100 }, { left: 400, top: 178 }],
    ["never left of 8", { x: -300, y: 300, w: 100, h: 100 }, { left: 8, top: 224 }],
    ["never past the right edge", { x: 900, y: 300, w: 100, h: 100 }, { left: 792, top: 224 }],
  ])("%s", (_, box, expected) => {
    expect(placeBar(box, 200, 1000)).toEqual(expected);
  });
});
