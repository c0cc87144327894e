// Reading an imported table: its columns matched to task fields, each row read
// into a task, and what the workspace would gain. Pure: the routes store.
import Papa from "papaparse";
import { badRequest } from "../errors.js";

export const MAPPING_KEYS = ["title", "notes", "assignee", "stage", "priority", "due", "start", "labels", "completed"] as const;
export type MappingKey = (typeof MAPPING_KEYS)[number];
export type Mapping = Record<MappingKey, string | null>;

/** Rows the service takes at a time, and the stages a workspace may have. */
export const ROW_LIMIT = 500;
export const STAGE_LIMIT = 12;

export interface Table {
  headers: string[];
  rows: string[][];
}

/** The table's text as header and data rows; blank lines are dropped. */
export function parseTable(csv: string): Table {
  const text = csv.charCodeAt(0) === 0xfeff ? csv.slice(1) : csv;
  const parsed = Papa.parse<string[]>(text, { skipEmptyLines: "greedy" });
  const [head, ...rows] = parsed.data;
  if (!head || head.every((h) => h.trim() === "")) throw badRequest("That file has no table in it.");
  if (rows.length > ROW_LIMIT) {
    throw badRequest(`That file has ${rows.length.toLocaleString("en-US")} rows. Up to ${ROW_LIMIT} can be imported at a time, so split it and import each part.`);
  }
  return { headers: head.map((h) => h.trim()), rows };
}

// Header names other tools use for each field, best first.
const ALIASES: Record<MappingKey, string[]> = {
  title: ["title", "name", "task name", "task", "summary", "card name", "issue", "item"],
  notes: ["notes", "description", "details", "body", "content"],
  assignee: ["assignee", "assigned to", "assignee name", "owner", "person", "people"],
  stage: ["section/column", "section", "status", "stage", "column", "list", "group", "state"],
  priority: ["priority"],
  due: ["due date", "due", "due on", "deadline", "due_date", "due at"],
  start: ["start date", "start", "start on", "start_date", "started"],
  labels: ["labels", "tags", "label", "tag"],
  completed: ["completed at", "completed on", "completed", "date completed", "done at", "resolved", "closed at"],
};

const norm = (s: string) => s.trim().toLowerCase().replace(/\s+/g, " ");

/** Matches columns by their names; each column serves one field at most. */
export function suggestMapping(headers: string[]): Mapping {
  const used = new Set<string>();
  const out = {} as Mapping;
  for (const key of MAPPING_KEYS) {
    out[key] = null;
    for (const alias of ALIASES[key]) {
      const found = headers.find((h) => !used.has(h) && norm(h) === alias);
      if (found !== undefined) {
        out[key] = found;
        used.add(found);
        break;
      }
    }
  }
  return out;
}

/** A mapping from the client: every key a header of the table or null. */
export function readMapping(value: unknown, headers: string[]): Mapping {
  if (!value || typeof value !== "object" || Array.isArray(value)) throw badRequest("mapping maps task fields to column names.");
  const given = value as Record<string, unknown>;
  const out = {} as Mapping;
  for (const key of MAPPING_KEYS) {
    const v = given[key] ?? null;
    if (v !== null && (typeof v !== "string" || !headers.includes(v))) throw badRequest(`mapping.${key} names a column of the file, or null.`);
    out[key] = v as string | null;
  }
  return out;
}

const MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];

// A date without a time is kept at noon UTC: the same calendar day on every
// clock from UTC-11 to UTC+11 (at midnight UTC it is the day before in the Americas).
const DAY_ONLY_HOUR = 12;

function isoDay(y: number, m: number, d: number): string | null {
  if (y < 100) y += 2000;
  const at = new Date(Date.UTC(y, m - 1, d, DAY_ONLY_HOUR));
  if (at.getUTCFullYear() !== y || at.getUTCMonth() !== m - 1 || at.getUTCDate() !== d) return null;
  return at.toISOString();
}

/**
 * A date as exports write it: ISO (with or without a time), year/month/day,
 * month/day/year, "5 Jan 2024", "Jan 5, 2024" or "05/Jan/24". Null when it
 * cannot be read; undefined when empty.
 */
export function readDate(raw: string | undefined): string | null | undefined {
  const s = (raw ?? "").trim();
  if (s === "") return undefined;
  let m = /^(\d{4})-(\d{2})-(\d{2})([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/.exec(s);
  if (m) {
    if (!m[4]) return isoDay(+m[1]!, +m[2]!, +m[3]!);
    const t = Date.parse(s.replace(" ", "T"));
    return Number.isNaN(t) || isoDay(+m[1]!, +m[2]!, +m[3]!) === null ? null : new Date(t).toISOString();
  }
  if ((m = /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/.exec(s))) return isoDay(+m[1]!, +m[2]!, +m[3]!);
  if ((m = /^(\d{1,2})\/(\d{1,2})\/(\d{2}|\d{4})(\s.*)?$/.exec(s))) return isoDay(+m[3]!, +m[1]!, +m[2]!);
  const month = (name: string) => MONTHS.indexOf(name.slice(0, 3).toLowerCase()) + 1;
  if ((m = /^(\d{1,2})[ /-]([A-Za-z]{3,9})[ /-](\d{2}|\d{4})(\s.*)?$/.exec(s)) && month(m[2]!) > 0) return isoDay(+m[3]!, month(m[2]!), +m[1]!);
  if ((m = /^([A-Za-z]{3,9}) (\d{1,2}),? (\d{4})(\s.*)?$/.exec(s)) && month(m[1]!) > 0) return isoDay(+m[3]!, month(m[1]!), +m[2]!);
  return null;
}

export function readPriority(raw: string | undefined): "high" | "normal" | "low" {
  const s = norm(raw ?? "");
  if (["high", "highest", "urgent", "critical", "blocker", "p0", "p1", "1"].includes(s)) return "high";
  if (["low", "lowest", "minor", "trivial", "p3", "p4", "4", "5"].includes(s)) return "low";
  return "normal";
}

const YES = new Set(["true", "yes", "y", "done", "x", "complete", "completed", "1"]);

export interface ImportRow {
  title: string;
  notes: string;
  assignee: string | null;
  stage: string | null;
  priority: "high" | "normal" | "low";
  due_at: string | null;
  start_at: string | null;
  labels: string[];
  /** When it was finished; "now" for a plain yes. */
  completed: string | null;
  unreadableDates: boolean;
}

/** One data row through the mapping; null when it has no title. */
export function readRow(headers: string[], row: string[], mapping: Mapping): ImportRow | null {
  const cell = (key: MappingKey) => {
    const name = mapping[key];
    if (name === null) return "";
    const i = headers.indexOf(name);
    return i < 0 ? "" : (row[i] ?? "").trim();
  };
  const title = [...cell("title").replace(/\s+/g, " ")].slice(0, 200).join("");
  if (title === "") return null;
  let unreadable = false;
  const date = (key: MappingKey) => {
    const d = readDate(cell(key));
    if (d === null) unreadable = true;
    return d ?? null;
  };
  const due_at = date("due");
  const start_at = date("start");
  const doneText = cell("completed");
  let completed: string | null = null;
  if (doneText !== "") {
    const at = readDate(doneText);
    completed = at ?? (YES.has(doneText.toLowerCase()) ? "now" : null);
    if (at === null && completed === null && !["no", "false", "n", "0"].includes(doneText.toLowerCase())) unreadable = true;
  }
  const labels = [...new Set(cell("labels").split(/[,;]/).map((l) => [...l.trim()].slice(0, 30).join("")).filter((l) => l !== ""))];
  return {
    title,
    notes: cell("notes").slice(0, 10_000),
    assignee: cell("assignee") || null,
    stage: [...cell("stage")].slice(0, 30).join("") || null,
    priority: readPriority(cell("priority")),
    due_at, start_at, labels, completed,
    unreadableDates: unreadable,
  };
}

export interface Workspace {
  stages: { id: string; name: string; done: boolean }[];
  labels: { id: string; name: string }[];
  people: { id: string; name: string; email: string | null }[];
  titles: Set<string>;
}

const key = (s: string) => s.trim().toLowerCase();

/** What importing the rows would do to the workspace. */
export function planImport(table: Table, mapping: Mapping, ws: Workspace) {
  const read = table.rows.map((r) => readRow(table.headers, r, mapping));
  const tasks = read.filter((r): r is ImportRow => r !== null);
  const stageNames = new Map(ws.stages.map((s) => [key(s.name), s]));
  const missing: string[] = [];
  for (const t of tasks) {
    if (t.stage && !stageNames.has(key(t.stage)) && !missing.some((m) => key(m) === key(t.stage!))) missing.push(t.stage);
  }
  const room = Math.max(0, STAGE_LIMIT - ws.stages.length);
  const labelNames = new Set(ws.labels.map((l) => key(l.name)));
  const newLabels: string[] = [];
  for (const t of tasks) for (const l of t.labels) if (!labelNames.has(key(l)) && !newLabels.some((n) => key(n) === key(l))) newLabels.push(l);
  const person = (name: string) => ws.people.find((p) => key(p.name) === key(name) || (p.email !== null && key(p.email) === key(name)));
  const unmatched: string[] = [];
  for (const t of tasks) if (t.assignee && !person(t.assignee) && !unmatched.includes(t.assignee)) unmatched.push(t.assignee);
  const doneStage = (name: string | null) => (name ? stageNames.get(key(name))?.done === true : false);
  return {
    tasks,
    person,
    rows: table.rows.length,
    will_create: tasks.length,
    headers: table.headers,
    mapping,
    sample: tasks.slice(0, 5).map((t) => ({ title: t.title, done: t.completed !== null || doneStage(t.stage), priority: t.priority, due: t.due_at, labels: t.labels })),
    already_there: tasks.filter((t) => ws.titles.has(key(t.title))).length,
    stages_over_limit: missing.slice(room),
    without_title: read.length - tasks.length,
    unreadable_dates: tasks.filter((t) => t.unreadableDates).length,
    unmatched_people: unmatched,
    missing_stages: missing.slice(0, room),
    new_labels: newLabels,
  };
}

export type ImportPlan = ReturnType<typeof planImport>;

/** The preview as the client gets it. */
export function previewOf(plan: ImportPlan) {
  const { tasks: _tasks, person: _person, ...preview } = plan;
  return preview;
}
