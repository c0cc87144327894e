// Time entries and the arithmetic the time page shows them with.

export interface TimeEntry {
  id: string;
  task_id: string | null;
  task_title: string | null;
  note: string;
  started_at: string;
  stopped_at: string | null;
  reviewed: boolean;
  source: string;
  actor_id: string;
  actor_name: string;
  project_id: string;
  project_short_id: string;
  project_name: string;
}

export interface TimerState {
  running: TimeEntry | null;
  last_active_at: string | null;
}

/** More than four hours asks whether the entry ran too long. */
export const LONG_RUN_MS = 14_400_000;
/** "Last active" is offered when it lies more than ten minutes before the entry's end. */
export const ACTIVE_GAP_MS = 600_000;
export const STEP_MINUTES = 5;

export function elapsed(entry: Pick<TimeEntry, "started_at" | "stopped_at">, now: number): number {
  const end = entry.stopped_at ? Date.parse(entry.stopped_at) : now;
  return Math.max(0, end - Date.parse(entry.started_at));
}

export function entryTitle(entry: Pick<TimeEntry, "task_title" | "note">): string {
  return entry.task_title || entry.note || "No task";
}

/** Local midnight of the Monday of the week `now` lies in. */
export function weekStart(now: number): number {
  const d = new Date(now);
  const back = (d.getDay() + 6) % 7;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - back).getTime();
}

export function dayStart(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Minutes since local midnight of a time. */
export function minutesOfDay(t: number): number {
  const d = new Date(t);
  return d.getHours() * 60 + d.getMinutes();
}

/** A clock time on a given day; times at or before `after` mean the next day. */
export function atMinutes(day: number, minutes: number, after?: number): number {
  const d = new Date(day);
  let t = new Date(d.getFullYear(), d.getMonth(), d.getDate(), Math.floor(minutes / 60), minutes % 60).getTime();
  if (after !== undefined && t <= after) {
    const next = new Date(t);
    next.setDate(next.getDate() + 1);
    t = next.getTime();
  }
  return t;
}

/** Moves a clock time by steps of five minutes, wrapping around midnight. */
export function stepMinutes(minutes: number, by: number): number {
  return (((minutes + by * STEP_MINUTES) % 1440) + 1440) % 1440;
}
