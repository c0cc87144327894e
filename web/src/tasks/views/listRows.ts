// The dated list as rows: due groups of open tasks, then the collapsed done section.
import { formatShortDay } from "../../app/format/index.js";
import { byPosition, dueGroup, sortTasks, type DueGroup, type TaskOrder } from "../filters.js";
import type { Task } from "../types.js";

export const COLUMNS = ["stage", "assignee", "due", "priority", "labels", "timer"] as const;
export type ListColumn = (typeof COLUMNS)[number];
export const COLUMN_LABELS: Record<ListColumn, string> = {
  stage: "Stage", assignee: "Assignee", due: "Due date", priority: "Priority", labels: "Labels", timer: "Time tracking",
};
export const DEFAULT_COLUMNS: ListColumn[] = ["stage", "assignee", "due", "labels", "timer"];

/** The detail columns of the address's `columns`: "none" for none, unknown keys ignored, an empty set the default. */
export function readColumns(value: string | null): ListColumn[] {
  if (value === null || value === "") return DEFAULT_COLUMNS;
  if (value === "none") return [];
  const keys = new Set(value.split("."));
  const chosen = COLUMNS.filter((c) => keys.has(c));
  return chosen.length > 0 ? chosen : DEFAULT_COLUMNS;
}

/** `columns` after toggling one: in the fixed order, "none" when none is left. */
export function toggleColumn(current: ListColumn[], column: ListColumn): string {
  const next = current.includes(column) ? current.filter((c) => c !== column) : [...current, column];
  const ordered = COLUMNS.filter((c) => next.includes(c));
  return ordered.length === 0 ? "none" : ordered.join(".");
}

export const GROUPS: DueGroup[] = ["overdue", "today", "week", "later", "none"];
export const GROUP_HEADINGS: Record<DueGroup, string> = {
  overdue: "Overdue", today: "Today", week: "This Week", later: "Later", none: "No date",
};

export type ListRow =
  | { kind: "group"; group: DueGroup; count: number }
  | { kind: "empty-today" }
  | { kind: "task"; task: Task; done: boolean }
  | { kind: "done"; count: number; open: boolean };

// ISO times compare as text; a plain comparison is far cheaper than a locale-aware one.
const text = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const byDueThenPosition = (a: Task, b: Task) => text(a.due_at ?? "", b.due_at ?? "") || byPosition(a, b);
const byCompletion = (a: Task, b: Task) => text(b.completed_at ?? "", a.completed_at ?? "");

export function listRows(tasks: readonly Task[], done: ReadonlySet<string>, order: TaskOrder, now: number, showDone: boolean): ListRow[] {
  const open = tasks.filter((t) => !done.has(t.stage_id));
  const finished = tasks.filter((t) => done.has(t.stage_id));
  const groups = new Map<DueGroup, Task[]>(GROUPS.map((g) => [g, []]));
  for (const t of open) groups.get(dueGroup(t, now))!.push(t);
  const rows: ListRow[] = [];
  for (const group of GROUPS) {
    const members = groups.get(group)!.sort((a, b) => sortTasks(order, a, b, byDueThenPosition));
    if (members.length === 0 && group !== "today") continue;
    rows.push({ kind: "group", group, count: members.length });
    if (members.length === 0) rows.push({ kind: "empty-today" });
    for (const task of members) rows.push({ kind: "task", task, done: false });
  }
  if (finished.length > 0) {
    rows.push({ kind: "done", count: finished.length, open: showDone });
    if (showDone) for (const task of [...finished].sort((a, b) => sortTasks(order, a, b, byCompletion))) rows.push({ kind: "task", task, done: true });
  }
  return rows;
}

export function groupCaption(group: DueGroup, count: number, now: number): string {
  const short = (d: Date) => formatShortDay(d);
  const today = new Date(now);
  switch (group) {
    case "overdue":
      return count + (count === 1 ? " task" : " tasks");
    case "today":
      return short(today);
    case "week": {
      const sunday = new Date(today.getFullYear(), today.getMonth(), today.getDate() + ((7 - today.getDay()) % 7));
      return "to " + short(sunday);
    }
    case "later":
      return "after this week";
    default:
      return "give them a date when you know it";
  }
}
