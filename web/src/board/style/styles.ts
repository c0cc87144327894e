// What the style bar offers for a set of picked objects, and the patches each choice writes.
import type { BoardObject, ConnectorRoute, ObjectPatch, ShapeKind } from "../model/types.js";
import { INK_COLOURS, NOTE_COLOURS } from "../model/types.js";
import type { Box } from "../geometry/boxes.js";

export type Patches = [string, ObjectPatch][];
export type Fill = NonNullable<BoardObject["fill"]>;
export type Align = NonNullable<BoardObject["al"]>;

export const LINE_WIDTHS: [string, number][] = [["S", 2], ["M", 3.5], ["L", 6]];
export const TEXT_SIZES: [string, number][] = [["S", 14], ["M", 18], ["L", 26], ["XL", 40]];
export const FILLS: [Fill, string][] = [["none", "None"], ["white", "White"], ["tint", "Light"], ["solid", "Solid"]];
export const ALIGNS: [Align, string][] = [["left", "Left"], ["center", "Middle"], ["right", "Right"]];
export const ROUTES: [ConnectorRoute, string][] = [["straight", "Straight"], ["curve", "Curved"], ["elbow", "Elbow"]];
export const DASHES: ["solid" | "dashed" | "dotted", string][] = [["solid", "Solid"], ["dashed", "Dashed"], ["dotted", "Dotted"]];

export type StyleChange =
  | { colour: string }
  | { shape: ShapeKind }
  | { fill: Fill }
  | { width: number }
  | { dash: "solid" | "dashed" | "dotted" }
  | { size: number }
  | { align: Align }
  | { route: ConnectorRoute }
  | { toggle: "hs" | "he" };

const isNoteLike = (o: BoardObject) => o.t === "sticky" || o.t === "frame";
const hasLine = (o: BoardObject) => o.t === "shape" || o.t === "arrow" || o.t === "stroke";
const hasText = (o: BoardObject) => o.t === "sticky" || o.t === "shape" || o.t === "text" || o.t === "arrow";

export interface StyleGroups {
  colours: { keys: readonly string[]; note: boolean; current: string };
  shape: ShapeKind | null;
  fill: Fill | null;
  line: { width: number | null; dash: "solid" | "dashed" | "dotted" | null } | null;
  text: { size: number | undefined; align: Align } | null;
  connector: { route: ConnectorRoute; arrowStart: boolean; arrowEnd: boolean } | null;
  lineUp: boolean;
}

/** The groups shown for these picked objects (the first decides what is current); null when all are locked. */
export function styleGroups(picked: readonly BoardObject[]): StyleGroups | null {
  const first = picked[0];
  if (!first || picked.every((o) => o.lock)) return null;
  const note = picked.every(isNoteLike);
  const shapes = picked.filter((o) => o.t === "shape");
  const sw = first.sw ?? 2.5;
  const width = LINE_WIDTHS.find(([, v]) => Math.abs(v - sw) <= 0.6)?.[1] ?? null;
  const dashed = picked.some((o) => o.t === "shape" || o.t === "arrow");
  const defaultAlign: Align = first.t === "text" ? "left" : "center";
  return {
    colours: { keys: note ? NOTE_COLOURS : INK_COLOURS, note, current: first.c ?? (note ? "marmalade" : "ink") },
    shape: shapes.length === picked.length ? (first.k ?? "rect") : null,
    fill: shapes.length > 0 ? (shapes[0]!.fill ?? "white") : null,
    line: picked.some(hasLine) ? { width, dash: dashed ? (first.dash ?? "solid") : null } : null,
    text: picked.some(hasText) ? { size: first.fs, align: first.al ?? defaultAlign } : null,
    connector: picked.every((o) => o.t === "arrow") ? { route: first.route ?? "straight", arrowStart: first.hs === "arrow", arrowEnd: first.he !== "none" } : null,
    lineUp: picked.length > 1,
  };
}

/** One change over the unlocked picked objects, as patches for one updateMany. */
export function stylePatches(picked: readonly BoardObject[], change: StyleChange): Patches {
  const first = picked[0];
  const open = picked.filter((o) => !o.lock);
  const each = (keep: (o: BoardObject) => boolean, patch: (o: BoardObject) => ObjectPatch | null): Patches =>
    open.filter(keep).flatMap((o): Patches => {
      const p = patch(o);
      return p ? [[o.id, p]] : [];
    });
  if ("colour" in change) return each(() => true, () => ({ c: change.colour }));
  if ("shape" in change) return each((o) => o.t === "shape", () => ({ k: change.shape }));
  if ("fill" in change) return each((o) => o.t === "shape", () => ({ fill: change.fill }));
  if ("width" in change) {
    return each(hasLine, (o) => {
      if (o.t !== "stroke") return { sw: change.width };
      // Highlighter strokes keep their broad line; pen strokes draw twice as wide.
      return o.hl ? null : { sw: change.width * 2 };
    });
  }
  if ("dash" in change) return each((o) => o.t === "shape" || o.t === "arrow", () => ({ dash: change.dash === "solid" ? undefined : change.dash }));
  if ("size" in change) return each((o) => o.t !== "frame" && o.t !== "stroke", () => ({ fs: change.size }));
  if ("align" in change) return each((o) => o.t === "sticky" || o.t === "shape" || o.t === "text", () => ({ al: change.align }));
  if ("route" in change) return each((o) => o.t === "arrow", () => ({ route: change.route }));
  // The end buttons toggle from what the first connector shows.
  if (change.toggle === "hs") {
    const on = first?.hs === "arrow";
    return each((o) => o.t === "arrow", () => ({ hs: on ? undefined : "arrow" }));
  }
  const shown = first?.he !== "none";
  return each((o) => o.t === "arrow", () => ({ he: shown ? "none" : undefined }));
}

/** Centred 76 above the picked box (18 below it near the top), kept inside the canvas, never left of 8. */
export function placeBar(box: Box, width: number, areaWidth: number): { left: number; top: number } {
  const above = box.y - 76;
  const left = Math.min(box.x + box.w / 2 - width / 2, areaWidth - width - 8);
  return { left: Math.max(8, left), top: above < 8 ? box.y + box.h + 18 : above };
}
