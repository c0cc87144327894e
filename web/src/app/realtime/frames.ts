// The frames of the workspace realtime channel and the socket's address.
import { apiOrigin } from "../api/origin.js";

/** A frame from the service (or the local "connected"); members vary by type. */
export interface RealtimeFrame {
  type: string;
  [member: string]: unknown;
}

export type OutgoingFrame = { type: "refresh" } | { type: "typing"; conversation_id: string };

export type RealtimeListener = (frame: RealtimeFrame) => void;

/** The API origin on ws/wss, path "/ws". */
export function realtimeAddress(origin: string = apiOrigin): string {
  // "http" -> "ws" turns https into wss as well.
  return new URL(origin).origin.replace(/^http/, "ws") + "/ws";
}

/** The frame in a text message, or null for anything that is not a typed JSON object. */
export function parseFrame(data: unknown): RealtimeFrame | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  return typeof (value as { type?: unknown }).type === "string" ? (value as RealtimeFrame) : null;
}

/** The "ready" frame's map of workspace id -> online user ids; malformed parts are skipped. */
export function onlineMap(value: unknown): Map<string, Set<string>> {
  const online = new Map<string, Set<string>>();
  if (!value || typeof value !== "object" || Array.isArray(value)) return online;
  for (const [project, users] of Object.entries(value)) {
    if (!Array.isArray(users)) continue;
    online.set(project, new Set(users.filter((user): user is string => typeof user === "string")));
  }
  return online;
}
