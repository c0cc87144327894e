// The task report's figures, computed from the tasks a view shows: open, late,
// finished lately, the usual time to finish, made and finished per week, and
// open work per person; and how its export is split into pages and named.
import type { Task, TaskListData } from "../types.js";

const DAY_MS = 86_400_000;
const DAYS_30_MS = 2_592_000_000;
const DAYS_90_MS = 7_776_000_000;
export const REPORT_WEEKS = 10;
export const FIRST_PAGE_PEOPLE = 12;
export const PAGE_PEOPLE = 22;

export interface ReportPerson {
  /** A user id, or null for tasks nobody has. */
  who: string | null;
  /** As the view names them: "Nobody yet", "Me", the name, or "Someone who has left". */
  name: string;
  /** As the export names them: "Nobody yet", the author's own name, the name, or "Former member". */
  printed: string;
  open: number;
  late: number;
}

export interface TaskReport {
  /** Mondays as year-month-day, oldest first. */
  weeks: string[];
  made: number[];
  finished: number[];
  /** Days from made to finished, over the last 90 days; null without any. */
  median: number | null;
  open: number;
  late: number;
  done30: number;
  people: ReportPerson[];
  /** The number of tasks shown. */
  total: number;
  scopeLabel: string;
  author: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The local Monday (at midnight) of the week holding `at`. */
export function mondayOf(at: number): Date {
  const d = new Date(at);
  const back = (d.getDay() + 6) % 7;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - back);
}

export const weekKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export function reportWeeks(now: number): string[] {
  const monday = mondayOf(now);
  return Array.from({ length: REPORT_WEEKS }, (_, i) =>
    weekKey(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() - 7 * (REPORT_WEEKS - 1 - i))));
}

function time(value: string | null | undefined): number | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

export function scopeLabel(scope: string, spaces: TaskListData["sub_projects"]): string {
  if (scope === "all") return "Everything";
  if (scope === "main") return "Main";
  return spaces.find((s) => s.id === scope)?.name || "Selected Space";
}

export function usualText(median: number | null): string {
  if (median === null) return "None yet";
  if (median < 1) return "Under a day";
  const days = Math.round(median);
  return days + (days === 1 ? " day" : " days");
}

export interface ReportInput {
  tasks: readonly Task[];
  list: Pick<TaskListData, "stages" | "people" | "sub_projects">;
  scope: string;
  me: { id: string; name?: string };
  now: number;
}

export function taskReport({ tasks, list, scope, me, now }: ReportInput): TaskReport {
  const done = new Set(list.stages.filter((s) => s.is_done).map((s) => s.id));
  const people = new Map(list.people.map((p) => [p.user_id, p.name]));
  const weeks = reportWeeks(now);
  const index = new Map(weeks.map((w, i) => [w, i]));
  const made = weeks.map(() => 0);
  const finished = weeks.map(() => 0);
  const spans: number[] = [];
  const per = new Map<string | null, { open: number; late: number }>();
  let open = 0;
  let late = 0;
  let done30 = 0;
  for (const t of tasks) {
    const created = time(t.created_at);
    const completed = time(t.completed_at);
    if (created !== null) {
      const i = index.get(weekKey(mondayOf(created)));
      if (i !== undefined) made[i]!++;
    }
    if (completed !== null) {
      const i = index.get(weekKey(mondayOf(completed)));
      if (i !== undefined) finished[i]!++;
      if (completed >= now - DAYS_90_MS && completed <= now && created !== null) spans.push((completed - created) / DAY_MS);
      if (completed >= now - DAYS_30_MS && completed <= now) done30++;
    }
    if (done.has(t.stage_id)) continue;
    open++;
    const due = time(t.due_at);
    const isLate = due !== null && due < now;
    if (isLate) late++;
    const who = t.assignee_id || null;
    const row = per.get(who) ?? { open: 0, late: 0 };
    row.open++;
    if (isLate) row.late++;
    per.set(who, row);
  }
  spans.sort((a, b) => a - b);
  const author = me.name || people.get(me.id) || "Me";
  const rows: ReportPerson[] = [...per].map(([who, counts]) => {
    const known = who === null ? undefined : people.get(who);
    return {
      who,
      name: who === null ? "Nobody yet" : who === me.id ? "Me" : known ?? "Someone who has left",
      printed: who === null ? "Nobody yet" : who === me.id ? author : known ?? "Former member",
      ...counts,
    };
  });
  rows.sort((a, b) => b.open - a.open || b.late - a.late || a.name.localeCompare(b.name));
  return {
    weeks,
    made,
    finished,
    median: spans.length ? spans[Math.floor(spans.length / 2)]! : null,
    open,
    late,
    done30,
    people: rows,
    total: tasks.length,
    scopeLabel: scopeLabel(scope, list.sub_projects),
    author,
  };
}

/** The first page takes 12 people, each further one 22; a report without people still has its one page. */
export function reportPages<T>(people: readonly T[]): T[][] {
  const pages: T[][] = [people.slice(0, FIRST_PAGE_PEOPLE)];
  for (let at = FIRST_PAGE_PEOPLE; at < people.length; at += PAGE_PEOPLE) pages.push(people.slice(at, at + PAGE_PEOPLE));
  return pages;
}

/** The chart's top: at least 4, else the largest weekly count rounded up to a multiple of 4. */
export function chartTop(report: Pick<TaskReport, "made" | "finished">): number {
  const most = Math.max(0, ...report.made, ...report.finished);
  return Math.max(4, Math.ceil(most / 4) * 4);
}

/**
 * The export's base file name. The date is the generation time's own UTC
 * date: read back through the local calendar it is a day off whenever the
 * local day has already turned (or not yet).
 */
export function reportFileBase(generatedIso: string): string {
  return "Vorpin-task-report-" + generatedIso.slice(0, 10);
}
