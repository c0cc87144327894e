// Freehand strokes: the filled outline with pen pressure, and hitting one.
import type { BoardObject } from "../model/types.js";
import { segmentDistance, type Point } from "./boxes.js";

const f1 = (v: number) => String(Math.round(v * 10) / 10);

interface Smoothed extends Point {
  p: number;
}

export function strokePath(points: readonly number[], pressures: readonly number[] | undefined, width: number, taper: number): string {
  const n = Math.floor(points.length / 2);
  if (n === 0) return "";
  const pressure = (i: number) => pressures?.[i] ?? 0.5;
  const px = (i: number) => points[2 * i]!;
  const py = (i: number) => points[2 * i + 1]!;
  let still = true;
  for (let i = 1; i < n && still; i++) still = Math.hypot(px(i) - px(0), py(i) - py(0)) <= 0.5;
  if (still) {
    let rho = (width / 2) * (1 - taper + taper * pressure(0));
    if (rho === 0) rho = width / 2;
    return `M ${f1(px(0) - rho)} ${f1(py(0))} a ${f1(rho)} ${f1(rho)} 0 1 0 ${f1(2 * rho)} 0 a ${f1(rho)} ${f1(rho)} 0 1 0 ${f1(-2 * rho)} 0`;
  }

  const smooth: Smoothed[] = [{ x: px(0), y: py(0), p: pressure(0) }];
  for (let i = 1; i < n; i++) {
    const last = smooth[smooth.length - 1]!;
    smooth.push({ x: last.x + (px(i) - last.x) * 0.65, y: last.y + (py(i) - last.y) * 0.65, p: pressure(i) });
  }
  smooth.push({ x: px(n - 1), y: py(n - 1), p: pressure(n - 1) });

  const m = smooth.length;
  const left: Point[] = [];
  const right: Point[] = [];
  const half: number[] = [];
  for (let i = 0; i < m; i++) {
    const a = smooth[Math.max(0, i - 1)]!;
    const b = smooth[Math.min(m - 1, i + 1)]!;
    let dx = b.x - a.x;
    let dy = b.y - a.y;
    const len = Math.hypot(dx, dy) || 1;
    dx /= len;
    dy /= len;
    const nx = -dy;
    const ny = dx;
    const f = Math.min(1, (i + 1) / 3, (m - i) / 3);
    const hw = Math.max(0.6, (width / 2) * (1 - taper + taper * smooth[i]!.p) * (0.6 + 0.4 * f));
    half.push(hw);
    left.push({ x: smooth[i]!.x + nx * hw, y: smooth[i]!.y + ny * hw });
    right.push({ x: smooth[i]!.x - nx * hw, y: smooth[i]!.y - ny * hw });
  }
  const side = (pts: Point[]) => {
    const out: string[] = [];
    for (let k = 1; k < pts.length - 1; k++) {
      const a = pts[k]!;
      const b = pts[k + 1]!;
      out.push(`Q ${f1(a.x)} ${f1(a.y)} ${f1((a.x + b.x) / 2)} ${f1((a.y + b.y) / 2)}`);
    }
    const last = pts[pts.length - 1]!;
    out.push(`L ${f1(last.x)} ${f1(last.y)}`);
    return out.join(" ");
  };
  const back = [...right].reverse();
  const rEnd = half[m - 1]!;
  const rStart = half[0]!;
  return [
    `M ${f1(left[0]!.x)} ${f1(left[0]!.y)}`,
    side(left),
    `A ${f1(rEnd)} ${f1(rEnd)} 0 0 1 ${f1(back[0]!.x)} ${f1(back[0]!.y)}`,
    side(back),
    `A ${f1(rStart)} ${f1(rStart)} 0 0 1 ${f1(left[0]!.x)} ${f1(left[0]!.y)}`,
    "Z",
  ].join(" ");
}

/** Whether p lies on the stroke's line, within tol. */
export function strokeHit(stroke: Pick<BoardObject, "x" | "y" | "pts" | "sw">, p: Point, tol: number): boolean {
  const pts = stroke.pts ?? [];
  const reach = (stroke.sw ?? 4) / 2 + tol;
  const n = Math.floor(pts.length / 2);
  const at = (k: number) => ({ x: stroke.x + pts[2 * k]!, y: stroke.y + pts[2 * k + 1]! });
  if (n === 1) return Math.hypot(p.x - at(0).x, p.y - at(0).y) <= reach;
  for (let k = 0; k + 1 < n; k++) if (segmentDistance(p, at(k), at(k + 1)) <= reach) return true;
  return false;
}
