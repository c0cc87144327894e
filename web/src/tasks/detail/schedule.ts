// A schedule made from a task: a new one on a fixed day, done or not.
import type { Task } from "../types.js";

export type Every = "day" | "week" | "month";

export interface RecurringTask {
  title: string;
  notes: string;
  priority: string;
  assignee_id: string | null;
  every: Every;
  /** 0 = Monday ... 6 = Sunday. */
  weekday: number | null;
  day_of_month: number | null;
  hour_utc: number;
}

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

/** The day the choices are named for: the due date, or today. */
function anchor(task: Pick<Task, "due_at">, now: Date): Date {
  return task.due_at ? new Date(task.due_at) : now;
}

export function scheduleChoices(task: Pick<Task, "due_at">, now = new Date()): { every: Every; label: string; words: string }[] {
  const day = anchor(task, now);
  const weekday = WEEKDAYS[day.getDay()]!;
  const n = Math.min(day.getDate(), 28);
  return [
    { every: "day", label: "Every day", words: "every day" },
    { every: "week", label: "Every " + weekday, words: "every " + weekday },
    { every: "month", label: "On day " + n + " of every month", words: "on day " + n + " of every month" },
  ];
}

export function scheduleFrom(task: Task, every: Every, now = new Date()): RecurringTask {
  const day = anchor(task, now);
  const eight = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 8, 0, 0, 0);
  return {
    title: task.title,
    notes: task.notes,
    priority: task.priority,
    assignee_id: task.assignee_id,
    every,
    weekday: every === "week" ? (day.getDay() + 6) % 7 : null,
    day_of_month: every === "month" ? Math.min(day.getDate(), 28) : null,
    hour_utc: eight.getUTCHours(),
  };
}

export function scheduledToast(title: string, words: string): string {
  return "A new \u201c" + title.slice(0, 40) + "\u201d will be made " + words + ", done or not. Change or stop it in Task settings, Repeating.";
}
