// Where a board's socket lives, and the one-reload-per-period rule for projections.
import { apiOrigin } from "../../app/api/index.js";

const LOOPBACK = /^(127(?:\.\d{1,3}){3}|\[::1\]|localhost)$/i;

/**
 * The board socket's address on the API origin. The identity token rides in the
 * first frame, so plain ws: is only for a service on this machine; any other
 * http origin gets no address at all.
 */
export function boardAddress(boardId: string, origin: string = apiOrigin): string | null {
  const url = new URL(origin);
  const path = "/api/v1/boards/" + encodeURIComponent(boardId) + "/ws";
  if (url.protocol === "https:") return "wss://" + url.host + path;
  if (url.protocol === "http:" && LOOPBACK.test(url.hostname)) return "ws://" + url.host + path;
  return null;
}

export const RELOAD_PERIOD_MS = 60_000;
const RELOADS_KEY = "vorpin.boardReloads";

function readReloads(): Record<string, number> {
  try {
    const value: unknown = JSON.parse(globalThis.sessionStorage?.getItem(RELOADS_KEY) ?? "{}");
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, number>) : {};
  } catch {
    return {};
  }
}

/**
 * How long to wait before the page may reload for this board: 0 now, else the rest
 * of the period since the last reload for it. A service that keeps flipping between
 * a projection and the whole board then costs one reload a period, not a loop.
 */
export function reloadWait(boardId: string, now: number): number {
  const last = readReloads()[boardId];
  if (typeof last !== "number" || !Number.isFinite(last) || last > now) return 0;
  return Math.max(0, last + RELOAD_PERIOD_MS - now);
}

export function noteReload(boardId: string, now: number): void {
  const reloads = readReloads();
  for (const [id, at] of Object.entries(reloads)) if (typeof at !== "number" || at + RELOAD_PERIOD_MS < now) delete reloads[id];
  reloads[boardId] = now;
  try {
    globalThis.sessionStorage?.setItem(RELOADS_KEY, JSON.stringify(reloads));
  } catch {
    // Storage may be full or off; the reload still happens.
  }
}
