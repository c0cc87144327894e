// The board map's cost per frame: a full paint, the repaint after one object moved, and
// a panning frame (the view box moves, the objects stay), each on a real 2D canvas.
import * as Y from "yjs";
import { BoardStore } from "../../web/src/board/model/store.js";
import { LocalRelay } from "../../web/src/board/model/testRelay.js";
import { unionBox } from "../../web/src/board/geometry/boxes.js";
import type { BoardObject } from "../../web/src/board/model/types.js";
import { MAP_H, MAP_W, mapTransform, MinimapPainter } from "../../web/src/board/editor/minimapPaint.js";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

function objectsOf(update: Uint8Array): ReadonlyMap<string, BoardObject> {
  const relay = new LocalRelay();
  const link = relay.join({ live: false });
  Y.applyUpdate(link.doc, update, link);
  link.answer();
  const store = new BoardStore("bench-map", { id: "me", name: "Bench" }, link);
  const objects = store.latest();
  store.destroy();
  return objects;
}

export function minimapBench(update: Uint8Array, key: string, runs = 40): Record<string, number> {
  const objects = objectsOf(update);
  const canvas = document.createElement("canvas");
  canvas.width = MAP_W;
  canvas.height = MAP_H;
  const ctx = canvas.getContext("2d")!;
  const colours = { sectionFill: "#eee", sectionLine: "#ccc", note: "#fc3", line: "#666", other: "#999" };
  const full: number[] = [];
  const partial: number[] = [];
  const pan: number[] = [];
  let current = objects;
  const view = { x: 0, y: 0, w: 1280, h: 840 };
  for (let r = 0; r < runs; r++) {
    const painter = new MinimapPainter(ctx, () => colours);
    let s = performance.now();
    const box = unionBox(current.values());
    painter.paint(current, mapTransform(box, view), null, null);
    ctx.getImageData(0, 0, 1, 1);
    full.push(performance.now() - s);

    // One note moves a little, as a drag does on every frame.
    const next = new Map(current);
    const note = next.get("n0")!;
    next.set("n0", { ...note, x: note.x + ((r % 5) + 1) });
    s = performance.now();
    painter.paint(next, mapTransform(box, view), new Set(["n0"]), current);
    ctx.getImageData(0, 0, 1, 1);
    partial.push(performance.now() - s);
    current = next;

    // Panning: only the view moves; the objects' box is the one worked out for the snapshot.
    s = performance.now();
    painter.paint(current, mapTransform(box, { ...view, x: view.x + r * 9, y: view.y + r * 5 }), null, null);
    pan.push(performance.now() - s);
  }
  return { [`map_full_${key}`]: median(full), [`map_change_${key}`]: median(partial), [`map_pan_${key}`]: median(pan) };
}
