import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import { exportFileName, pdfPageSize, pdfPages, rasterSize } from "./exports.js";
import { boardSvg, frameOf, NO_CARDS, plainColours, stacked, type CardData } from "./svg.js";
import type { Measure } from "./text.js";

const half: Measure = (text, size) => text.length * size * 0.5;
let z = 0;
const obj = (id: string, t: BoardObject["t"], x: number, y: number, w: number, h: number, extra: Partial<BoardObject> = {}): BoardObject =>
  ({ id, t, x, y, w, h, z: ++z, ...extra }) as BoardObject;
const mapOf = (...objects: BoardObject[]) => new Map(objects.map((o) => [o.id, o]));
const parse = (svg: string) => new DOMParser().parseFromString(svg, "image/svg+xml");

describe("export file names and sizes", () => {
  it.each([
    ["Q3 plan: draft!", "svg", "Q3-plan-draft.svg"],
    ["?!.,;", "svg", "board.svg"],
    ["   ", "png", "board.png"],
    ["Plan  de  año_2 - final", "pdf", "Plan-de-año_2---final.pdf"],
    ["Launch selection", "png", "Launch-selection.png"],
  ] as const)("%j as %s is saved as %s", (name, ext, file) => {
    expect(exportFileName(name, ext)).toBe(file);
  });

  it.each([
    ["a wide board is capped at 8,000 pixels", { w: 10_080, h: 604 }, 2, { w: 8000, h: 479 }],
    ["a tall board is capped at 8,000 pixels", { w: 600, h: 20_000 }, 2, { w: 240, h: 8000 }],
    ["a small board is drawn at the scale", { w: 300, h: 200 }, 2, { w: 600, h: 400 }],
  ])("%s", (_, frame, scale, px) => {
    expect(rasterSize(frame, scale)).toEqual(px);
  });

  it.each([
    ["a big section page shrinks to 1,190 points wide", { w: 3080, h: 2104 }, { pw: 1190, ph: 813 }],
    ["a tall page shrinks to 842 points high", { w: 1000, h: 3000 }, { pw: 281, ph: 842 }],
    ["a small page is never grown", { w: 400, h: 300 }, { pw: 400, ph: 300 }],
  ])("%s", (_, frame, size) => {
    expect(pdfPageSize(frame)).toEqual(size);
  });

  it("a 10,000 x 500 board at scale 2 is drawn 8,000 pixels wide, not 20,160", () => {
    const { frame } = boardSvg([obj("n", "sticky", 0, 0, 10_000, 500)], new Map(), NO_CARDS, half);
    expect(frame).toEqual({ x: -40, y: -64, w: 10_080, h: 604 });
    expect(rasterSize(frame, 2).w).toBe(8000);
  });
});

describe("the SVG of a board", () => {
  it("stays well-formed XML whatever a note holds", () => {
    const note = obj("n1", "sticky", 0, 0, 200, 200, { text: 'NUL\u0000 lone\ud800 <b>&"' });
    const section = obj('s"1', "frame", -100, -100, 600, 600, { text: "Ideas\u0007" });
    const card = obj("m", "message", 300, 0, 300, 140, { ref: "msg" });
    const cards: CardData = { ...NO_CARDS, messages: new Map([["msg", { id: "msg", body: "\u0000\udfff", author_name: "Ana\u0001" }]]) };
    const { svg } = boardSvg([note, section, card], mapOf(note, section, card), cards, half);
    const doc = parse(svg);
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.documentElement.textContent).toContain('NUL lone <b>&"');
    expect(doc.documentElement.textContent).toContain("From chat · Ana");
  });

  it("writes a turn only as a number, whatever another client stored in r", () => {
    const bad = obj("n1", "sticky", 0, 0, 200, 200, { r: '0)"/><script>alert(1)</script><g x="' as unknown as number });
    const turned = obj("n2", "sticky", 300, 0, 200, 200, { r: 45 });
    const { svg } = boardSvg([bad, turned], mapOf(bad, turned), NO_CARDS, half);
    const doc = parse(svg);
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.getElementsByTagName("script")).toHaveLength(0);
    expect([...doc.querySelectorAll("g[transform]")].map((g) => g.getAttribute("transform"))).toEqual(["rotate(45, 400, 100)"]);
  });

  it("draws sections first, highlighter strokes next, the rest by z", () => {
    const objects = [
      obj("note", "sticky", 0, 0, 10, 10, { z: 1 }),
      obj("hl", "stroke", 0, 0, 10, 10, { z: 5, hl: true, pts: [0, 0, 5, 5] }),
      obj("sec", "frame", 0, 0, 10, 10, { z: 9 }),
      obj("pen", "stroke", 0, 0, 10, 10, { z: 0, pts: [0, 0, 5, 5] }),
    ];
    expect(stacked(objects).map((o) => o.id)).toEqual(["sec", "hl", "pen", "note"]);
  });

  it("frames the union of the objects with room for section titles", () => {
    expect(frameOf({ x: 10.5, y: 20.5, w: 100.2, h: 50 })).toEqual({ x: -30, y: -44, w: 181, h: 154 });
  });

  it("keeps a dotted connector dotted and its route tied to the objects", () => {
    const a = obj("a", "shape", 0, 0, 100, 100);
    const b = obj("b", "shape", 400, 0, 100, 100);
    const c = obj("c", "arrow", 0, 0, 1, 1, { from: "a", to: "b", dash: "dotted" });
    const doc = parse(boardSvg([a, b, c], mapOf(a, b, c), NO_CARDS, half).svg);
    const line = [...doc.querySelectorAll("path")].find((p) => p.getAttribute("fill") === "none" && p.getAttribute("stroke-dasharray"));
    expect(line?.getAttribute("stroke-dasharray")).toBe("0.1 6");
    expect(line?.getAttribute("stroke-linecap")).toBe("round");
    expect(doc.querySelector("polygon")).not.toBeNull();
  });

  it.each([
    ["an arrow head", "arrow"],
    ["a dot", "dot"],
  ] as const)("puts %s exactly on the end of its line", (_, he) => {
    const c = obj("c", "arrow", 10, 20.25, 267.52, 1, { pts: [0, 0, 267.52, 0.01], he, sw: 2.5 });
    const doc = parse(boardSvg([c], mapOf(c), NO_CARDS, half).svg);
    const d = doc.querySelector("path")?.getAttribute("d") ?? "";
    const [, endX, endY] = /L (\S+) (\S+)$/.exec(d) ?? [];
    expect(endX).toBe("277.52");
    const tip = he === "dot"
      ? [doc.querySelector("circle")?.getAttribute("cx"), doc.querySelector("circle")?.getAttribute("cy")]
      : doc.querySelector("polygon")?.getAttribute("points")?.split(" ")[0]?.split(",");
    expect(tip).toEqual([endX, endY]);
    if (he === "dot") expect(doc.querySelector("circle")?.getAttribute("r")).toBe(String(1.4 * 2.5 + 2.5));
  });

  it.each([
    ["a media object without its picture is a card titled with its name", obj("p", "media", 0, 0, 320, 240, { ref: "f", name: "Beach.jpg" }), NO_CARDS, ["Picture", "Beach.jpg"]],
    ["a media object with its picture embeds it, clipped", obj("p", "media", 0, 0, 320, 240, { ref: "f" }), { ...NO_CARDS, pictures: new Map([["p", "data:image/png;base64,AA=="]]) }, []],
    ["a task card shows the task's title", obj("t", "task", 0, 0, 280, 130, { ref: "t1" }), { ...NO_CARDS, tasks: new Map([["t1", "Ship it"]]) }, ["Task", "Ship it"]],
    ["a task card of an unknown task", obj("t", "task", 0, 0, 280, 130, { ref: "gone" }), NO_CARDS, ["Task", "A task"]],
    ["a file card falls back to the resolved name", obj("f", "file", 0, 0, 300, 72, { ref: "a1" }), { ...NO_CARDS, files: new Map([["a1", { name: "Notes.txt" } as never]]) }, ["File", "Notes.txt"]],
  ] as [string, BoardObject, CardData, string[]][])("%s", (_, o, cards, texts) => {
    const doc = parse(boardSvg([o], mapOf(o), cards, half).svg);
    expect([...doc.querySelectorAll("text")].map((t) => t.textContent)).toEqual(texts);
    if (cards.pictures) {
      expect(doc.querySelector("image")?.getAttribute("href")).toBe("data:image/png;base64,AA==");
      expect(doc.querySelector("image")?.getAttribute("clip-path")).toBe("url(#cp)");
      expect(doc.querySelector("clipPath")?.getAttribute("id")).toBe("cp");
    }
  });

  it("replaces design tokens by the theme's values, #888 for unknown ones", () => {
    const svg = '<rect fill="var(--color-page)" stroke="var(--color-missing)"/><a fill="var(--color-page)"/>';
    const calls: string[] = [];
    const out = plainColours(svg, (name) => (calls.push(name), name === "color-page" ? "  #fafafa " : ""));
    expect(out).toBe('<rect fill="#fafafa" stroke="#888"/><a fill="#fafafa"/>');
    expect(calls).toEqual(["color-page", "color-missing"]);
  });
});

describe("PDF pages", () => {
  it("one page per section in the given order; an object is on a page when its centre is inside", () => {
    const s1 = obj("s1", "frame", 0, 0, 500, 500);
    const s2 = obj("s2", "frame", 1000, 0, 500, 500);
    const s3 = obj("s3", "frame", 0, 1000, 500, 500);
    const inside = obj("in", "sticky", 100, 100, 100, 100);
    // Half outside the first section, its centre at x = 1010: on the second page only.
    const straddling = obj("half", "sticky", 960, 100, 100, 100);
    const edge = obj("edge", "sticky", 450, 1450, 100, 100);
    const all = mapOf(s1, s2, s3, inside, straddling, edge);
    const pages = pdfPages(all, [s3, s1, s2]);
    expect(pages.map((p) => p.box)).toEqual([
      { x: 0, y: 1000, w: 500, h: 500 },
      { x: 0, y: 0, w: 500, h: 500 },
      { x: 1000, y: 0, w: 500, h: 500 },
    ]);
    expect(pages.map((p) => p.objects.map((o) => o.id).sort())).toEqual([["edge", "s3"], ["in", "s1"], ["half", "s2"]]);
  });

  it("a board without sections is one page without a box; an empty board has none", () => {
    const n = obj("n", "sticky", 0, 0, 100, 100);
    expect(pdfPages(mapOf(n), [])).toEqual([{ objects: [n] }]);
    expect(pdfPages(new Map(), [])).toEqual([]);
  });
});
