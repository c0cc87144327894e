// The board's colour keys as design tokens, and each person's colour.
import type { BoardObject } from "../model/types.js";

const NOTE_FILL: Record<string, string> = {
  marmalade: "var(--color-marmalade)",
  lemon: "var(--color-marmalade-soft)",
  vor: "var(--color-vor-tint)",
  mint: "var(--color-ok-tint)",
  blueberry: "var(--color-agent-tint)",
  grey: "var(--color-fill-subtle)",
  plain: "var(--color-surface)",
};

const INK: Record<string, [line: string, tint: string]> = {
  ink: ["var(--color-ink)", "var(--color-fill-subtle)"],
  vor: ["var(--color-vor)", "var(--color-vor-tint)"],
  amber: ["var(--color-marmalade-text)", "var(--color-marmalade-tint)"],
  yellow: ["var(--color-marmalade)", "var(--color-marmalade-soft)"],
  ok: ["var(--color-ok)", "var(--color-ok-tint)"],
  agent: ["var(--color-agent)", "var(--color-agent-tint)"],
  grey: ["var(--color-text-quiet)", "var(--color-fill-subtle)"],
};

export const noteFill = (c: string | undefined) => NOTE_FILL[c ?? ""] ?? NOTE_FILL.marmalade!;
export const inkLine = (c: string | undefined) => (INK[c ?? ""] ?? INK.ink!)[0];
export const inkTint = (c: string | undefined) => (INK[c ?? ""] ?? INK.ink!)[1];

/** A section's fill and border: its colour half see-through, or the subtle fill without one. */
export function sectionColour(o: Pick<BoardObject, "c">): string {
  return o.c === undefined ? "var(--color-fill-subtle)" : `color-mix(in srgb, ${noteFill(o.c)} 55%, transparent)`;
}

const PEOPLE = ["var(--color-vor)", "var(--color-marmalade-text)", "var(--color-ok-strong)", "var(--color-ink)"];

/** h = h·31 + code unit over the id, kept as an unsigned 32-bit number. */
export function colourIndex(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return h % PEOPLE.length;
}

export function personColour(id: string, agent = false): string {
  return agent ? "var(--color-agent)" : PEOPLE[colourIndex(id)]!;
}
