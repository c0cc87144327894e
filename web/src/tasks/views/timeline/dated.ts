// Timeline and calendar rules, free of the screen: which tasks sit on which
// day, and what moving one by whole days stores.
import type { Task } from "../../types.js";
import { addDays, dayOffset, localMidnight, mondayOf, shiftDays, timeOf, type When } from "./days.js";

export const TIMELINE_DAYS = 14;

export function byDue(a: Task, b: Task): number {
  return timeOf(a.due_at)! - timeOf(b.due_at)!;
}

/** The dated tasks by due time, split into those on the range's days and the rest. */
export function timelineRows(tasks: readonly Task[], range: When, days = TIMELINE_DAYS): { shown: { task: Task; day: number }[]; elsewhere: number } {
  const dated = tasks.filter((t) => timeOf(t.due_at) !== null).sort(byDue);
  const shown: { task: Task; day: number }[] = [];
  for (const task of dated) {
    const day = dayOffset(task.due_at!, range);
    if (day >= 0 && day < days) shown.push({ task, day });
  }
  return { shown, elsewhere: dated.length - shown.length };
}

/** The timeline's move by n days: the due moves; the start only when it would lie after the new due. */
export function timelinePatch(task: Task, n: number): Partial<Task> | null {
  if (n === 0 || !task.due_at) return null;
  const due_at = shiftDays(task.due_at, n);
  const start = timeOf(task.start_at);
  return start !== null && start > timeOf(due_at)! ? { due_at, start_at: shiftDays(task.start_at!, n) } : { due_at };
}

/** The calendar's drop on another day: both dates move by the same whole days. */
export function calendarPatch(task: Task, day: When): Partial<Task> | null {
  if (!task.due_at) return null;
  const n = dayOffset(day, task.due_at);
  if (n === 0) return null;
  return task.start_at ? { due_at: shiftDays(task.due_at, n), start_at: shiftDays(task.start_at, n) } : { due_at: shiftDays(task.due_at, n) };
}

/** The 42 days of a month's grid, from the Monday of the week that holds the 1st. */
export function monthGrid(year: number, month: number): Date[] {
  const first = mondayOf(new Date(year, month, 1));
  return Array.from({ length: 42 }, (_, i) => addDays(first, i));
}

/** Dated tasks per local day (midnight time as key): open ones first, then by due time. */
export function tasksByDay(tasks: readonly Task[], isDone: (t: Task) => boolean): Map<number, Task[]> {
  const days = new Map<number, Task[]>();
  for (const t of tasks) {
    if (timeOf(t.due_at) === null) continue;
    const key = localMidnight(t.due_at!).getTime();
    (days.get(key) ?? days.set(key, []).get(key)!).push(t);
  }
  for (const list of days.values()) list.sort((a, b) => Number(isDone(a)) - Number(isDone(b)) || byDue(a, b));
  return days;
}
