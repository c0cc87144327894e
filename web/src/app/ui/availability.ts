// The service's availability record and how it reads on an avatar.
import { createContext, useContext } from "react";

export interface Availability {
  status: "available" | "away" | "out_of_office";
  since: string;
  ends_at: string | null;
  in_call_until: string | null;
}

/** null is a person known to be available; undefined is no record. */
export type AvailabilityEntry = Availability | null | undefined;

function time(value: string | null | undefined): number | null {
  if (!value) return null;
  const ms = new Date(value).getTime();
  return Number.isNaN(ms) ? null : ms;
}

function shortWhen(ms: number): string {
  return new Date(ms).toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}

export function inCall(a: AvailabilityEntry, now = Date.now()): boolean {
  const until = time(a?.in_call_until);
  return until !== null && until > now;
}

/** The status as it stands at `now`: a record whose end has passed is available, whatever the service last said. */
export function availabilityStatus(a: AvailabilityEntry, now = Date.now()): Availability["status"] {
  if (!a) return "available";
  const ends = time(a.ends_at);
  return ends !== null && ends <= now ? "available" : a.status;
}

export function availabilityLabel(a: AvailabilityEntry, now = Date.now()): string {
  if (inCall(a, now)) return "In a Call";
  if (!a || availabilityStatus(a, now) === "available") return "";
  const ends = time(a.ends_at);
  let label = a.status === "away" ? "AFK" : "Out of Office";
  const since = time(a.since);
  if (since !== null) label += " since " + shortWhen(since);
  if (ends !== null) label += " until " + shortWhen(ends);
  return label;
}

function awayFor(minutes: number): string {
  if (minutes < 1) return "less than a minute";
  if (minutes < 60) return `${minutes} min`;
  if (minutes < 1440) return `${Math.floor(minutes / 60)} hr ${minutes % 60} min`;
  return `${Math.floor(minutes / 1440)} days`;
}

export function availabilityDetail(a: AvailabilityEntry, now = Date.now()): string {
  if (inCall(a, now)) return "In a Call";
  const label = availabilityLabel(a, now);
  if (label === "") return "";
  const since = time(a?.since);
  if (since === null) return label;
  return `${label} · Away for ${awayFor(Math.floor(Math.max(0, now - since) / 60_000))}`;
}

/** Availability by user id, given by the workspace screens; null when no screen provides one. */
export const AvailabilityContext = createContext<ReadonlyMap<string, Availability | null> | null>(null);

export function useAvailability(userId: string | null | undefined): AvailabilityEntry {
  const map = useContext(AvailabilityContext);
  if (!map || !userId || !map.has(userId)) return undefined;
  return map.get(userId) ?? null;
}
