// The ready-made boards: each builds its objects around its own origin with fresh ids.
import type { BoardObject, ObjectPatch, ShapeKind } from "../model/types.js";
import { endsBox, routeConnector } from "../geometry/connectors.js";
import { layoutMindMap, levelStyle } from "./mindMap.js";

export type Made = ObjectPatch & { id: string };

export interface BoardTemplate {
  key: string;
  name: string;
  about: string;
  build(): Made[];
}

const id = () => crypto.randomUUID();

const heading = (x: number, y: number, text: string, size = 24, width = 520): Made =>
  ({ id: id(), t: "text", x, y, w: width, h: Math.round(size * 1.4), fs: size, c: "ink", text });
const section = (x: number, y: number, w: number, h: number, text: string, c: string): Made => ({ id: id(), t: "frame", x, y, w, h, text, c });
const note = (x: number, y: number, text = "", c = "marmalade"): Made => ({ id: id(), t: "sticky", x, y, w: 180, h: 180, c, text, fs: 16 });
const shape = (k: ShapeKind, x: number, y: number, w: number, h: number, text: string, c = "ink", fill: BoardObject["fill"] = "white"): Made =>
  ({ id: id(), t: "shape", k, x, y, w, h, text, c, fill, fs: 16 });

/** A connector between two made objects, routed on the elbow route and stored with its ends. */
function tie(a: Made, b: Made, extra: ObjectPatch = {}): Made {
  const lookup = new Map([a, b].map((o) => [o.id, o as BoardObject] as const));
  const c = { id: id(), t: "arrow", route: "elbow", from: a.id, to: b.id, c: "ink", sw: 2.5, ...extra } as const;
  const g = routeConnector({ ...c, x: 0, y: 0, w: 1, h: 1, z: 0 } as BoardObject, lookup);
  return { ...c, ...endsBox(g.s, g.e) };
}

function columns(list: [string, string][], n: number, title: string): Made[] {
  const out: Made[] = [heading(0, -90, title, 32, 420 * list.length)];
  list.forEach(([name, colour], i) => {
    out.push(section(460 * i, 0, 420, 560, name, colour));
    const tint = colour === "grey" || colour === "plain" ? "marmalade" : colour;
    for (let k = 0; k < n; k++) out.push(note(460 * i + 24 + (k % 2) * 196, 40 + Math.floor(k / 2) * 196, "", tint));
  });
  return out;
}

function quadrants(size: number, step: number, list: [string, string][], inside?: (x: number, y: number, c: string) => Made[]): Made[] {
  const out: Made[] = [];
  list.forEach(([name, colour], n) => {
    const x = step * (n % 2);
    const y = step * Math.floor(n / 2);
    out.push(section(x, y, size, size, name, colour));
    if (inside) out.push(...inside(x, y, colour));
  });
  return out;
}

function mindMapTemplate(): Made[] {
  const rootId = id();
  const root: Made = { id: rootId, t: "shape", ...levelStyle(0), c: "ink", x: 0, y: 200, text: "Central idea", mm: rootId };
  const branches = (["agent", "ok", "vor", "amber"] as const).map((c, i): Made =>
    ({ id: id(), t: "shape", ...levelStyle(1), c, x: 320, y: 80 * i, text: ["Goals", "People", "Risks", "Ideas"][i], mm: rootId, pid: rootId }));
  const table = new Map([root, ...branches].map((o) => [o.id, { z: 0, ...o } as BoardObject] as const));
  for (const [mid, to] of layoutMindMap(rootId, table)) table.set(mid, { ...table.get(mid)!, ...to });
  const placed = [root, ...branches].map((o): Made => ({ ...o, x: table.get(o.id)!.x, y: table.get(o.id)!.y }));
  const mid = (o: Made) => ({ x: o.x! + o.w! / 2, y: o.y! + o.h! / 2 });
  const ties = placed.slice(1).map((b): Made =>
    ({ id: id(), t: "arrow", route: "curve", from: rootId, to: b.id, he: "none", c: b.c, sw: 3.5, mm: rootId, ...endsBox(mid(placed[0]!), mid(b)) }));
  return [...placed, ...ties];
}

function flow(): Made[] {
  const start = shape("ellipse", 0, 40, 180, 80, "Start", "ok", "tint");
  const step = shape("rect", 260, 40, 200, 80, "A step");
  const ask = shape("diamond", 540, 20, 170, 120, "A question?", "amber", "tint");
  const then = shape("rect", 800, 40, 200, 80, "Then this");
  const other = shape("rect", 525, 240, 200, 80, "Or this");
  const end = shape("ellipse", 1080, 40, 180, 80, "End", "vor", "tint");
  return [start, step, ask, then, other, end, tie(start, step), tie(step, ask), tie(ask, then, { text: "Yes" }), tie(ask, other, { text: "No" }), tie(then, end), tie(other, end)];
}

export const BOARD_TEMPLATES: readonly BoardTemplate[] = [
  {
    key: "brainstorm", name: "Brainstorm", about: "A space for ideas, one per note, ready to vote on.",
    build: () => [
      heading(0, -90, "What are we brainstorming?", 32, 900),
      section(0, 0, 900, 640, "Ideas", "grey"),
      ...Array.from({ length: 8 }, (_, k) => note(30 + (k % 4) * 214, 50 + Math.floor(k / 4) * 214, "", ["marmalade", "lemon", "mint", "blueberry"][k % 4])),
      heading(30, 500, "One idea per note. Then start a vote from the header and pick the best.", 16, 840),
    ],
  },
  {
    key: "retro", name: "Retrospective", about: "What went well, what to improve, and what we will do.",
    build: () => columns([["Went well", "mint"], ["To improve", "vor"], ["Actions", "blueberry"]], 4, "Retrospective"),
  },
  {
    key: "kanban", name: "Kanban", about: "To do, doing and done, for work that moves.",
    build: () => columns([["To do", "grey"], ["Doing", "lemon"], ["Done", "mint"]], 3, "Our work"),
  },
  {
    key: "swot", name: "SWOT", about: "Strengths, weaknesses, opportunities and threats.",
    build: () => [
      heading(0, -90, "SWOT analysis", 32, 1070),
      ...quadrants(520, 550, [["Strengths", "mint"], ["Weaknesses", "vor"], ["Opportunities", "blueberry"], ["Threats", "lemon"]], (x, y, c) => [note(x + 30, y + 40, "", c), note(x + 230, y + 40, "", c)]),
    ],
  },
  {
    key: "matrix", name: "Impact and effort", about: "Sort ideas by how much they matter and how hard they are.",
    build: () => [
      heading(0, -90, "Impact and effort", 32, 940),
      ...quadrants(460, 480, [["Quick wins", "mint"], ["Big bets", "blueberry"], ["Fill-ins", "grey"], ["Not now", "vor"]]),
      heading(-150, 440, "More impact ↑", 16, 130),
      heading(420, 960, "More effort →", 16, 200),
    ],
  },
  { key: "flow", name: "Flowchart", about: "Start, steps, a decision and an end, already connected.", build: flow },
  { key: "mindmap", name: "Mind map", about: "A centre with branches. Tab adds a branch, Enter the next one.", build: mindMapTemplate },
  {
    key: "journey", name: "User journey", about: "What someone does, thinks and feels at each stage.",
    build: () => columns(["Discover", "Sign up", "First use", "Habit", "Tell others"].map((t) => [t, "grey"]), 3, "User journey"),
  },
  {
    key: "week", name: "Week plan", about: "Monday to Friday, a section each.",
    build: () => columns(["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"].map((t) => [t, "grey"]), 2, "This week"),
  },
  {
    key: "roadmap", name: "Now, next, later", about: "A simple roadmap in three horizons.",
    build: () => columns([["Now", "mint"], ["Next", "lemon"], ["Later", "blueberry"]], 4, "Roadmap"),
  },
];

/** The objects moved so the middle of their box lies on the view's centre (whole-unit offsets). */
export function placeTemplate(objects: readonly Made[], middle: { x: number; y: number }): Made[] {
  if (objects.length === 0) return [];
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const o of objects) {
    minX = Math.min(minX, o.x!);
    minY = Math.min(minY, o.y!);
    maxX = Math.max(maxX, o.x! + o.w!);
    maxY = Math.max(maxY, o.y! + o.h!);
  }
  const dx = Math.round(middle.x - (minX + maxX) / 2);
  const dy = Math.round(middle.y - (minY + maxY) / 2);
  return objects.map((o) => ({ ...o, x: o.x! + dx, y: o.y! + dy }));
}
