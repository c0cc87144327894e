// The one write rule, stacking order and removal, on the document's maps.
import * as Y from "yjs";
import type { BoardObject, ObjectPatch } from "./types.js";
import { soundFields } from "./objectFields.js";

export type ObjectsMap = Y.Map<Y.Map<unknown>>;

/** Sets the patch's keys (undefined deletes one), then who wrote and when. */
export function writeObject(objects: ObjectsMap, id: string, patch: ObjectPatch, writer: string, now: number): void {
  let entry = objects.get(id);
  if (!(entry instanceof Y.Map)) {
    entry = new Y.Map<unknown>();
    objects.set(id, entry);
  }
  for (const [key, value] of Object.entries(patch)) {
    if (key === "id") continue;
    if (value === undefined) entry.delete(key);
    else entry.set(key, value);
  }
  entry.set("u", now);
  entry.set("by", writer);
}

/** An object as the screen reads it; null for an entry that is no object record. */
export function readObject(id: string, entry: unknown): BoardObject | null {
  if (!(entry instanceof Y.Map)) return null;
  const o = soundFields(entry.toJSON() as Record<string, unknown>);
  if (o.t === undefined) return null;
  o.id = id;
  return Object.freeze(o) as unknown as BoardObject;
}

/** The largest z, floored at 0, plus 1. */
export function topZ(objects: Iterable<{ z?: number }>): number {
  let top = 0;
  for (const o of objects) if (typeof o.z === "number" && o.z > top) top = o.z;
  return top + 1;
}

/** The smallest z, capped at 0, minus 1. */
export function bottomZ(objects: Iterable<{ z?: number }>): number {
  let bottom = 0;
  for (const o of objects) if (typeof o.z === "number" && o.z < bottom) bottom = o.z;
  return bottom - 1;
}

/** The order objects are drawn in: sections first, then highlighter strokes, then by z. */
export function drawKey(o: Pick<BoardObject, "t" | "z" | "hl">): number {
  if (o.t === "frame") return o.z - 1_000_000;
  if (o.t === "stroke" && o.hl) return o.z - 500_000;
  return o.z;
}

/**
 * Deletes the unlocked objects among ids; connectors that stay lose their tie to a
 * deleted object, so their end stays where it was drawn. Returns the ids deleted.
 */
export function removeObjects(
  objects: ObjectsMap,
  ids: Iterable<string>,
  write: (id: string, patch: ObjectPatch) => void,
): string[] {
  const gone = new Set<string>();
  for (const id of ids) {
    const entry = objects.get(id);
    if (entry instanceof Y.Map && entry.get("lock") !== true) gone.add(id);
  }
  for (const id of gone) objects.delete(id);
  if (gone.size === 0) return [];
  objects.forEach((entry, id) => {
    if (!(entry instanceof Y.Map) || entry.get("t") !== "arrow") return;
    const patch: ObjectPatch = {};
    const from = entry.get("from");
    const to = entry.get("to");
    if (typeof from === "string" && gone.has(from)) patch.from = undefined;
    if (typeof to === "string" && gone.has(to)) patch.to = undefined;
    if ("from" in patch || "to" in patch) write(id, patch);
  });
  return [...gone];
}
