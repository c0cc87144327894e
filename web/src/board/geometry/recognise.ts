// Turning a roughly drawn figure into a clean line or shape.
import type { Point } from "./boxes.js";

export type Recognised =
  | { kind: "line"; a: Point; b: Point }
  | { kind: "ellipse" | "triangle" | "rect" | "diamond"; x: number; y: number; w: number; h: number };

function perpendicular(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy);
  if (len === 0) return Math.hypot(p.x - a.x, p.y - a.y);
  return Math.abs(dy * p.x - dx * p.y + b.x * a.y - b.y * a.x) / len;
}

/** Ramer-Douglas-Peucker. */
export function simplify(points: readonly Point[], epsilon: number): Point[] {
  if (points.length < 3) return [...points];
  const first = points[0]!;
  const last = points[points.length - 1]!;
  let far = 0;
  let index = 0;
  for (let i = 1; i < points.length - 1; i++) {
    const d = perpendicular(points[i]!, first, last);
    if (d > far) {
      far = d;
      index = i;
    }
  }
  if (far <= epsilon) return [first, last];
  const left = simplify(points.slice(0, index + 1), epsilon);
  const right = simplify(points.slice(index), epsilon);
  return [...left.slice(0, -1), ...right];
}

export function recogniseShape(points: readonly Point[]): Recognised | null {
  if (points.length < 4) return null;
  let length = 0;
  for (let i = 1; i < points.length; i++) length += Math.hypot(points[i]!.x - points[i - 1]!.x, points[i]!.y - points[i - 1]!.y);
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  const w = Math.max(...xs) - x;
  const h = Math.max(...ys) - y;
  const diagonal = Math.hypot(w, h);
  if (length < 40 || diagonal < 30) return null;

  const first = points[0]!;
  const last = points[points.length - 1]!;
  const gap = Math.hypot(last.x - first.x, last.y - first.y);
  if (gap / length > 0.9) return { kind: "line", a: first, b: last };
  if (gap > 0.3 * Math.max(w, h)) return null;

  let area = 0;
  for (let i = 0; i < points.length; i++) {
    const a = points[i]!;
    const b = points[(i + 1) % points.length]!;
    area += a.x * b.y - b.x * a.y;
  }
  area = Math.abs(area) / 2;
  const circularity = (4 * Math.PI * area) / (length * length);

  // The corner count of the simplified figure (a closing point on top of the first is not a corner).
  const simple = simplify(points, 0.08 * diagonal);
  let corners = simple.length;
  if (corners > 2) {
    const s0 = simple[0]!;
    const sn = simple[simple.length - 1]!;
    if (Math.hypot(sn.x - s0.x, sn.y - s0.y) <= 0.15 * diagonal) corners -= 1;
  }

  // The result box uses the drawn box's own height, not the corner count.
  const box = { x, y, w: Math.max(w, 24), h: Math.max(h, 24) };
  if (circularity > 0.8 && corners !== 3 && corners !== 4) return { kind: "ellipse", ...box };
  if (corners === 3) return { kind: "triangle", ...box };
  if (corners === 4) {
    const mids = [
      { x: x + w / 2, y },
      { x: x + w, y: y + h / 2 },
      { x: x + w / 2, y: y + h },
      { x, y: y + h / 2 },
    ];
    const nearMid = simple.slice(0, 4).filter((p) => mids.some((m) => Math.hypot(p.x - m.x, p.y - m.y) <= 0.15 * diagonal)).length;
    return { kind: nearMid >= 3 ? "diamond" : "rect", ...box };
  }
  if (circularity > 0.72) return { kind: "ellipse", ...box };
  if (corners >= 4 && corners <= 6) return { kind: "rect", ...box };
  return null;
}
