// The outlines of the ten shape kinds, drawn inside a w x h box inset by i.
import type { ShapeKind } from "../model/types.js";
import { round1 } from "./boxes.js";

export const SHAPE_LABELS: Record<ShapeKind, string> = {
  rect: "Box",
  ellipse: "Circle",
  diamond: "Diamond",
  triangle: "Triangle",
  pill: "Pill",
  parallelogram: "Slant",
  hexagon: "Hexagon",
  cylinder: "Database",
  star: "Star",
  cloud: "Cloud",
};

export function shapePath(kind: string | undefined, w: number, h: number, i: number): string {
  const L = i;
  const T = i;
  const R = w - i;
  const B = h - i;
  const cx = w / 2;
  const cy = h / 2;
  const W = R - L;
  const H = B - T;
  switch (kind) {
    case "ellipse":
      return `M ${cx} ${T} A ${W / 2} ${H / 2} 0 1 1 ${cx - 0.01} ${T} Z`;
    case "diamond":
      return `M ${cx} ${T} L ${R} ${cy} L ${cx} ${B} L ${L} ${cy} Z`;
    case "triangle":
      return `M ${cx} ${T} L ${R} ${B} L ${L} ${B} Z`;
    case "pill": {
      const q = Math.min(W, H) / 2;
      return `M ${L + q} ${T} H ${R - q} A ${q} ${q} 0 0 1 ${R - q} ${B} H ${L + q} A ${q} ${q} 0 0 1 ${L + q} ${T} Z`;
    }
    case "parallelogram": {
      const q = Math.min(0.2 * W, 0.6 * H);
      return `M ${L + q} ${T} H ${R} L ${R - q} ${B} H ${L} Z`;
    }
    case "hexagon": {
      const q = Math.min(0.25 * W, 0.5 * H);
      return `M ${L + q} ${T} H ${R - q} L ${R} ${cy} L ${R - q} ${B} H ${L + q} L ${L} ${cy} Z`;
    }
    case "cylinder": {
      const q = Math.min(0.15 * H, 24);
      return (
        `M ${L} ${T + q} A ${W / 2} ${q} 0 0 1 ${R} ${T + q} V ${B - q} A ${W / 2} ${q} 0 0 1 ${L} ${B - q} Z ` +
        `M ${L} ${T + q} A ${W / 2} ${q} 0 0 0 ${R} ${T + q}`
      );
    }
    case "star": {
      const parts: string[] = [];
      for (let k = 0; k < 10; k++) {
        const a = -Math.PI / 2 + (k * Math.PI) / 5;
        const f = k % 2 === 0 ? 1 : 0.42;
        const x = round1(cx + Math.cos(a) * f * (W / 2));
        const y = round1(cy + Math.sin(a) * f * (H / 2) + 0.05 * H);
        parts.push(`${k === 0 ? "M" : "L"} ${x} ${y}`);
      }
      return parts.join(" ") + " Z";
    }
    case "cloud": {
      const p = (fx: number, fy: number) => `${round1(L + fx * W)} ${round1(T + fy * H)}`;
      return (
        `M ${p(0.25, 0.85)} C ${p(0.02, 0.85)} ${p(0, 0.5)} ${p(0.2, 0.45)} ` +
        `C ${p(0.15, 0.15)} ${p(0.45, 0.05)} ${p(0.55, 0.25)} ` +
        `C ${p(0.65, 0.02)} ${p(0.95, 0.1)} ${p(0.85, 0.42)} ` +
        `C ${p(1.02, 0.5)} ${p(1, 0.88)} ${p(0.75, 0.85)} Z`
      );
    }
    default: {
      const q = Math.min(10, W / 4, H / 4);
      return (
        `M ${L + q} ${T} H ${R - q} Q ${R} ${T} ${R} ${T + q} V ${B - q} Q ${R} ${B} ${R - q} ${B} ` +
        `H ${L + q} Q ${L} ${B} ${L} ${B - q} V ${T + q} Q ${L} ${T} ${L + q} ${T} Z`
      );
    }
  }
}
