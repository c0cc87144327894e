// Gantt geometry and rules, free of the screen: rows, spans, bars, arrows,
// the dates a drag stores, and whether a link may be made.
import { closesLoop } from "../../dependencies.js";
import type { Task } from "../../types.js";
import { dayOffset, onDay, shiftDays, timeOf, type When } from "./days.js";

export const ROW_HEIGHT = 46;
export const BAR_HEIGHT = 28;
export const BAR_TOP = 9;
/** The width of the grips over a bar's start and end. */
export const HANDLE_WIDTH = 8;
export const BAR_INSET = 3;

/** Tasks with a due date, by start (or due) as ISO text. */
export function ganttRows(tasks: readonly Task[]): Task[] {
  const key = (t: Task) => t.start_at ?? t.due_at ?? "";
  return tasks.filter((t) => t.due_at).sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

export interface Span {
  /** First and last day offsets; s never after e. */
  s: number;
  e: number;
}

export function spanOf(task: Task, range: When): Span {
  const e = dayOffset(task.due_at!, range);
  const s = task.start_at ? Math.min(dayOffset(task.start_at, range), e) : e;
  return { s, e };
}

export const outside = ({ s, e }: Span, days: number) => e < 0 || s >= days;

/** A bar's left and width in days, cut to the range and never thinner than 0.4 of a day. */
export function barDays({ s, e }: Span, days: number): { from: number; to: number } {
  const from = Math.max(0, s);
  const to = Math.max(Math.min(days, e + 1), from + 0.4);
  return { from, to };
}

/** A dependency arrow from the end of `before` to the start of `after`, in pixels. */
export function arrowPath(before: Span, beforeRow: number, after: Span, afterRow: number, days: number, width: number): string {
  const pct = (day: number) => (100 * day) / days;
  const x1 = pct(before.e + 1);
  const x2 = pct(after.s);
  const bend = Math.max(x1 + 0.4, Math.min(x2 - 0.4, (x1 + x2) / 2));
  const px = (p: number) => Math.round((p * width) / 100 * 10) / 10;
  const y1 = beforeRow * ROW_HEIGHT + ROW_HEIGHT / 2;
  const y2 = afterRow * ROW_HEIGHT + ROW_HEIGHT / 2;
  return `M${px(x1)} ${y1}H${px(bend)}V${y2}H${px(x2)}`;
}

export interface Arrow {
  key: string;
  /** Rows it spans, top first. */
  top: number;
  bottom: number;
  path: string;
  late: boolean;
}

/** Every arrow between drawn rows; O(rows + links). */
export function ganttArrows(rows: readonly Task[], spans: readonly Span[], days: number, width: number, late: (t: Task) => boolean): Arrow[] {
  const index = new Map(rows.map((t, i) => [t.id, i]));
  const out: Arrow[] = [];
  rows.forEach((t, i) => {
    for (const id of t.depends_on ?? []) {
      const j = index.get(id);
      if (j === undefined) continue;
      out.push({ key: id + ">" + t.id, top: Math.min(i, j), bottom: Math.max(i, j), path: arrowPath(spans[j]!, j, spans[i]!, i, days, width), late: late(rows[j]!) });
    }
  });
  return out;
}

export type DragKind = "move" | "start" | "end";

/** The span while a drag of `d` days is under way. */
export function dragged(kind: DragKind, { s, e }: Span, d: number): Span {
  if (kind === "move") return { s: s + d, e: e + d };
  if (kind === "start") return { s: Math.min(s + d, e), e };
  return { s, e: Math.max(e + d, s) };
}

/**
 * What a finished drag stores. The start is taken from the day it is drawn on
 * (a stored start after the due is drawn on the due day), keeps its time of
 * day, and never lands after the due date.
 */
export function dragPatch(task: Task, range: When, before: Span, after: Span): Partial<Task> | null {
  const patch: Partial<Task> = {};
  const due = after.e !== before.e ? shiftDays(task.due_at!, after.e - before.e) : task.due_at!;
  if (after.e !== before.e) patch.due_at = due;
  if (after.s !== before.s) {
    const start = onDay(range, after.s, task.start_at ?? task.due_at!);
    patch.start_at = timeOf(start)! > timeOf(due)! ? due : start;
  }
  return patch.due_at === undefined && patch.start_at === undefined ? null : patch;
}

export type LinkPlan = { kind: "none" } | { kind: "loop" } | { kind: "link"; depends_on: string[] };

/** Linking `from` onto `to` makes `to` wait for `from`: never itself, twice, or in a loop. */
export function planLink(all: readonly Task[], from: Task, to: Task): LinkPlan {
  const waits = to.depends_on ?? [];
  if (from.id === to.id || waits.includes(from.id)) return { kind: "none" };
  if (closesLoop(all, to.id, from.id)) return { kind: "loop" };
  return { kind: "link", depends_on: [...waits, from.id] };
}

/** The first task `task` waits for that is open and due after it starts. */
export function startsTooEarly(task: Task, find: (id: string) => Task | null, isDone: (t: Task) => boolean): Task | null {
  if (isDone(task)) return null;
  const start = timeOf(task.start_at ?? task.due_at);
  if (start === null) return null;
  for (const id of task.depends_on ?? []) {
    const other = find(id);
    const due = timeOf(other?.due_at);
    if (other && !isDone(other) && due !== null && due > start) return other;
  }
  return null;
}
