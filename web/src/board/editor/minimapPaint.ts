// Paints the board map into a 2D context, redrawing only the area of the objects that
// changed while the map's scale stays; a new scale or a large change paints all.
import type { BoardObject } from "../model/types.js";
import { objectBox, overlaps, type Box } from "../geometry/boxes.js";

export const MAP_W = 200;
export const MAP_H = 130;
/** Past this many changed objects one full paint is cheaper than many clipped ones. */
const PARTIAL_MAX = 200;

export interface MapColours {
  sectionFill: string;
  sectionLine: string;
  note: string;
  line: string;
  other: string;
}

export interface MapTransform {
  s: number;
  ox: number;
  oy: number;
  bounds: Box;
}

/** The bounds of view and objects, scaled by min(200 / w, 130 / h) x 0.92 and centred. */
export function mapTransform(objectsBox: Box | null, view: Box): MapTransform {
  const b = objectsBox
    ? (() => {
        const x = Math.min(objectsBox.x, view.x);
        const y = Math.min(objectsBox.y, view.y);
        return { x, y, w: Math.max(objectsBox.x + objectsBox.w, view.x + view.w) - x, h: Math.max(objectsBox.y + objectsBox.h, view.y + view.h) - y };
      })()
    : view;
  const s = Math.min(MAP_W / Math.max(b.w, 1), MAP_H / Math.max(b.h, 1)) * 0.92;
  return { s, ox: (MAP_W - b.w * s) / 2, oy: (MAP_H - b.h * s) / 2, bounds: b };
}

export const toMap = (t: MapTransform, p: { x: number; y: number }) => ({ x: (p.x - t.bounds.x) * t.s + t.ox, y: (p.y - t.bounds.y) * t.s + t.oy });
export const fromMap = (t: MapTransform, p: { x: number; y: number }) => ({ x: (p.x - t.ox) / t.s + t.bounds.x, y: (p.y - t.oy) / t.s + t.bounds.y });

const sameTransform = (a: MapTransform | null, b: MapTransform) =>
  a !== null && a.s === b.s && a.ox === b.ox && a.oy === b.oy && a.bounds.x === b.bounds.x && a.bounds.y === b.bounds.y;

type Ctx = Pick<CanvasRenderingContext2D, "save" | "restore" | "beginPath" | "rect" | "clip" | "clearRect" | "fill" | "stroke" | "roundRect"> & {
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  strokeStyle: CanvasRenderingContext2D["strokeStyle"];
  lineWidth: number;
};

export class MinimapPainter {
  private painted: MapTransform | null = null;
  private objects: ReadonlyMap<string, BoardObject> | null = null;

  constructor(
    private readonly ctx: Ctx,
    private readonly colours: () => MapColours,
  ) {}

  /** Paints the objects for this transform; `changed` names what differs from the last paint. */
  paint(objects: ReadonlyMap<string, BoardObject>, t: MapTransform, changed: ReadonlySet<string> | null, previous: ReadonlyMap<string, BoardObject> | null): void {
    if (objects === this.objects && sameTransform(this.painted, t)) return;
    const partial = changed !== null && previous !== null && previous === this.objects && changed.size <= PARTIAL_MAX && sameTransform(this.painted, t);
    this.objects = objects;
    this.painted = t;
    if (!partial) return this.paintArea(objects.values(), t, null);
    const dirty: Box[] = [];
    for (const id of changed) {
      for (const o of [previous.get(id), objects.get(id)]) {
        if (!o) continue;
        const b = objectBox(o);
        const a = toMap(t, b);
        // A pixel round the edges covers outlines and the 1.5 pixel floor.
        dirty.push({ x: a.x - 2, y: a.y - 2, w: b.w * t.s + 4, h: b.h * t.s + 4 });
      }
    }
    if (dirty.length === 0) return;
    const near: BoardObject[] = [];
    for (const o of objects.values()) {
      const b = objectBox(o);
      const a = toMap(t, b);
      const m = { x: a.x - 1, y: a.y - 1, w: Math.max(1.5, b.w * t.s) + 2, h: Math.max(1.5, b.h * t.s) + 2 };
      if (dirty.some((d) => overlaps(d, m))) near.push(o);
    }
    this.paintArea(near, t, dirty);
  }

  private paintArea(list: Iterable<BoardObject>, t: MapTransform, clip: Box[] | null): void {
    const ctx = this.ctx;
    const c = this.colours();
    ctx.save();
    if (clip) {
      ctx.beginPath();
      for (const d of clip) ctx.rect(d.x, d.y, d.w, d.h);
      ctx.clip();
      for (const d of clip) ctx.clearRect(d.x, d.y, d.w, d.h);
    } else ctx.clearRect(0, 0, MAP_W, MAP_H);
    const all = [...list].sort((a, b) => a.z - b.z);
    const draw = (o: BoardObject, radius: number) => {
      const b = objectBox(o);
      const a = toMap(t, b);
      ctx.beginPath();
      ctx.roundRect(a.x, a.y, Math.max(1.5, b.w * t.s), Math.max(1.5, b.h * t.s), radius);
    };
    for (const o of all) {
      if (o.t !== "frame") continue;
      draw(o, 2);
      ctx.fillStyle = c.sectionFill;
      ctx.fill();
      ctx.strokeStyle = c.sectionLine;
      ctx.lineWidth = 1;
      ctx.stroke();
    }
    for (const o of all) {
      if (o.t === "frame") continue;
      draw(o, 1);
      ctx.fillStyle = o.t === "sticky" ? c.note : o.t === "stroke" || o.t === "arrow" ? c.line : c.other;
      ctx.fill();
    }
    ctx.restore();
  }
}
