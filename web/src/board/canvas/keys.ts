// The canvas's keyboard commands: which key press means what, and the view a fit gives.
import type { ShapeKind, Viewport } from "../model/types.js";
import { clampZoom } from "../model/types.js";
import type { Box } from "../geometry/boxes.js";
import type { Tool } from "./tool.js";

export type KeyCommand =
  | { do: "undo" | "redo" | "selectAll" | "duplicate" | "group" | "ungroup" | "lock" | "zoomIn" | "zoomOut" | "zoom100" }
  | { do: "fitAll" | "fitPicked" | "lineUpAcross" | "lineUpDown" | "front" | "back" | "remove" | "escape" | "edit" }
  | { do: "nudge"; dx: number; dy: number }
  | { do: "branch"; shift: boolean }
  | { do: "shortcuts" | "cursorChat" }
  | { do: "tool"; tool: Tool; shape?: ShapeKind };

/** Commands that change the board, and so need write access. */
export const WRITES = new Set<KeyCommand["do"]>(["duplicate", "group", "ungroup", "lock", "lineUpAcross", "lineUpDown", "front", "back", "remove", "edit", "nudge", "branch"]);

const TOOL_KEYS: Record<string, [Tool, ShapeKind?]> = {
  v: ["select"], h: ["hand"], p: ["draw"], m: ["highlight"], e: ["erase"], n: ["sticky"], s: ["sticky"],
  r: ["shape", "rect"], o: ["shape", "ellipse"], a: ["arrow"], l: ["arrow"], t: ["text"], f: ["frame"], c: ["comment"],
};

const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

type Keys = Pick<KeyboardEvent, "key" | "code" | "shiftKey" | "ctrlKey" | "metaKey" | "altKey">;

/** What a key press on the canvas asks for, or null when the key means nothing here. */
export function keyCommand(e: Keys): KeyCommand | null {
  const cmd = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (cmd) {
    if (key === "z") return { do: e.shiftKey ? "redo" : "undo" };
    if (key === "y") return { do: "redo" };
    if (key === "a" && !e.shiftKey) return { do: "selectAll" };
    if (key === "d" && !e.shiftKey) return { do: "duplicate" };
    if (key === "g") return { do: e.shiftKey ? "ungroup" : "group" };
    if (key === "l" && e.shiftKey) return { do: "lock" };
    if (key === "=" || key === "+") return { do: "zoomIn" };
    if (key === "-") return { do: "zoomOut" };
    if (key === "0") return { do: "zoom100" };
    if (key === "h" && e.shiftKey) return { do: "lineUpAcross" };
    if (key === "v" && e.shiftKey) return { do: "lineUpDown" };
    if (key === "]" || e.code === "BracketRight") return { do: "front" };
    if (key === "[" || e.code === "BracketLeft") return { do: "back" };
    return null;
  }
  if (e.shiftKey && (e.code === "Digit1" || key === "!")) return { do: "fitAll" };
  if (e.shiftKey && (e.code === "Digit2" || key === "@")) return { do: "fitPicked" };
  if (key === "Delete" || key === "Backspace") return { do: "remove" };
  if (key === "Escape") return { do: "escape" };
  if (key === "Enter" && !e.shiftKey) return { do: "edit" };
  if (key === "Tab" && !e.altKey) return { do: "branch", shift: e.shiftKey };
  if (key === "?") return { do: "shortcuts" };
  if (key === "/" && !e.altKey) return { do: "cursorChat" };
  const arrow = ARROWS[key];
  if (arrow) {
    const step = e.shiftKey ? 10 : 1;
    return { do: "nudge", dx: arrow[0] * step, dy: arrow[1] * step };
  }
  const tool = !e.altKey && !e.shiftKey ? TOOL_KEYS[key] : undefined;
  if (tool) return tool[1] ? { do: "tool", tool: tool[0], shape: tool[1] } : { do: "tool", tool: tool[0] };
  return null;
}

/** The view that shows the box whole in a canvas of the given size, or the home view when there is nothing. */
export function fitView(box: Box | null, width: number, height: number): Viewport {
  if (!box) return { x: 120, y: 80, z: 1 };
  const z = clampZoom(
    Math.min((width - Math.min(160, 0.12 * width)) / Math.max(box.w, 1), (height - Math.min(200, 0.2 * height)) / Math.max(box.h, 1), 2),
  );
  return { x: width / 2 - (box.x + box.w / 2) * z, y: height / 2 - (box.y + box.h / 2) * z, z };
}

/** The view zoomed by a factor about the canvas's middle. */
export function zoomAbout(v: Viewport, factor: number | null, width: number, height: number): Viewport {
  const z = clampZoom(factor === null ? 1 : v.z * factor);
  const mx = width / 2;
  const my = height / 2;
  return { x: mx - ((mx - v.x) * z) / v.z, y: my - ((my - v.y) * z) / v.z, z };
}
