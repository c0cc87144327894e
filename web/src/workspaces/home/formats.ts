// How the workspace home writes time, due dates and the state of the work.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "45m", or "2h 05m" from an hour on. */
export function weekMinutes(minutes: number): string {
  if (minutes >= 60) return Math.floor(minutes / 60) + "h " + pad2(minutes % 60) + "m";
  return minutes + "m";
}

export function relativeTime(at: string, now: number): string {
  const seconds = Math.max(0, (now - Date.parse(at)) / 1000);
  if (Number.isNaN(seconds)) return "";
  if (seconds < 60) return "just now";
  if (seconds < 3600) return Math.floor(seconds / 60) + "m ago";
  if (seconds < 86_400) return Math.floor(seconds / 3600) + "h ago";
  const days = Math.floor(seconds / 86_400);
  return days === 1 ? "yesterday" : days + "d ago";
}

/** The due text of an attention item; late ones say by how much. */
export function dueText(dueAt: string | null, now: number): { text: string; late: boolean } {
  if (!dueAt) return { text: "No date", late: false };
  const due = Date.parse(dueAt);
  const n = Math.ceil((due - now) / 86_400_000);
  if (due < now) return { text: n === 0 ? "Due today, late" : Math.abs(n) + "d late", late: true };
  if (n <= 1) return { text: "Due today", late: false };
  if (n === 2) return { text: "Tomorrow", late: false };
  return { text: new Date(due).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" }), late: false };
}

export function greeting(hour: number, firstName: string): string {
  const words = hour < 5 ? "Burning the midnight oil" : hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
  return words + (firstName ? ", " + firstName : "");
}

export interface TaskFigures {
  open: number;
  done: number;
  overdue: number;
  due_week: number;
}

export function stateLine(t: TaskFigures): string {
  if (t.overdue > 0) return t.overdue + " " + (t.overdue === 1 ? "task is" : "tasks are") + " late and " + t.due_week + " due this week.";
  if (t.due_week > 0) return t.due_week + " " + (t.due_week === 1 ? "task" : "tasks") + " due this week. Nothing is late.";
  if (t.open > 0) return t.open + " open " + (t.open === 1 ? "task" : "tasks") + ", nothing due soon.";
  return "A clean slate. Add a task, or ask an agent to start the list for you.";
}

export function timersLine(running: readonly string[]): string | null {
  if (running.length === 0) return null;
  const names = running.slice(0, 2).join(" and ");
  return names + " " + (running.length === 1 ? "has" : "have") + " a timer running";
}

/** The seven-day chart's bars in its 560 by 196 box. */
export function chartBars(values: readonly number[]): { x: number; height: number; value: number }[] {
  const largest = Math.max(0, ...values);
  const slot = 544 / Math.max(1, values.length);
  return values.map((value, i) => ({
    x: 8 + i * slot + (slot - 38) / 2,
    height: value === 0 ? 3 : Math.max(8, (value / largest) * 150),
    value,
  }));
}
