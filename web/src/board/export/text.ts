// Text as it goes into an exported drawing: cleaned of what XML cannot hold,
// escaped, and wrapped into lines that fit a box.
import { round1, type Box } from "../geometry/boxes.js";

export const EXPORT_FONT = "Figtree, system-ui, sans-serif";

// Control characters other than tab and line breaks, the two non-characters XML
// refuses, and surrogates without their other half: any one of them makes the
// whole document unreadable.
const UNFIT = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export const cleanText = (text: string): string => text.replace(UNFIT, "");

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

/** Cleaned and escaped, for text content and attribute values alike. */
export const xmlText = (text: string): string => cleanText(text).replace(/[&<>"]/g, (c) => ENTITIES[c]!);

/** Width of a text at a font size and weight, in board units. */
export type Measure = (text: string, size: number, weight: number) => number;

/** Measures with a canvas in the export font; one context for every call. */
export function canvasMeasure(): Measure {
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return (text, size) => text.length * size * 0.55;
  return (text, size, weight) => {
    context.font = `${weight} ${size}px ${EXPORT_FONT}`;
    return context.measureText(text).width;
  };
}

/** Words added to a line while it fits the width, or while the line is empty. */
export function wrapLines(text: string, width: number, size: number, weight: number, measure: Measure): string[] {
  const lines: string[] = [];
  for (const paragraph of text.replace(/\r\n?/g, "\n").split("\n")) {
    let line = "";
    for (const word of paragraph.split(/\s+/).filter((w) => w !== "")) {
      const next = line === "" ? word : `${line} ${word}`;
      if (line === "" || measure(next, size, weight) <= width) line = next;
      else {
        lines.push(line);
        line = word;
      }
    }
    lines.push(line);
  }
  return lines;
}

export interface TextStyle {
  size: number;
  padding?: number;
  weight?: number;
  colour: string;
  align?: "left" | "center" | "right";
  middle?: boolean;
}

export interface TextLayout {
  size: number;
  anchor: "start" | "middle" | "end";
  x: number;
  lines: { text: string; y: number }[];
}

/** Wraps, shrinks the size (not under 8) until the lines fit the height, and places each baseline. */
export function layoutText(text: string, box: Box, style: TextStyle, measure: Measure): TextLayout {
  const p = style.padding ?? 14;
  const weight = style.weight ?? 600;
  const clean = cleanText(text);
  let size = style.size;
  let lines = wrapLines(clean, box.w - 2 * p, size, weight, measure);
  while (size > 8 && lines.length * size * 1.25 > box.h - 2 * p) {
    size -= 1;
    lines = wrapLines(clean, box.w - 2 * p, size, weight, measure);
  }
  const lineHeight = size * 1.25;
  const first = style.middle ?? true ? box.y + box.h / 2 - (lines.length * lineHeight) / 2 + size * 0.95 : box.y + p + size;
  const align = style.align ?? "center";
  const anchor = align === "left" ? "start" : align === "right" ? "end" : "middle";
  const x = align === "left" ? box.x + p : align === "right" ? box.x + box.w - p : box.x + box.w / 2;
  return { size, anchor, x, lines: lines.map((t, i) => ({ text: t, y: round1(first + i * lineHeight) })) };
}

/** One text element with a tspan per line. */
export function textBlock(text: string, box: Box, style: TextStyle, measure: Measure): string {
  const t = layoutText(text, box, style, measure);
  const spans = t.lines.map((l) => `<tspan x="${round1(t.x)}" y="${l.y}">${xmlText(l.text)}</tspan>`).join("");
  return (
    `<text font-family="${EXPORT_FONT}" font-size="${t.size}" font-weight="${style.weight ?? 600}" fill="${style.colour}" ` +
    `text-anchor="${t.anchor}">${spans}</text>`
  );
}
