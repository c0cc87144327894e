// What the canvas draws, kept up to date from each snapshot's changed ids: the
// drawing order, a grid of boxes for finding what is near the view, and every
// connector's route with the connectors tied to each object.
import type { BoardObject } from "../model/types.js";
import { drawKey } from "../model/write.js";
import { objectBox, pointInBox, type Box, type Point } from "../geometry/boxes.js";
import { connectorDistance, routeConnector, type ConnectorGeometry } from "../geometry/connectors.js";
import { strokeHit } from "../geometry/strokes.js";

const CELL = 512;
/** Screen pixels drawn beyond the view on every side. */
export const VIEW_MARGIN_PX = 400;

const cellKey = (cx: number, cy: number) => cx * 1_000_003 + cy;

// Edges may touch: a level connector's box has no height and must still be found.
const meets = (a: Box, b: Box) => a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;

export class Scene {
  objects: ReadonlyMap<string, BoardObject> = new Map();
  readonly geometry = new Map<string, ConnectorGeometry>();
  /** Object id -> the connectors tied to it. */
  private readonly ties = new Map<string, Set<string>>();
  private readonly boxes = new Map<string, Box>();
  private readonly cellsOf = new Map<string, number[]>();
  private readonly grid = new Map<number, Set<string>>();
  private order: string[] = [];
  private rank = new Map<string, number>();
  private orderDirty = true;
  /** Bumped whenever anything drawn may have changed. */
  version = 0;

  /**
   * Takes a new snapshot. When `changed` counts from the snapshot this scene holds
   * (`base`), only those ids and what hangs on them are looked at again; otherwise
   * the records are compared, which is cheap as unchanged ones are the same objects.
   */
  update(objects: ReadonlyMap<string, BoardObject>, changed: ReadonlySet<string> | null, base: ReadonlyMap<string, BoardObject> | null = null): void {
    const previous = this.objects;
    if (objects === previous) return;
    this.objects = objects;
    this.version += 1;
    let ids: ReadonlySet<string>;
    if (changed && base === previous) ids = changed;
    else {
      const diff = new Set<string>();
      for (const [id, o] of objects) if (previous.get(id) !== o) diff.add(id);
      for (const id of previous.keys()) if (!objects.has(id)) diff.add(id);
      ids = diff;
    }
    const reroute = new Set<string>();
    for (const id of ids) {
      const before = previous.get(id);
      const now = objects.get(id);
      if (!before || !now || drawKey(before) !== drawKey(now)) this.orderDirty = true;
      if (before?.t === "arrow") this.untie(before);
      if (now?.t === "arrow") {
        this.tie(now);
        reroute.add(id);
      } else this.geometry.delete(id);
      for (const c of this.ties.get(id) ?? []) reroute.add(c);
    }
    for (const id of reroute) {
      const c = objects.get(id);
      if (c?.t === "arrow") this.geometry.set(id, routeConnector(c, objects));
      else this.geometry.delete(id);
    }
    for (const id of new Set([...ids, ...reroute])) this.place(id, objects.get(id));
  }

  private tie(c: BoardObject): void {
    for (const end of [c.from, c.to]) {
      if (end === undefined) continue;
      let set = this.ties.get(end);
      if (!set) this.ties.set(end, (set = new Set()));
      set.add(c.id);
    }
  }

  private untie(c: BoardObject): void {
    for (const end of [c.from, c.to]) {
      const set = end === undefined ? undefined : this.ties.get(end);
      set?.delete(c.id);
      if (set?.size === 0) this.ties.delete(end!);
    }
  }

  private place(id: string, o: BoardObject | undefined): void {
    for (const key of this.cellsOf.get(id) ?? []) {
      const cell = this.grid.get(key);
      cell?.delete(id);
      if (cell?.size === 0) this.grid.delete(key);
    }
    this.cellsOf.delete(id);
    this.boxes.delete(id);
    if (!o) return;
    const box = objectBox(o, this.geometry);
    this.boxes.set(id, box);
    const keys: number[] = [];
    const x0 = Math.floor(box.x / CELL);
    const x1 = Math.floor((box.x + box.w) / CELL);
    const y0 = Math.floor(box.y / CELL);
    const y1 = Math.floor((box.y + box.h) / CELL);
    // A huge object lives in a bounded number of cells; queries check boxes anyway.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) keys.push(cellKey(0x7fff, 0x7fff));
    else for (let cx = x0; cx <= x1; cx++) for (let cy = y0; cy <= y1; cy++) keys.push(cellKey(cx, cy));
    for (const key of keys) {
      let cell = this.grid.get(key);
      if (!cell) this.grid.set(key, (cell = new Set()));
      cell.add(id);
    }
    this.cellsOf.set(id, keys);
  }

  box(id: string): Box | undefined {
    return this.boxes.get(id);
  }

  private sorted(): void {
    if (!this.orderDirty) return;
    this.order = [...this.objects.values()].sort((a, b) => drawKey(a) - drawKey(b) || (a.id < b.id ? -1 : 1)).map((o) => o.id);
    this.rank = new Map(this.order.map((id, i) => [id, i]));
    this.orderDirty = false;
  }

  /** Ids whose boxes overlap the area, in drawing order. */
  within(area: Box): string[] {
    this.sorted();
    const found = new Set<string>();
    const x0 = Math.floor(area.x / CELL);
    const x1 = Math.floor((area.x + area.w) / CELL);
    const y0 = Math.floor(area.y / CELL);
    const y1 = Math.floor((area.y + area.h) / CELL);
    const visit = (key: number) => {
      for (const id of this.grid.get(key) ?? []) if (!found.has(id) && meets(this.boxes.get(id)!, area)) found.add(id);
    };
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > this.grid.size) for (const key of this.grid.keys()) visit(key);
    else for (let cx = x0; cx <= x1; cx++) for (let cy = y0; cy <= y1; cy++) visit(cellKey(cx, cy));
    visit(cellKey(0x7fff, 0x7fff));
    return [...found].sort((a, b) => this.rank.get(a)! - this.rank.get(b)!);
  }

  /** Every id in drawing order. */
  all(): readonly string[] {
    this.sorted();
    return this.order;
  }

  /** The topmost object that is neither connector nor stroke whose box, widened by pad, holds p; a section only when nothing else does. */
  hitTest(p: Point, pad: number, exclude: ReadonlySet<string> = new Set()): BoardObject | null {
    let section: BoardObject | null = null;
    const near = this.within({ x: p.x - pad, y: p.y - pad, w: 2 * pad, h: 2 * pad });
    for (let i = near.length - 1; i >= 0; i--) {
      const o = this.objects.get(near[i]!)!;
      if (o.t === "arrow" || o.t === "stroke" || exclude.has(o.id)) continue;
      if (!pointInBox(this.boxes.get(o.id)!, p, pad)) continue;
      if (o.t !== "frame") return o;
      section ??= o;
    }
    return section;
  }

  /** The topmost connector whose line lies within reach of p. */
  connectorAt(p: Point, reach: number): BoardObject | null {
    const near = this.within({ x: p.x - reach, y: p.y - reach, w: 2 * reach, h: 2 * reach });
    for (let i = near.length - 1; i >= 0; i--) {
      const o = this.objects.get(near[i]!)!;
      const g = this.geometry.get(o.id);
      if (o.t === "arrow" && g && connectorDistance(g, p, o.route) <= reach) return o;
    }
    return null;
  }

  /** What the eraser touches at p: strokes by their line, connectors by their route, others by their box. */
  erasable(p: Point, reach: number): string[] {
    const hits: string[] = [];
    for (const id of this.within({ x: p.x - reach, y: p.y - reach, w: 2 * reach, h: 2 * reach })) {
      const o = this.objects.get(id)!;
      if (o.lock || o.t === "frame" || o.t === "task" || o.t === "message" || o.t === "file" || o.t === "media") continue;
      if (o.t === "stroke" ? strokeHit(o, p, reach) : o.t === "arrow" ? connectorDistance(this.geometry.get(id)!, p, o.route) <= reach : pointInBox(this.boxes.get(id)!, p)) hits.push(id);
    }
    return hits;
  }
}
