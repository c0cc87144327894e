// The keys a board object may hold, by the kind of value each one takes.
import type { BoardObject } from "./types.js";

export const NUMBER_KEYS = ["x", "y", "w", "h", "z", "r", "fs", "sw", "u"] as const;
export const STRING_KEYS = ["t", "c", "text", "al", "k", "fill", "dash", "route", "from", "to", "hs", "he", "g", "mm", "pid", "ref", "kind", "name", "by"] as const;
export const LIST_KEYS = ["pts", "pr"] as const;
export const FLAG_KEYS = ["hl", "lock"] as const;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * An object as another client wrote it, with every known key of the wrong kind left out
 * (the box's own numbers become 0), so one bad value cannot stop the board from drawing.
 */
export function soundFields(o: Record<string, unknown>): Record<string, unknown> {
  for (const k of NUMBER_KEYS) if (k in o && !finite(o[k])) delete o[k];
  for (const k of ["x", "y", "w", "h", "z"] as const) if (o[k] === undefined) o[k] = 0;
  for (const k of STRING_KEYS) if (k in o && typeof o[k] !== "string") delete o[k];
  for (const k of LIST_KEYS) if (k in o && !(Array.isArray(o[k]) && (o[k] as unknown[]).every(finite))) delete o[k];
  for (const k of FLAG_KEYS) if (k in o && o[k] !== true) delete o[k];
  return o;
}

/** An entry of a saved version, read as live objects are; null when it names no object of a known shape. */
export function savedObject(raw: unknown): BoardObject | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const o = soundFields({ ...(raw as Record<string, unknown>) });
  if (typeof o.id !== "string" || o.t === undefined) return null;
  return Object.freeze(o) as unknown as BoardObject;
}
