// The shared countdown: what it shows at a moment and what each button writes.
import type { BoardTimer } from "../model/types.js";

export const TIMER_MINUTES = [1, 3, 5, 10, 15, 25] as const;
export const TIMER_REFRESH_MS = 250;
/** A late joiner hears no alarm for a timer that ran out longer ago than this before the view appeared. */
export const ALARM_GRACE_MS = 2000;

export const startTimer = (minutes: number, now: number, by: string): BoardTimer => ({ end: now + minutes * 60_000, dur: minutes * 60_000, by });

export const isPaused = (t: BoardTimer) => typeof t.left === "number";

export const remainingMs = (t: BoardTimer, now: number) => (isPaused(t) ? t.left! : t.end - now);

export const hasRunOut = (t: BoardTimer, now: number) => !isPaused(t) && remainingMs(t, now) <= 0;

/** "Time's up", or minutes, ":" and two-digit seconds, seconds rounded up and minutes not capped. */
export function timerText(t: BoardTimer, now: number): string {
  if (hasRunOut(t, now)) return "Time's up";
  const seconds = Math.max(0, Math.ceil(remainingMs(t, now) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function pauseTimer(t: BoardTimer, now: number): BoardTimer {
  return { ...t, left: Math.max(0, t.end - now) };
}

export function carryOn(t: BoardTimer, now: number): BoardTimer {
  const { left, ...rest } = t;
  return { ...rest, end: now + (left ?? 0) };
}

export function addMinute(t: BoardTimer): BoardTimer {
  return isPaused(t) ? { ...t, left: t.left! + 60_000 } : { ...t, end: t.end + 60_000 };
}

/** Whether the alarm belongs to this view: the end lies at most the grace before the view appeared. */
export const alarmDue = (t: BoardTimer, shownAt: number) => t.end >= shownAt - ALARM_GRACE_MS;

/** A timer value from the document that can be shown; anything else is treated as no timer. */
export function readTimer(value: unknown): BoardTimer | null {
  if (!value || typeof value !== "object") return null;
  const t = value as Partial<BoardTimer>;
  if (typeof t.end !== "number" || !Number.isFinite(t.end)) return null;
  if (t.left !== undefined && (typeof t.left !== "number" || !Number.isFinite(t.left))) return null;
  return t as BoardTimer;
}
