// Moving the view to show a box: the fit, and a short eased flight to it.
import type { Box } from "../geometry/boxes.js";
import { clampZoom, type Viewport } from "../model/types.js";

/** The view that shows the box with a margin on each side (a share of the canvas), zoomed at most 3 times. */
export function fitBox(box: Box, margin: number, width: number, height: number): Viewport {
  const z = clampZoom(Math.min((width * (1 - 2 * margin)) / Math.max(box.w, 1), (height * (1 - 2 * margin)) / Math.max(box.h, 1), 3));
  return { x: width / 2 - (box.x + box.w / 2) * z, y: height / 2 - (box.y + box.h / 2) * z, z };
}

export const FLY_MS = 420;

/** Animates from one view to another over 420 ms, eased out; the returned function stops it. */
export function fly(from: Viewport, to: Viewport, set: (v: Viewport) => void): () => void {
  const raf = globalThis.requestAnimationFrame;
  if (!raf) {
    set(to);
    return () => {};
  }
  const started = performance.now();
  let frame = 0;
  const step = () => {
    const t = Math.min(1, (performance.now() - started) / FLY_MS);
    const k = 1 - (1 - t) ** 3;
    set({ x: from.x + (to.x - from.x) * k, y: from.y + (to.y - from.y) * k, z: from.z + (to.z - from.z) * k });
    if (t < 1) frame = raf(step);
  };
  frame = raf(step);
  return () => cancelAnimationFrame(frame);
}
