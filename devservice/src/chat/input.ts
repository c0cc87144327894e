import { badRequest } from "../errors.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const isUuid = (value: unknown): value is string => typeof value === "string" && UUID.test(value);

/** A whole number from a query parameter; null when absent. */
export function queryNumber(query: URLSearchParams, name: string, min: number, max: number): number | null {
  const raw = query.get(name);
  if (raw === null || raw === "") return null;
  const value = /^-?\d+$/.test(raw) ? Number(raw) : NaN;
  if (!Number.isSafeInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}.`);
  }
  return value;
}

/** A sequence position in a body: a whole number, 0 or more. */
export function seqField(input: Record<string, unknown>, name = "seq"): number {
  const value = input[name];
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) throw badRequest(`${name} is a whole number, 0 or more.`);
  return value;
}

/** The comma-separated ids of a query, at most `max` of them. */
export function queryIds(query: URLSearchParams, max: number): string[] {
  const raw = query.get("ids");
  if (raw === null || raw.trim() === "") throw badRequest("ids lists message ids, separated by commas.");
  const ids = [...new Set(raw.split(",").map((s) => s.trim()).filter(Boolean))];
  if (ids.length > max) throw badRequest(`Ask for at most ${max} ids at a time.`);
  return ids;
}
