// Snapping a moved box to the edges and centres of other boxes.
import type { Box } from "./boxes.js";

export interface Guide {
  /** "v": a vertical line at x = at; "h": a horizontal line at y = at. */
  axis: "v" | "h";
  at: number;
  from: number;
  to: number;
}

/** How many other boxes the canvas offers as snapping candidates. */
export const SNAP_CANDIDATES = 400;
/** The snapping distance in screen pixels. */
export const SNAP_PX = 7;

const lines = (pos: number, size: number) => [pos, pos + size / 2, pos + size];

function nearest(own: number[], others: readonly Box[], pick: (b: Box) => number[], threshold: number): number | null {
  let best: number | null = null;
  for (const other of others) {
    for (const target of pick(other)) {
      for (const mine of own) {
        const diff = target - mine;
        if (Math.abs(diff) <= threshold && (best === null || Math.abs(diff) < Math.abs(best))) best = diff;
      }
    }
  }
  return best;
}

export function snapMove(box: Box, others: readonly Box[], threshold: number): { dx: number; dy: number; guides: Guide[] } {
  const dx = nearest(lines(box.x, box.w), others, (b) => lines(b.x, b.w), threshold);
  const dy = nearest(lines(box.y, box.h), others, (b) => lines(b.y, b.h), threshold);
  const moved = { x: box.x + (dx ?? 0), y: box.y + (dy ?? 0), w: box.w, h: box.h };
  const guides: Guide[] = [];
  const near = (values: number[], at: number) => values.some((v) => Math.abs(v - at) <= 0.5);
  if (dx !== null) {
    const at = lines(moved.x, moved.w).find((v) => others.some((b) => near(lines(b.x, b.w), v)))!;
    const hits = [moved, ...others.filter((b) => near(lines(b.x, b.w), at))];
    guides.push({ axis: "v", at, from: Math.min(...hits.map((b) => b.y)), to: Math.max(...hits.map((b) => b.y + b.h)) });
  }
  if (dy !== null) {
    const at = lines(moved.y, moved.h).find((v) => others.some((b) => near(lines(b.y, b.h), v)))!;
    const hits = [moved, ...others.filter((b) => near(lines(b.y, b.h), at))];
    guides.push({ axis: "h", at, from: Math.min(...hits.map((b) => b.x)), to: Math.max(...hits.map((b) => b.x + b.w)) });
  }
  return { dx: dx ?? 0, dy: dy ?? 0, guides };
}
