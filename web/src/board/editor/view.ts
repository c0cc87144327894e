// The editor's view arithmetic: fits, following another person's view, the sections in
// presenting order and the board rectangle this window shows.
import type { BoardObject, Viewport } from "../model/types.js";
import { clampZoom } from "../model/types.js";
import type { Box } from "../geometry/boxes.js";

export const HOME_VIEW: Viewport = { x: 120, y: 80, z: 1 };

const centred = (box: Box, z: number, w: number, h: number): Viewport => ({
  x: w / 2 - (box.x + box.w / 2) * z,
  y: h / 2 - (box.y + box.h / 2) * z,
  z,
});

/** "Fit everything": like the key's fit, but never closer than 1.5. */
export function fitEverything(box: Box | null, w: number, h: number): Viewport {
  if (!box) return HOME_VIEW;
  const z = clampZoom(Math.min((w - Math.min(160, 0.12 * w)) / Math.max(box.w, 1), (h - Math.min(200, 0.2 * h)) / Math.max(box.h, 1), 1.5));
  return centred(box, z, w, h);
}

/** Shows the box with a margin of m of the canvas on each side, never closer than 3. */
export function fitBox(box: Box, w: number, h: number, m = 0.08): Viewport {
  const z = clampZoom(Math.min((w * (1 - 2 * m)) / Math.max(box.w, 1), (h * (1 - 2 * m)) / Math.max(box.h, 1), 3));
  return centred(box, z, w, h);
}

/** The view that shows another window's board rectangle whole, centred. */
export function followView(view: Box, w: number, h: number): Viewport {
  const z = clampZoom(Math.min(w / Math.max(view.w, 1), h / Math.max(view.h, 1)));
  return centred(view, z, w, h);
}

/** The board rectangle a canvas of this size shows. */
export function viewRect(v: Viewport, w: number, h: number): Box {
  return { x: -v.x / v.z, y: -v.y / v.z, w: w / v.z, h: h / v.z };
}

/** Sections top to bottom; rows (y within 200) left to right. */
export function sectionsInOrder(objects: Iterable<BoardObject>): BoardObject[] {
  return [...objects].filter((o) => o.t === "frame").sort((a, b) => (Math.abs(a.y - b.y) < 200 ? a.x - b.x : a.y - b.y));
}

/** Eased step of a 420 ms flight. */
export const FLY_MS = 420;
export function flyStep(from: Viewport, to: Viewport, t: number): Viewport {
  const k = 1 - (1 - Math.min(1, Math.max(0, t))) ** 3;
  return { x: from.x + (to.x - from.x) * k, y: from.y + (to.y - from.y) * k, z: from.z + (to.z - from.z) * k };
}
