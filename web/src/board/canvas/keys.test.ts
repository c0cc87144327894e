import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { BoardStore } from "../model/store.js";
import { LocalRelay } from "../model/testRelay.js";
import { handleOf } from "../model/useBoard.js";
import { fitView, keyCommand, type KeyCommand } from "./keys.js";
import { LIVE_TEXT_MS, LiveText } from "./liveText.js";
import { MIND_EVENT, runKeyCommand, type KeyContext } from "./useBoardKeys.js";

const press = (key: string, mods: { shift?: boolean; cmd?: boolean; alt?: boolean; code?: string } = {}) =>
  keyCommand({ key, code: mods.code ?? "", shiftKey: !!mods.shift, ctrlKey: !!mods.cmd, metaKey: false, altKey: !!mods.alt });

describe("the key map", () => {
  it.each<[string, Parameters<typeof press>[1], KeyCommand | null]>([
    ["z", { cmd: true }, { do: "undo" }],
    ["Z", { cmd: true, shift: true }, { do: "redo" }],
    ["y", { cmd: true }, { do: "redo" }],
    ["a", { cmd: true }, { do: "selectAll" }],
    ["d", { cmd: true }, { do: "duplicate" }],
    ["g", { cmd: true }, { do: "group" }],
    ["G", { cmd: true, shift: true }, { do: "ungroup" }],
    ["L", { cmd: true, shift: true }, { do: "lock" }],
    ["l", { cmd: true }, null],
    ["+", { cmd: true, shift: true }, { do: "zoomIn" }],
    ["=", { cmd: true }, { do: "zoomIn" }],
    ["-", { cmd: true }, { do: "zoomOut" }],
    ["0", { cmd: true }, { do: "zoom100" }],
    ["!", { shift: true, code: "Digit1" }, { do: "fitAll" }],
    ["@", { shift: true, code: "Digit2" }, { do: "fitPicked" }],
    ["H", { cmd: true, shift: true }, { do: "lineUpAcross" }],
    ["V", { cmd: true, shift: true }, { do: "lineUpDown" }],
    ["]", { cmd: true }, { do: "front" }],
    ["[", { cmd: true }, { do: "back" }],
    ["k", { cmd: true }, null],
    ["Backspace", {}, { do: "remove" }],
    ["Delete", {}, { do: "remove" }],
    ["Escape", {}, { do: "escape" }],
    ["Enter", {}, { do: "edit" }],
    ["ArrowLeft", {}, { do: "nudge", dx: -1, dy: 0 }],
    ["ArrowDown", { shift: true }, { do: "nudge", dx: 0, dy: 10 }],
    ["r", {}, { do: "tool", tool: "shape", shape: "rect" }],
    ["o", {}, { do: "tool", tool: "shape", shape: "ellipse" }],
    ["s", {}, { do: "tool", tool: "sticky" }],
    ["l", {}, { do: "tool", tool: "arrow" }],
    ["P", { shift: true }, null],
    ["p", { alt: true }, null],
    ["x", {}, null],
    ["Tab", {}, { do: "branch", shift: false }],
    ["Tab", { shift: true }, { do: "branch", shift: true }],
    ["?", { shift: true }, { do: "shortcuts" }],
    ["/", {}, { do: "cursorChat" }],
  ])("%s %o → %o", (key, mods, expected) => {
    expect(press(key, mods)).toEqual(expected);
  });

  it("fits a box with a margin, caps the zoom at 2, and goes home when there is nothing", () => {
    expect(fitView(null, 1000, 800)).toEqual({ x: 120, y: 80, z: 1 });
    // (1000 - 120) / 880 = 1 across, (800 - 160) / 320 = 2 down: the smaller wins, centred.
    expect(fitView({ x: 0, y: 0, w: 880, h: 320 }, 1000, 800)).toEqual({ x: 60, y: 240, z: 1 });
    expect(fitView({ x: 10, y: 10, w: 10, h: 10 }, 1000, 800).z).toBe(2);
  });
});

describe("keyboard commands on a board", () => {
  let clock: ManualClock & { restore(): void };
  let store: BoardStore;
  let picked: string[];
  beforeEach(() => {
    clock = installManualClock();
    store = new BoardStore("b", { id: "ann", name: "Ann" }, new LocalRelay().join({}));
    picked = [];
  });
  afterEach(() => {
    store.destroy();
    clock.restore();
  });
  const ctx = (): KeyContext => ({
    board: handleOf(store, store.getSnapshot()), objects: store.latest(), writable: true, selection: picked,
    setSelection: (ids) => void (picked = ids), setEditing: () => {}, setTool: () => {},
    viewport: { x: 0, y: 0, z: 1 }, setViewport: () => {}, size: { w: 1000, h: 800 }, geometry: new Map(), tint: "lemon",
  });
  const note = (x: number, extra: object = {}) => store.create({ t: "sticky", x, y: 0, w: 100, h: 100, ...extra });

  it("groups only two or more, and locks a mix before unlocking all", () => {
    const a = note(0);
    const b = note(200, { lock: true });
    picked = [a];
    expect(runKeyCommand({ do: "group" }, ctx())).toBe(false);
    picked = [a, b];
    runKeyCommand({ do: "group" }, ctx());
    const g = store.latest().get(a)!.g;
    expect(g).toBeTruthy();
    expect(store.latest().get(b)!.g).toBe(g);
    runKeyCommand({ do: "lock" }, ctx());
    expect([a, b].map((id) => store.latest().get(id)!.lock)).toEqual([true, true]);
    runKeyCommand({ do: "lock" }, ctx());
    expect([a, b].map((id) => store.latest().get(id)!.lock)).toEqual([undefined, undefined]);
  });

  it("deletes a mind map's root with every branch and the map's connectors, but keeps other objects", () => {
    const root = note(0, { mm: "m" });
    const child = note(200, { mm: "m", pid: root });
    note(400, { mm: "m", pid: child });
    store.create({ t: "arrow", x: 0, y: 0, w: 1, h: 1, mm: "m", from: root, to: child });
    const other = note(600);
    picked = [root];
    runKeyCommand({ do: "remove" }, ctx());
    expect([...store.latest().keys()]).toEqual([other]);
    expect(picked).toEqual([]);
  });

  it("asks for a mind-map branch on the next tick: Tab a child, Shift+Tab and Enter on a branch a sibling", async () => {
    const asked: unknown[] = [];
    const listen = (e: Event) => asked.push((e as CustomEvent).detail);
    window.addEventListener(MIND_EVENT, listen);
    try {
      const plain = note(0);
      const root = note(200, { mm: "r" });
      const branch = note(400, { mm: "r", pid: root });
      const section = store.create({ t: "frame", x: 0, y: 0, w: 500, h: 500 });
      picked = [plain];
      expect(runKeyCommand({ do: "branch", shift: true }, ctx())).toBe(true);
      picked = [branch];
      runKeyCommand({ do: "branch", shift: true }, ctx());
      runKeyCommand({ do: "edit" }, ctx());
      picked = [section];
      expect(runKeyCommand({ do: "branch", shift: false }, ctx())).toBe(false);
      picked = [root, plain];
      expect(runKeyCommand({ do: "branch", shift: false }, ctx())).toBe(false);
      expect(asked).toEqual([]);
      await new Promise((r) => setTimeout(r, 0));
      expect(asked).toEqual([{ id: plain, kind: "child" }, { id: branch, kind: "sibling" }, { id: branch, kind: "sibling" }]);
    } finally {
      window.removeEventListener(MIND_EVENT, listen);
    }
  });

  it("duplicates a section with its contents 24 right and down and picks the copies; arrows nudge only the unlocked", () => {
    const section = store.create({ t: "frame", x: 0, y: 0, w: 500, h: 500 });
    note(50);
    picked = [section];
    runKeyCommand({ do: "duplicate" }, ctx());
    expect(picked).toHaveLength(2);
    expect(picked.map((id) => store.latest().get(id)!.x).sort()).toEqual([24, 74]);
    const locked = note(900, { lock: true });
    const free = note(700);
    picked = [locked, free];
    runKeyCommand({ do: "nudge", dx: 10, dy: 0 }, ctx());
    expect([store.latest().get(locked)!.x, store.latest().get(free)!.x]).toEqual([900, 710]);
  });
});

describe("live text", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("writes at most once per interval, skips unchanged text, and always writes what is left on finish", () => {
    const writes: [string, object, boolean][] = [];
    const t = new LiveText("a", (text, extra, live) => writes.push([text, extra, live]), 24);
    t.typed("ab", 24);
    t.typed("abc", 40);
    vi.advanceTimersByTime(LIVE_TEXT_MS - 1);
    expect(writes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(writes).toEqual([["abc", { h: 40 }, true]]);
    t.typed("abcd", 40);
    t.typed("abc", 40);
    vi.advanceTimersByTime(LIVE_TEXT_MS);
    expect(writes).toHaveLength(1);
    t.typed("abcde", 40);
    expect(t.finish()).toBe("abcde");
    vi.advanceTimersByTime(LIVE_TEXT_MS);
    expect(writes).toEqual([["abc", { h: 40 }, true], ["abcde", { h: 40 }, false]]);
  });
});
