// The workload grid's arithmetic: its rows of people, its columns of days,
// which cell an open task sits in, when a cell holds too much, and what a drop
// on another cell changes.
import { formatMinutes } from "../detail/duration.js";
import type { Task, TaskPerson } from "../types.js";

export const WORKLOAD_DAYS = 14;
/** A day holds too much above this many estimated minutes... */
export const DAY_MINUTES = 480;
/** ...or above this many tasks. */
export const TASK_LIMIT = 4;
export const NOBODY = "nobody";
export const UNLISTED = "unlisted-assignees";

export type RowKind = "me" | "person" | "agent" | "unlisted" | "nobody";

export interface WorkloadRow {
  /** A user id, NOBODY or UNLISTED. */
  who: string;
  name: string;
  kind: RowKind;
}

/** "late", "none" or a day key. */
export type Column = string;

export function dayKey(d: Date): string {
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

export const cellKey = (who: string, when: Column) => who + "|" + when;

/** The 14 local midnights from today. */
export function workloadDays(now: number): Date[] {
  const today = new Date(now);
  return Array.from({ length: WORKLOAD_DAYS }, (_, i) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + i));
}

const firstName = (name: string) => name.trim().split(/\s+/)[0] || name;

/** Me first, then people, then agents; then the other-assignees and nobody rows when open tasks need them. */
export function workloadRows(people: readonly TaskPerson[], meId: string, open: readonly Task[]): WorkloadRow[] {
  const listed = new Set(people.map((p) => p.user_id));
  const me = people.filter((p) => p.user_id === meId);
  const humans = people.filter((p) => p.user_id !== meId && p.kind !== "agent");
  const agents = people.filter((p) => p.user_id !== meId && p.kind === "agent");
  const rows: WorkloadRow[] = [
    ...me.map((p) => ({ who: p.user_id, name: "Me", kind: "me" as const })),
    ...humans.map((p) => ({ who: p.user_id, name: firstName(p.name), kind: "person" as const })),
    ...agents.map((p) => ({ who: p.user_id, name: firstName(p.name), kind: "agent" as const })),
  ];
  if (open.some((t) => t.assignee_id && !listed.has(t.assignee_id))) rows.push({ who: UNLISTED, name: "Other assignees", kind: "unlisted" });
  if (open.some((t) => !t.assignee_id)) rows.push({ who: NOBODY, name: "Nobody yet", kind: "nobody" });
  return rows;
}

/** The cell of an open task, or null when it is due past the last column. */
export function cellOf(task: Task, listed: ReadonlySet<string>, days: readonly Date[]): string | null {
  const who = !task.assignee_id ? NOBODY : listed.has(task.assignee_id) ? task.assignee_id : UNLISTED;
  if (!task.due_at) return cellKey(who, "none");
  const due = new Date(task.due_at);
  if (Number.isNaN(due.getTime())) return cellKey(who, "none");
  if (due.getTime() < days[0]!.getTime()) return cellKey(who, "late");
  const key = dayKey(due);
  return days.some((d) => dayKey(d) === key) ? cellKey(who, key) : null;
}

export function workloadCells(open: readonly Task[], people: readonly TaskPerson[], days: readonly Date[]): Map<string, Task[]> {
  const listed = new Set(people.map((p) => p.user_id));
  const cells = new Map<string, Task[]>();
  for (const t of open) {
    const key = cellOf(t, listed, days);
    if (key === null) continue;
    const list = cells.get(key);
    if (list) list.push(t);
    else cells.set(key, [t]);
  }
  return cells;
}

export const estimateOf = (tasks: readonly Task[]) => tasks.reduce((sum, t) => sum + (t.estimate_minutes ?? 0), 0);

export function isOverloaded(tasks: readonly Task[]): boolean {
  return estimateOf(tasks) > DAY_MINUTES || tasks.length > TASK_LIMIT;
}

/** A cell's name in pieces: `shown` are the count and the estimate the cell draws, `said` the words a screen reader hears around them. */
export function cellParts(row: WorkloadRow, tasks: readonly Task[]): { text: string; shown: boolean }[] {
  const minutes = estimateOf(tasks);
  const parts = [{ text: row.name + ": ", shown: false }, { text: String(tasks.length), shown: true }, { text: tasks.length === 1 ? " task" : " tasks", shown: false }];
  if (minutes > 0) parts.push({ text: ", ", shown: false }, { text: formatMinutes(minutes), shown: true }, { text: " estimated", shown: false });
  if (row.kind !== "unlisted" && isOverloaded(tasks)) parts.push({ text: ", too much", shown: false });
  return parts;
}

export function cellLabel(row: WorkloadRow, tasks: readonly Task[]): string {
  return cellParts(row, tasks).map((p) => p.text).join("");
}

export const canDropOn = (row: WorkloadRow, when: Column) => when !== "late" && row.kind !== "unlisted";

export interface WorkloadMove {
  patch: Partial<Pick<Task, "assignee_id" | "due_at">>;
  /** The toast's ending after the reference, e.g. " moved to Ana, due Tue 17 Dec." */
  said: string;
}

const shortDay = (d: Date) => d.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });

/** What dropping `task` on the cell (row, column) changes; null when nothing would. */
export function planWorkloadMove(task: Task, row: WorkloadRow, when: Column, days: readonly Date[]): WorkloadMove | null {
  if (!canDropOn(row, when)) return null;
  const patch: WorkloadMove["patch"] = {};
  let said = " moved";
  const assignee = row.kind === "nobody" ? null : row.who;
  if (assignee !== task.assignee_id) {
    patch.assignee_id = assignee;
    said += " to " + (row.kind === "me" ? "you" : row.kind === "nobody" ? "nobody" : row.name);
  }
  if (when === "none") {
    if (task.due_at) {
      patch.due_at = null;
      said += ", with no date";
    }
  } else {
    const day = days.find((d) => dayKey(d) === when);
    if (!day) return null;
    const old = task.due_at ? new Date(task.due_at) : null;
    const valid = old && !Number.isNaN(old.getTime()) ? old : null;
    if (!valid || dayKey(valid) !== when) {
      const at = valid
        ? new Date(day.getFullYear(), day.getMonth(), day.getDate(), valid.getHours(), valid.getMinutes(), valid.getSeconds(), valid.getMilliseconds())
        : new Date(day.getFullYear(), day.getMonth(), day.getDate(), 17);
      patch.due_at = at.toISOString();
      said += ", due " + shortDay(at);
    }
  }
  if (!("assignee_id" in patch) && !("due_at" in patch)) return null;
  return { patch, said: said + "." };
}

export const MOVE_FAILED = "That task couldn't be moved. Try again.";

export const WORKLOAD_INTRO =
  "Open tasks by due day for the next two weeks. A red day is too full: over a day's estimated work, or more than " +
  TASK_LIMIT +
  " tasks. Drag work to someone else or another day to even it out.";
