// When meetings open and how their times read, from one `now` so that every
// rule can be checked with a fixed clock.
import { formatTime, sameDay } from "../../app/format/index.js";

/** A scheduled meeting opens one minute before its start. */
export const OPENS_BEFORE_MS = 60_000;

export interface TimedMeeting {
  scheduled_for: string | null;
  started_at: string | null;
  ended_at?: string | null;
}

/** When a meeting may be joined: null when it may be joined any time (started, or never scheduled). */
export function meetingOpensAt(m: TimedMeeting): number | null {
  if (m.started_at || !m.scheduled_for) return null;
  const at = Date.parse(m.scheduled_for);
  return Number.isFinite(at) ? at - OPENS_BEFORE_MS : null;
}

export function isOpen(m: TimedMeeting, now: number): boolean {
  const opens = meetingOpensAt(m);
  return opens === null || now >= opens;
}

/** Hours and minutes. */
export const formatMeetingTime = (value: string | number | Date) => formatTime(value);

function tomorrowOf(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 12);
}

/** "Today", "Tomorrow" or the weekday. */
export function meetingDayLabel(value: string | number | Date, now: number): string {
  const date = new Date(value);
  const today = new Date(now);
  if (sameDay(date, today)) return "Today";
  if (sameDay(date, tomorrowOf(today))) return "Tomorrow";
  return date.toLocaleDateString(undefined, { weekday: "long" });
}

export const longDate = (value: string | number | Date) =>
  new Date(value).toLocaleDateString(undefined, { day: "numeric", month: "long", year: "numeric" });

/** The local day a time falls on, as a key for grouping. */
export function dayKey(value: string | number | Date): string {
  const d = new Date(value);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

/** "now", "in 5 min" (rounded up), "in 3 h" (whole hours), or nothing a day or more ahead. */
export function startsInLabel(start: number, now: number): string {
  const ms = start - now;
  if (ms <= 0) return "now";
  if (ms < 3_600_000) return `in ${Math.ceil(ms / 60_000)} min`;
  if (ms < 86_400_000) return `in ${Math.floor(ms / 3_600_000)} h`;
  return "";
}

/** "Just started", "Started 5 min ago" or "Started 1 h 5 min ago". */
export function startedAgoLabel(started: number, now: number): string {
  const minutes = Math.max(0, Math.floor((now - started) / 60_000));
  if (minutes < 1) return "Just started";
  if (minutes < 60) return `Started ${minutes} min ago`;
  return `Started ${Math.floor(minutes / 60)} h ${minutes % 60} min ago`;
}

/** Short weekday, day, short month and time: "Mon 9 Jun, 14:30". */
export function shortDateTime(value: string | number | Date): string {
  const date = new Date(value);
  return date.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" }) + ", " + formatTime(date);
}

/** What a disabled join button reads until the meeting opens. */
export function opensLabel(opensAt: number, now: number): string {
  return sameDay(opensAt, now) ? `Opens at ${formatTime(opensAt)}` : `Opens ${shortDateTime(opensAt)}`;
}

export const people = (n: number) => `${n} ${n === 1 ? "person" : "people"}`;
