// Recent request and upload outcomes, kept in memory so a feedback report can
// say what failed on the screen it was opened from.
import { clock } from "./clock.js";
import type { ScreenRecord } from "./screen.js";

export const CLIENT_EVENT_LIMIT = 60;
export const CLIENT_EVENT_WINDOW_MS = 900_000;

export type ClientEventFields = Record<string, string | number | boolean | null | undefined>;

export interface ClientEvent extends ClientEventFields {
  /** ISO 8601 time of recording. */
  at: string;
}

export interface ClientEventEntry {
  uid: string;
  screen: ScreenRecord;
  /** Recording time in ms, for the window. */
  added: number;
  event: ClientEvent;
}

let entries: ClientEventEntry[] = [];

/**
 * Records one event for the signed-in user `uid`. Another user's events are
 * forgotten as soon as this one records, so a report never carries them.
 */
export function recordClientEvent(uid: string | null | undefined, screen: ScreenRecord, fields: ClientEventFields): void {
  if (!uid) return;
  const now = clock().now();
  const kept = entries.filter((entry) => entry.uid === uid && now - entry.added < CLIENT_EVENT_WINDOW_MS);
  const event: ClientEvent = { at: new Date(now).toISOString() };
  for (const [key, value] of Object.entries(fields)) {
    if (value !== undefined && key !== "at") event[key] = value;
  }
  kept.splice(0, Math.max(0, kept.length - (CLIENT_EVENT_LIMIT - 1)));
  kept.push({ uid, screen: { ...screen }, added: now, event });
  entries = kept;
}

/** The log's entries under 15 minutes old, oldest first; the feedback diagnostics pick from it. */
export function clientEvents(): readonly ClientEventEntry[] {
  const now = clock().now();
  return entries.filter((entry) => now - entry.added < CLIENT_EVENT_WINDOW_MS);
}

/** Empties the log, as a page reload does. */
export function clearClientEvents(): void {
  entries = [];
}
