// The arithmetic of the canvas's pointer gestures, kept apart from the events.
import type { BoardObject, ObjectPatch, ShapeKind } from "../model/types.js";
import { isLiveCard } from "../model/types.js";
import type { NewObject } from "../model/store.js";
import { centre, contains, objectBox, overlaps, pointInPolygon, rotatePoint, round1, type Box, type Point } from "../geometry/boxes.js";
import { endsBox } from "../geometry/connectors.js";
import type { Recognised } from "../geometry/recognise.js";

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
export const HANDLE_DIRS: Record<Handle, [number, number]> = {
  nw: [-1, -1], n: [0, -1], ne: [1, -1], e: [1, 0], se: [1, 1], s: [0, 1], sw: [-1, 1], w: [-1, 0],
};
const isCorner = (h: Handle) => h.length === 2;

export const MIN_SIZE = 24;
/** Screen pixels a pointer moves before a press becomes a move. */
export const MOVE_START_PX = 4;
/** A release within this many screen pixels of the press is a click. */
export const CLICK_PX = 8;

const NOUNS: Partial<Record<BoardObject["t"], string>> = {
  sticky: "note", task: "task", stroke: "drawing", media: "file", file: "file", frame: "section", message: "message", text: "text", arrow: "connector",
};

/** "1 note", "2 text", "3 notes", "4 things". */
export function selectionLabel(objects: readonly Pick<BoardObject, "t">[]): string {
  const n = objects.length;
  const nouns = new Set(objects.map((o) => NOUNS[o.t] ?? "shape"));
  if (nouns.size !== 1) return `${n} things`;
  const noun = [...nouns][0]!;
  return `${n} ${noun}${n === 1 || noun === "text" ? "" : "s"}`;
}

function scalePts(pts: readonly number[] | undefined, fx: number, fy: number): number[] | undefined {
  return pts?.map((v, i) => round1(v * (i % 2 === 0 ? fx : fy)));
}

/** Resizing one object by a handle; the offset is in board units, as the pointer moved on screen. */
export function resizeOne(o: BoardObject, handle: Handle, offset: Point, keys: { alt?: boolean; shift?: boolean } = {}): ObjectPatch {
  const r = o.r ?? 0;
  const local = rotatePoint(offset, { x: 0, y: 0 }, -r);
  const [sx, sy] = HANDLE_DIRS[handle];
  const twice = keys.alt ? 2 : 1;
  let w = Math.max(MIN_SIZE, o.w + sx * local.x * twice);
  let h = Math.max(MIN_SIZE, o.h + sy * local.y * twice);
  if (o.t === "text" && !isCorner(handle)) h = o.h;
  if (isCorner(handle) && (keys.shift || o.t === "media" || o.t === "text")) {
    const f = Math.max(w / o.w, h / o.h);
    w = Math.max(MIN_SIZE, o.w * f);
    h = Math.max(MIN_SIZE, o.h * f);
  }
  const c = centre(o);
  const shift = keys.alt ? { x: 0, y: 0 } : rotatePoint({ x: (sx * (w - o.w)) / 2, y: (sy * (h - o.h)) / 2 }, { x: 0, y: 0 }, r);
  const patch: ObjectPatch = {
    x: Math.round(c.x + shift.x - w / 2),
    y: Math.round(c.y + shift.y - h / 2),
    w: Math.round(w),
    h: Math.round(h),
  };
  if (o.t === "stroke" || o.t === "arrow") patch.pts = scalePts(o.pts ?? (o.t === "arrow" ? [0, 0, o.w, o.h] : undefined), w / o.w, h / o.h);
  if (o.t === "text" && isCorner(handle)) patch.fs = Math.max(8, Math.round((o.fs ?? 20) * (w / o.w)));
  return patch;
}

/** Resizing several objects: the union box follows the handle and everything keeps its place in it. */
export function resizeMany(objects: readonly BoardObject[], union: Box, handle: Handle, offset: Point): [string, ObjectPatch][] {
  const [sx, sy] = HANDLE_DIRS[handle];
  let w = Math.max(MIN_SIZE, union.w + sx * offset.x);
  let h = Math.max(MIN_SIZE, union.h + sy * offset.y);
  let fx = w / union.w;
  let fy = h / union.h;
  if (isCorner(handle)) {
    fx = fy = Math.max(fx, fy);
    w = union.w * fx;
    h = union.h * fy;
  }
  const x = sx < 0 ? union.x + union.w - w : union.x;
  const y = sy < 0 ? union.y + union.h - h : union.y;
  return objects.map((o) => {
    const patch: ObjectPatch = {
      x: Math.round(x + (o.x - union.x) * fx),
      y: Math.round(y + (o.y - union.y) * fy),
      w: Math.max(4, Math.round(o.w * fx)),
      h: Math.max(4, Math.round(o.h * fy)),
    };
    if (o.t === "stroke" || o.t === "arrow") patch.pts = scalePts(o.pts ?? (o.t === "arrow" ? [0, 0, o.w, o.h] : undefined), fx, fy);
    if (o.t === "text" && isCorner(handle)) patch.fs = Math.max(8, Math.round((o.fs ?? 20) * fx));
    return [o.id, patch];
  });
}

/** The turn after the pointer's angle moved, degrees in [-180, 180); undefined for none. */
export function rotation(startR: number, startAngle: number, angle: number, shift: boolean): number | undefined {
  let r = startR + ((angle - startAngle) * 180) / Math.PI;
  r = ((((r + 180) % 360) + 360) % 360) - 180;
  if (shift) r = Math.round(r / 15) * 15;
  else for (const snap of [-180, -90, 0, 90, 180]) if (Math.abs(r - snap) <= 3) r = snap;
  r = round1(r);
  return r === 0 || Object.is(r, -0) ? undefined : r;
}

/** The pointer's offset for a move: nothing under 4 screen pixels, one axis with Shift. */
export function moveOffset(start: Point, now: Point, zoom: number, shift: boolean): Point | null {
  let dx = now.x - start.x;
  let dy = now.y - start.y;
  if (Math.hypot(dx, dy) * zoom < MOVE_START_PX) return null;
  if (shift) {
    if (Math.abs(dx) >= Math.abs(dy)) dy = 0;
    else dx = 0;
  }
  return { x: dx, y: dy };
}

/** A pressure from the pointer's speed: 0.75 of the last and a quarter from the screen distance moved. */
export const speedPressure = (previous: number, screenDistance: number) =>
  Math.round((0.75 * previous + 0.25 * Math.max(0.2, Math.min(1, 1 - screenDistance / 60))) * 100) / 100;

export interface PenStyle {
  hl: boolean;
  pen: number;
  colour: string;
}

/** A drawn line as a stroke object. */
export function strokeObject(points: readonly Point[], pressures: readonly number[] | null, style: PenStyle): NewObject {
  const e = style.hl ? Math.max(16, 3 * style.pen) : style.pen;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.round(Math.min(...xs) - e);
  const y = Math.round(Math.min(...ys) - e);
  const w = Math.round(Math.max(...xs) + e) - x;
  const h = Math.round(Math.max(...ys) + e) - y;
  const o: NewObject = {
    t: "stroke", x, y, w, h, c: style.colour, sw: e,
    pts: points.flatMap((p) => [round1(p.x - x), round1(p.y - y)]),
  };
  if (style.hl) o.hl = true;
  else if (pressures) o.pr = [...pressures];
  return o;
}

/** A recognised figure as a clean object in the ink colour. */
export function cleanFigure(figure: Recognised, ink: string, pen: number): NewObject {
  const sw = Math.max(2, pen / 2);
  if (figure.kind === "line") return { t: "arrow", ...endsBox(figure.a, figure.b), route: "straight", he: "none", c: ink, sw };
  return {
    t: "shape", k: figure.kind, c: ink, fill: "none", sw,
    x: Math.round(figure.x), y: Math.round(figure.y), w: Math.round(figure.w), h: Math.round(figure.h),
  };
}

const SQUARE_SHAPES = new Set<ShapeKind>(["ellipse", "star", "hexagon", "diamond"]);

/** The box a shape or section gets from a press and release. */
export function createBox(kind: "shape" | "frame", shape: ShapeKind, start: Point, end: Point, zoom: number, shift: boolean): Box {
  const click = Math.hypot(end.x - start.x, end.y - start.y) * zoom < CLICK_PX;
  if (click) {
    const [w, h] = kind === "frame" ? [640, 420] : SQUARE_SHAPES.has(shape) ? [140, 140] : [180, 120];
    return { x: Math.round(start.x - w / 2), y: Math.round(start.y - h / 2), w, h };
  }
  const [minW, minH] = kind === "frame" ? [120, 80] : [MIN_SIZE, MIN_SIZE];
  let w = Math.max(minW, Math.abs(end.x - start.x));
  let h = Math.max(minH, Math.abs(end.y - start.y));
  if (shift && kind === "shape") w = h = Math.max(w, h);
  const x = end.x < start.x ? start.x - w : start.x;
  const y = end.y < start.y ? start.y - h : start.y;
  return { x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) };
}

export type Side = "l" | "r" | "t" | "b";

/** The next object made from a connection dot: like its source, beside it on a click, at the drop point on a drag. */
export function nextObject(source: BoardObject, side: Side, drop: Point | null): NewObject {
  const t = source.t === "frame" || isLiveCard(source) ? "shape" : source.t;
  const [w, h] = t === "text" ? [source.w, source.h] : [Math.min(source.w, 360), Math.min(source.h, 260)];
  const o: NewObject = { t, w, h, text: "", k: source.k ?? "rect" };
  for (const key of ["c", "fill", "fs", "al", "dash"] as const) if (source[key] !== undefined) (o as Record<string, unknown>)[key] = source[key];
  if (source.t === "shape" && source.sw !== undefined) o.sw = source.sw;
  if (t !== "shape") delete o.k;
  if (drop) {
    o.x = Math.round(drop.x - source.w / 2);
    o.y = Math.round(drop.y - source.h / 2);
    return o;
  }
  const place: Record<Side, [number, number]> = {
    r: [source.x + source.w + 110, source.y],
    l: [source.x - 110 - w, source.y],
    b: [source.x, source.y + source.h + 110],
    t: [source.x, source.y - 110 - h],
  };
  [o.x, o.y] = place[side];
  return o;
}

/** What a marquee picks: unlocked objects it overlaps, a section only when wholly inside. */
export function marqueePick(objects: Iterable<BoardObject>, rect: Box, box: (o: BoardObject) => Box = (o) => objectBox(o)): string[] {
  const out: string[] = [];
  for (const o of objects) {
    if (o.lock) continue;
    const b = box(o);
    if (o.t === "frame" ? contains(rect, b) : overlaps(rect, b)) out.push(o.id);
  }
  return out;
}

/** What a lasso picks: unlocked objects other than sections whose box centre lies inside the line. */
export function lassoPick(objects: Iterable<BoardObject>, line: readonly Point[], box: (o: BoardObject) => Box = (o) => objectBox(o)): string[] {
  const out: string[] = [];
  if (line.length < 3) return out;
  for (const o of objects) if (!o.lock && o.t !== "frame" && pointInPolygon(line, centre(box(o)))) out.push(o.id);
  return out;
}

export const rectOf = (a: Point, b: Point): Box => ({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
