// Lining up, spacing and tidying a set of objects: each returns patches for updateMany.
import type { BoardObject, ObjectPatch } from "../model/types.js";
import { objectBox, unionBox } from "./boxes.js";

export type Patches = [string, ObjectPatch][];
export type LineUp = "left" | "right" | "hcenter" | "top" | "bottom" | "vcenter";

const movable = (o: BoardObject) => !o.lock && o.t !== "arrow";

export function lineUp(objects: readonly BoardObject[], how: LineUp): Patches {
  const box = unionBox(objects);
  if (!box) return [];
  return objects.filter(movable).map((o): [string, ObjectPatch] => {
    switch (how) {
      case "left":
        return [o.id, { x: Math.round(box.x) }];
      case "right":
        return [o.id, { x: Math.round(box.x + box.w - o.w) }];
      case "hcenter":
        return [o.id, { x: Math.round(box.x + box.w / 2 - o.w / 2) }];
      case "top":
        return [o.id, { y: Math.round(box.y) }];
      case "bottom":
        return [o.id, { y: Math.round(box.y + box.h - o.h) }];
      case "vcenter":
        return [o.id, { y: Math.round(box.y + box.h / 2 - o.h / 2) }];
    }
  });
}

export function spaceEvenly(objects: readonly BoardObject[], axis: "x" | "y"): Patches {
  const size = axis === "x" ? "w" : "h";
  const list = objects.filter(movable).sort((a, b) => a[axis] - b[axis]);
  if (list.length < 3) return [];
  const first = list[0]!;
  const last = list[list.length - 1]!;
  const total = list.reduce((sum, o) => sum + o[size], 0);
  const gap = (last[axis] + last[size] - first[axis] - total) / (list.length - 1);
  let pos = first[axis];
  return list.map((o) => {
    const patch: [string, ObjectPatch] = [o.id, { [axis]: Math.round(pos) }];
    pos += o[size] + gap;
    return patch;
  });
}

export function tidyUp(objects: readonly BoardObject[], gap = 24): Patches {
  const list = objects.filter((o) => movable(o) && o.t !== "frame");
  const n = list.length;
  if (n < 2) return [];
  const B = unionBox(list)!;
  const tallest = Math.max(...list.map((o) => objectBox(o).h));
  const ordered = [...list].sort((a, b) => (Math.abs(a.y - b.y) < 0.6 * tallest ? a.x - b.x : a.y - b.y));
  let columns = Math.round(Math.sqrt((n * B.w) / Math.max(B.h, 1)));
  if (!Number.isFinite(columns)) columns = Math.ceil(Math.sqrt(n));
  columns = Math.min(n, Math.max(1, columns));
  const widest = Math.max(...list.map((o) => o.w));
  const patches: Patches = [];
  let top = B.y;
  for (let start = 0; start < n; start += columns) {
    const row = ordered.slice(start, start + columns);
    row.forEach((o, k) => patches.push([o.id, { x: Math.round(B.x + k * (widest + gap)), y: Math.round(top), r: 0 }]));
    top += Math.max(...row.map((o) => o.h)) + gap;
  }
  return patches;
}
