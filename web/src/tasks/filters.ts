// What every task screen filters and sorts by: the address's filter keys, the
// rules that match a task to them, the orders, due groups and positions.
import type { Task } from "./types.js";

export const ORDERS = ["due", "priority", "updated", "created", "title", "title-desc"] as const;
export type TaskOrder = (typeof ORDERS)[number] | "";

export interface TaskFilters {
  q: string;
  who: string;
  label: string;
  pri: string;
  when: string;
  order: TaskOrder;
}

export const NO_FILTERS: TaskFilters = { q: "", who: "", label: "", pri: "", when: "", order: "" };

const PRIORITIES = ["high", "normal", "low"];
const WHENS = ["late", "week", "none"];

export function readTaskFilters(query: URLSearchParams): TaskFilters {
  const order = query.get("order") ?? "";
  const pri = query.get("pri") ?? "";
  const when = query.get("when") ?? "";
  return {
    q: query.get("q") ?? "",
    who: query.get("who") ?? "",
    label: query.get("label") ?? "",
    pri: PRIORITIES.includes(pri) ? pri : "",
    when: WHENS.includes(when) ? when : "",
    order: (ORDERS as readonly string[]).includes(order) ? (order as TaskOrder) : "",
  };
}

export function hasTaskFilters(f: TaskFilters): boolean {
  return f.q.trim() !== "" || f.who !== "" || f.label !== "" || f.pri !== "" || f.when !== "";
}

const DAY_MS = 86_400_000;
const WEEK_MS = 604_800_000;

function time(value: string | null | undefined): number | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

export function isLate(task: Task, doneStages: ReadonlySet<string>, now: number): boolean {
  const due = time(task.due_at);
  return due !== null && due < now && !doneStages.has(task.stage_id);
}

export function matchesTaskFilters(task: Task, f: TaskFilters, personId: string, doneStages: ReadonlySet<string>, now: number): boolean {
  const q = f.q.trim().toLowerCase();
  if (q !== "") {
    const number = /^#?(\d+)$/.exec(q);
    if (number) {
      if (task.number !== Number(number[1])) return false;
    } else {
      const hay = [task.ticket_key ?? "", task.title ?? "", task.notes ?? ""].join("\n").toLowerCase();
      if (!hay.includes(q)) return false;
    }
  }
  if (f.who === "me" && task.assignee_id !== personId) return false;
  if (f.who === "nobody" && task.assignee_id) return false;
  if (f.who !== "" && f.who !== "me" && f.who !== "nobody" && task.assignee_id !== f.who) return false;
  if (f.label !== "" && !(task.labels ?? []).includes(f.label)) return false;
  if (f.pri !== "" && task.priority !== f.pri) return false;
  const due = time(task.due_at);
  if (f.when === "none" && due !== null) return false;
  if (f.when === "late" && !isLate(task, doneStages, now)) return false;
  if (f.when === "week" && (due === null || due < now - DAY_MS || due > now + WEEK_MS)) return false;
  return true;
}

const PRIORITY_RANK: Record<string, number> = { urgent: 0, high: 1, normal: 2, low: 3 };
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Missing values sort last, whichever the direction. */
function byTime(a: string | null | undefined, b: string | null | undefined, newestFirst: boolean): number {
  const x = time(a);
  const y = time(b);
  if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
  return newestFirst ? y - x : x - y;
}

function ordered(order: TaskOrder, a: Task, b: Task): number {
  switch (order) {
    case "due":
      return byTime(a.due_at, b.due_at, false);
    case "created":
      return byTime(a.created_at, b.created_at, true);
    case "updated":
      return byTime(a.updated_at, b.updated_at, true);
    case "title":
      return collator.compare(a.title ?? "", b.title ?? "");
    case "title-desc":
      return collator.compare(b.title ?? "", a.title ?? "");
    case "priority":
      return (PRIORITY_RANK[a.priority] ?? 4) - (PRIORITY_RANK[b.priority] ?? 4);
    default:
      return 0;
  }
}

/** The chosen order, then the fallback, then the lower number, then the id. */
export function sortTasks(order: TaskOrder, a: Task, b: Task, fallback?: (a: Task, b: Task) => number): number {
  return (
    ordered(order, a, b) ||
    (fallback ? fallback(a, b) : 0) ||
    a.number - b.number ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
  );
}

export const byPosition = (a: Task, b: Task) => a.position - b.position;

export type DueGroup = "overdue" | "today" | "week" | "later" | "none";

function localDay(t: number): number {
  const d = new Date(t);
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS;
}

export function dueGroup(task: Task, now: number): DueGroup {
  const due = time(task.due_at);
  if (due === null) return "none";
  const days = localDay(due) - localDay(now);
  if (days < 0) return "overdue";
  if (days === 0) return "today";
  // To the end of the week that ends on Sunday.
  if (days <= (7 - new Date(now).getDay()) % 7) return "week";
  return "later";
}

/** Where a task dropped before `beforeId` in a stage goes; at the end without one. */
export function positionBetween(stageTasks: readonly Task[], movingId: string, beforeId: string | null): number {
  const others = stageTasks.filter((t) => t.id !== movingId).sort(byPosition);
  const k = beforeId === null ? -1 : others.findIndex((t) => t.id === beforeId);
  if (k < 0) return others.length === 0 ? 1 : others[others.length - 1]!.position + 1;
  if (k === 0) return others[0]!.position - 1;
  return (others[k - 1]!.position + others[k]!.position) / 2;
}

export function taskRef(task: Pick<Task, "ticket_key" | "number">): string {
  return task.ticket_key || "#" + task.number;
}
