import { describe, expect, it } from "vitest";
import type { BoardObject } from "../model/types.js";
import {
  BOARD_CLIPBOARD_PREFIX, decodeBoardClipboard, duplicateObjects, encodeBoardClipboard, expandForCopy, pasteOffset, textPaste,
} from "./clipboard.js";

const o = (id: string, fields: Partial<BoardObject> = {}): BoardObject => ({ id, t: "sticky", x: 0, y: 0, w: 100, h: 100, z: 1, ...fields });
const board = (...list: BoardObject[]) => new Map(list.map((x) => [x.id, x]));

describe("copying a selection", () => {
  const objects = board(
    o("s", { t: "frame", x: 0, y: 0, w: 500, h: 500 }),
    o("in", { x: 50, y: 50 }),
    o("half", { x: 450, y: 50 }),
    o("out", { x: 900, y: 0 }),
    o("c1", { t: "arrow", from: "s", to: "in" }),
    o("c2", { t: "arrow", from: "in", to: "out" }),
  );

  it("takes a section's whole contents and only the connectors with both ends copied", () => {
    expect(expandForCopy(["s"], objects).map((x) => x.id)).toEqual(["s", "in", "c1"]);
  });

  it("takes connectors drawn inside a section by where they run, not only those tied at both ends", () => {
    const drawn = board(
      ...objects.values(),
      o("free", { t: "arrow", x: 100, y: 300, w: 200, h: 50 }),
      o("half-tied", { t: "arrow", from: "in", x: 100, y: 100, w: 150, h: 150 }),
      // Stored where it was drawn, but tied to a note outside: it runs out of the section.
      o("stale", { t: "arrow", from: "in", to: "out", x: 100, y: 100, w: 50, h: 50 }),
    );
    expect(expandForCopy(["s"], drawn).map((x) => x.id)).toEqual(["s", "in", "c1", "free", "half-tied"]);
  });

  it("round-trips through the clipboard text without the writer stamps", () => {
    const text = encodeBoardClipboard([{ ...objects.get("in")!, u: 5, by: "ann" }]);
    expect(text.startsWith(BOARD_CLIPBOARD_PREFIX)).toBe(true);
    expect(decodeBoardClipboard(text)).toEqual([objects.get("in")]);
  });

  it("pastes twice as independent sets: new ids, new shared group ids, unlocked, connectors tied to the copies", () => {
    const picked = [o("a", { g: "g1", lock: true }), o("b", { x: 300, g: "g1" }), o("ab", { t: "arrow", from: "a", to: "b" })];
    const all = board(...picked);
    const first = duplicateObjects(picked, 10, 20, all);
    const second = duplicateObjects(picked, 10, 20, all);
    const ids = [...first, ...second].map((x) => x.id);
    expect(new Set(ids).size).toBe(6);
    expect(ids).not.toContain("a");
    expect(first[0]!.g).toBe(first[1]!.g);
    expect(first[0]!.g).not.toBe(second[0]!.g);
    expect(first[0]!.g).not.toBe("g1");
    expect("lock" in first[0]!).toBe(false);
    expect(first[0]).toMatchObject({ x: 10, y: 20 });
    expect(first[2]).toMatchObject({ from: first[0]!.id, to: first[1]!.id });
  });

  it("frees a connector end whose object was not copied, keeping where it was drawn", () => {
    const all = board(o("a"), o("b", { x: 300 }), o("ab", { t: "arrow", from: "a", to: "b" }));
    const [copy] = duplicateObjects([all.get("ab")!], 0, 0, all);
    expect(copy!.from).toBeUndefined();
    expect(copy!.to).toBeUndefined();
    expect(copy!.pts).toHaveLength(4);
  });

  it("ties copied mind-map nodes to the copies, never into the original map", () => {
    const map = board(
      o("root", { mm: "root" }),
      o("kid", { mm: "root", pid: "root", x: 300 }),
      o("grand", { mm: "root", pid: "kid", x: 600 }),
      o("rk", { t: "arrow", from: "root", to: "kid", mm: "root" }),
      o("kg", { t: "arrow", from: "kid", to: "grand", mm: "root" }),
    );
    const whole = duplicateObjects([...map.values()], 0, 500, map);
    const id = (n: number) => whole[n]!.id;
    expect(whole.map((x) => [x.mm, x.pid])).toEqual([[id(0), undefined], [id(0), id(0)], [id(0), id(1)], [id(0), undefined], [id(0), undefined]]);
    // A branch copied without its root roots a map of its own.
    const branch = duplicateObjects(["kid", "grand", "kg"].map((k) => map.get(k)!), 0, 500, map);
    expect(branch.map((x) => [x.mm, x.pid])).toEqual([[branch[0]!.id, undefined], [branch[0]!.id, branch[0]!.id], [branch[0]!.id, undefined]]);
  });

  it("centres what is pasted on the paste point", () => {
    expect(pasteOffset([o("a", { x: 0, y: 0, w: 100, h: 50 })], { x: 500.4, y: 300 }, new Map())).toEqual({ x: 450, y: 275 });
  });
});

describe("decoding pasted board text", () => {
  it.each([
    ["no prefix", '[{"id":"a","t":"sticky"}]', null],
    ["broken JSON", `${BOARD_CLIPBOARD_PREFIX}[{"id":`, null],
    ["not an array", `${BOARD_CLIPBOARD_PREFIX}{"id":"a","t":"sticky"}`, null],
    ["entries without a string id or kind", `${BOARD_CLIPBOARD_PREFIX}[1,null,{"id":2,"t":"sticky"},{"id":"a"}]`, []],
    ["an unknown kind", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"script","x":0,"y":0,"w":1,"h":1}]`, []],
    ["a number that is not finite", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"sticky","x":1e400,"y":0,"w":1,"h":1}]`, []],
    ["a bare NaN, which is no JSON", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"sticky","x":NaN,"y":0,"w":1,"h":1}]`, null],
    ["a number written as text", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"sticky","x":"NaN","y":0,"w":1,"h":1}]`, []],
    ["a negative size", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"sticky","x":0,"y":0,"w":-5,"h":1}]`, []],
    ["a point that is not a number", `${BOARD_CLIPBOARD_PREFIX}[{"id":"a","t":"stroke","x":0,"y":0,"w":1,"h":1,"pts":[0,"x"]}]`, []],
  ])("refuses %s", (_what, text, expected) => {
    expect(decodeBoardClipboard(text)).toEqual(expected);
  });

  it("cuts a huge stroke and long text to the limits and drops keys a board object does not have", () => {
    const pts = Array.from({ length: 2_000_000 }, (_, n) => n % 100);
    const text = `${BOARD_CLIPBOARD_PREFIX}${JSON.stringify([{ id: "a", t: "stroke", x: 0, y: 0, w: 10, h: 10, pts, text: "x".repeat(50_000), evil: { a: 1 } }])}`;
    const [s] = decodeBoardClipboard(text)!;
    expect(s!.pts!.length).toBeLessThanOrEqual(20_000);
    expect(s!.text!.length).toBeLessThanOrEqual(20_000);
    expect("evil" in s!).toBe(false);
  });
});

describe("pasting plain text", () => {
  const at = { x: 1000, y: 1000 };

  it("makes a note per list line without the marks, in a grid", () => {
    const notes = textPaste("- one\r\n- two\n\n  3) three\n", at, "lemon");
    expect(notes.map((n) => n.text)).toEqual(["one", "two", "three"]);
    expect(notes.map((n) => [n.x, n.y])).toEqual([[776, 900], [1000, 900], [776, 1124]]);
    expect(notes[0]).toMatchObject({ t: "sticky", c: "lemon", w: 200, h: 200 });
  });

  it.each([
    ["one line", "just this"],
    ["61 lines", Array.from({ length: 61 }, (_, n) => `line ${n}`).join("\n")],
    ["board text with broken JSON", `${BOARD_CLIPBOARD_PREFIX}[{`],
  ])("makes %s one text object", (_what, text) => {
    const made = textPaste(text, at, "lemon");
    expect(made).toHaveLength(1);
    expect(made[0]).toMatchObject({ t: "text", x: 840, y: 984, w: 320, h: 32, fs: 20, c: "ink" });
  });
});
