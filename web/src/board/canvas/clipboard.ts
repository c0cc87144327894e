// The board's own clipboard text, and what copy, duplicate and paste make of a selection.
import type { BoardObject } from "../model/types.js";
import type { NewObject } from "../model/store.js";
import { centre, contains, objectBox, unionBox, type Box, type GeometryTable, type Point } from "../geometry/boxes.js";
import { endsBox, routeConnector } from "../geometry/connectors.js";

export const BOARD_CLIPBOARD_PREFIX = "vorpin-board/v1:";

const KINDS = new Set(["sticky", "shape", "text", "frame", "arrow", "stroke", "task", "message", "file", "media"]);
const NUMBERS = ["x", "y", "w", "h", "z", "r", "fs", "sw"] as const;
const STRINGS = ["c", "text", "al", "k", "fill", "dash", "route", "from", "to", "hs", "he", "g", "mm", "pid", "ref", "kind", "name"] as const;
// A pasted entry may not be larger than what anyone could draw or type.
const MAX_COORD = 1e7;
const MAX_POINTS = 20_000;
const MAX_TEXT = 20_000;
const MAX_ENTRIES = 5_000;

/**
 * The selection with each section's contents (what lies wholly inside it unrotated, a connector
 * by where it runs now) and the connectors tied at both ends within it.
 */
export function expandForCopy(ids: readonly string[], objects: ReadonlyMap<string, BoardObject>): BoardObject[] {
  const set = new Set(ids.filter((id) => objects.has(id)));
  // Each connector is routed once, however many sections are copied.
  const routed = new Map<string, Box>();
  const boxOf = (o: BoardObject): Box => {
    if (o.t !== "arrow") return objectBox({ ...o, r: 0 });
    let box = routed.get(o.id);
    if (!box) routed.set(o.id, (box = routeConnector(o, objects).box));
    return box;
  };
  for (const id of [...set]) {
    const s = objects.get(id)!;
    if (s.t !== "frame") continue;
    const area = objectBox({ ...s, r: 0 });
    for (const o of objects.values()) if (o.id !== id && contains(area, boxOf(o))) set.add(o.id);
  }
  for (const c of objects.values()) if (c.t === "arrow" && c.from && c.to && set.has(c.from) && set.has(c.to)) set.add(c.id);
  return [...objects.values()].filter((o) => set.has(o.id));
}

export function encodeBoardClipboard(objects: readonly BoardObject[]): string {
  return BOARD_CLIPBOARD_PREFIX + JSON.stringify(objects.map(({ u: _u, by: _by, ...rest }) => rest));
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= MAX_COORD;

/** One pasted entry with only the keys and values a board object may hold, or nothing. */
function cleanEntry(e: Record<string, unknown>): BoardObject | null {
  if (typeof e.id !== "string" || typeof e.t !== "string" || !KINDS.has(e.t)) return null;
  const o: Record<string, unknown> = { id: e.id.slice(0, 64), t: e.t };
  for (const k of NUMBERS) {
    if (e[k] === undefined) continue;
    if (!finite(e[k])) return null;
    o[k] = e[k];
  }
  for (const k of ["x", "y", "w", "h"] as const) if (o[k] === undefined) o[k] = 0;
  if ((o.w as number) < 0 || (o.h as number) < 0) return null;
  if (o.z === undefined) o.z = 0;
  for (const k of STRINGS) if (typeof e[k] === "string") o[k] = (e[k] as string).slice(0, MAX_TEXT);
  for (const k of ["pts", "pr"] as const) {
    const list = e[k];
    if (list === undefined) continue;
    if (!Array.isArray(list)) return null;
    const cut = list.slice(0, MAX_POINTS);
    if (!cut.every(finite)) return null;
    o[k] = k === "pts" && cut.length % 2 === 1 ? cut.slice(0, -1) : cut;
  }
  if (e.hl === true) o.hl = true;
  if (e.lock === true) o.lock = true;
  return o as unknown as BoardObject;
}

/** The objects of board clipboard text; entries that are not sound board objects are dropped. */
export function decodeBoardClipboard(text: string): BoardObject[] | null {
  if (!text.startsWith(BOARD_CLIPBOARD_PREFIX)) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.slice(BOARD_CLIPBOARD_PREFIX.length));
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  const out: BoardObject[] = [];
  for (const e of parsed.slice(0, MAX_ENTRIES)) {
    if (typeof e !== "object" || e === null || Array.isArray(e)) continue;
    const o = cleanEntry(e as Record<string, unknown>);
    if (o) out.push(o);
  }
  return out;
}

/**
 * Copies moved by (dx, dy) with new ids and group ids, unlocked. A connector keeps an end
 * only when that end's object is copied too; otherwise the end stays where it was drawn.
 */
export function duplicateObjects(objects: readonly BoardObject[], dx: number, dy: number, all: ReadonlyMap<string, BoardObject>): NewObject[] {
  const fresh = new Map(objects.map((o) => [o.id, crypto.randomUUID()]));
  const groups = new Map<string, string>();
  const lookup = new Map(all);
  for (const o of objects) if (!lookup.has(o.id)) lookup.set(o.id, o);
  const byId = new Map(objects.map((o) => [o.id, o]));
  return objects.map((src) => {
    const { id, z: _z, u: _u, by: _by, lock: _lock, ...fields } = src;
    const o: NewObject = { ...fields, id: fresh.get(id)!, x: src.x + dx, y: src.y + dy };
    if (src.g) {
      if (!groups.has(src.g)) groups.set(src.g, crypto.randomUUID());
      o.g = groups.get(src.g);
    }
    if (src.mm) {
      const mm = copiedMapRoot(src, byId, fresh);
      if (mm) o.mm = mm;
      else delete o.mm;
    }
    if (src.pid) {
      if (fresh.has(src.pid)) o.pid = fresh.get(src.pid);
      else delete o.pid;
    }
    if (src.t === "arrow") {
      const g = routeConnector(src, lookup);
      Object.assign(o, endsBox({ x: g.s.x + dx, y: g.s.y + dy }, { x: g.e.x + dx, y: g.e.y + dy }));
      o.from = src.from ? fresh.get(src.from) : undefined;
      o.to = src.to ? fresh.get(src.to) : undefined;
      if (o.from === undefined) delete o.from;
      if (o.to === undefined) delete o.to;
    }
    return o;
  });
}

/**
 * The map a copied mind-map member belongs to: the copy of its root, or when the root
 * stays behind, the copy of its highest copied ancestor, which roots a map of its own.
 * Copies never point into the original map, so laying out or deleting the original
 * leaves them alone. A map connector goes with the map of an end it was copied with.
 */
function copiedMapRoot(src: BoardObject, byId: ReadonlyMap<string, BoardObject>, fresh: ReadonlyMap<string, string>): string | undefined {
  if (fresh.has(src.mm!)) return fresh.get(src.mm!);
  let node: BoardObject | undefined = src;
  if (src.t === "arrow") node = [src.from, src.to].map((id) => (id ? byId.get(id) : undefined)).find((o) => o?.mm === src.mm);
  if (!node) return undefined;
  for (let depth = 0; depth < 40 && node.pid && byId.has(node.pid); depth++) node = byId.get(node.pid)!;
  return fresh.get(node.id);
}

/** The offset that puts the middle of the objects (connectors by their route) on the point. */
export function pasteOffset(objects: readonly BoardObject[], point: Point, all: ReadonlyMap<string, BoardObject>): Point {
  const lookup = new Map(all);
  for (const o of objects) if (!lookup.has(o.id)) lookup.set(o.id, o);
  const table: GeometryTable = new Map(objects.filter((o) => o.t === "arrow").map((o) => [o.id, { box: routeConnector(o, lookup).box }]));
  const box = unionBox(objects, table);
  if (!box) return { x: 0, y: 0 };
  const c = centre(box);
  return { x: Math.round(point.x - c.x), y: Math.round(point.y - c.y) };
}

const LIST_MARK = /^\s*(?:[-*•]|\d+[.)])\s+/;

/** Plain pasted text as new objects: a short list becomes notes in a grid, anything else one text object. */
export function textPaste(text: string, p: Point, tint: string): NewObject[] {
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.replace(LIST_MARK, "").trim())
    .filter((l) => l !== "");
  if (lines.length >= 2 && lines.length <= 60) {
    const cols = Math.ceil(Math.sqrt(lines.length));
    return lines.map((l, n) => ({
      t: "sticky", c: tint, w: 200, h: 200, text: l.slice(0, 400),
      x: Math.round(p.x - (cols * 224) / 2 + (n % cols) * 224),
      y: Math.round(p.y - 100 + Math.floor(n / cols) * 224),
    }));
  }
  return [{ t: "text", x: Math.round(p.x - 160), y: Math.round(p.y - 16), w: 320, h: 32, fs: 20, c: "ink", text: text.slice(0, 4000) }];
}

