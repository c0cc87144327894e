// A switch this tab started itself, so that its own account change is not
// mistaken for another tab's.
import { keys, readItem, removeItem, writeItem } from "./storage.js";

const VALID_MS = 600_000;

export function markExpectedSwitch(now = Date.now()): void {
  writeItem("session", keys.expectSwitch, String(now));
}

/** Whether a switch was expected; the mark is used up either way. */
export function consumeExpectedSwitch(now = Date.now()): boolean {
  const text = readItem("session", keys.expectSwitch);
  removeItem("session", keys.expectSwitch);
  const at = text === null ? NaN : Number(text);
  return Number.isFinite(at) && now - at >= 0 && now - at < VALID_MS;
}
