// The task fields a create or an update may carry, checked against the workspace.
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { workspacePeople } from "../realtime/audience.js";
import { badField } from "./model.js";

const PRIORITIES = ["urgent", "high", "normal", "low"];
const REPEATS = ["daily", "weekdays", "weekly", "fortnightly", "monthly"];

/** Column values by column name; only the keys the body carried. */
export type TaskColumns = Record<string, string | number | null>;

function isoOrNull(value: unknown, name: string): string | null {
  if (value === null) return null;
  if (typeof value !== "string" || Number.isNaN(Date.parse(value))) badField(name, "is an ISO time or null.");
  return new Date(value).toISOString();
}

function idsOf(value: unknown, name: string): string[] {
  if (!Array.isArray(value) || value.some((v) => !isUuid(v))) badField(name, "lists ids.");
  return [...new Set((value as string[]).map((v) => v.toLowerCase()))];
}

interface FieldRow { id: string; kind: string; options: string }

/** Custom field values: a null removes the field; the rest must fit the field's kind. */
function fieldValues(db: Db, workspaceId: string, value: unknown, old: Record<string, unknown>): Record<string, unknown> {
  if (!value || typeof value !== "object" || Array.isArray(value)) badField("fields", "maps custom field ids to values.");
  const known = new Map((db.prepare("SELECT id, kind, options FROM task_fields WHERE workspace_id = ?").all(workspaceId) as FieldRow[])
    .map((f) => [f.id, f]));
  const next = { ...old };
  for (const [id, v] of Object.entries(value as Record<string, unknown>)) {
    const field = known.get(id);
    if (!field) badField("fields", `names no custom field ${JSON.stringify(id)}.`);
    if (v === null) {
      delete next[id];
      continue;
    }
    const options = new Set((JSON.parse(field.options) as { id: string }[]).map((o) => o.id));
    const fits =
      field.kind === "text" ? typeof v === "string" && v.length <= 1000
      : field.kind === "number" ? typeof v === "number" && Number.isFinite(v)
      : field.kind === "date" ? typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v)
      : field.kind === "choice" ? typeof v === "string" && options.has(v)
      : field.kind === "multi" ? Array.isArray(v) && v.every((o) => typeof o === "string" && options.has(o))
      : field.kind === "person" ? typeof v === "string"
      : v === true;
    if (!fits) badField("fields", `has a value that does not fit the ${field.kind} field ${JSON.stringify(id)}.`);
    next[id] = v;
  }
  return next;
}

/**
 * The columns of the fields given; stage, Space and parent are the caller's
 * (they move the task). `old` is the task being changed, if any.
 */
export function taskColumns(
  db: Db,
  workspaceId: string,
  input: Record<string, unknown>,
  old?: { fields: string; id: string },
): TaskColumns {
  const out: TaskColumns = {};
  if ("title" in input) {
    const title = typeof input.title === "string" ? input.title.trim() : "";
    if (title === "" || [...title].length > 200) badField("title", "has 1 to 200 characters.");
    out.title = title;
  }
  if ("notes" in input) {
    if (typeof input.notes !== "string" || input.notes.length > 10_000) badField("notes", "is text of at most 10,000 characters.");
    out.notes = input.notes;
  }
  if ("priority" in input) {
    if (!PRIORITIES.includes(input.priority as string)) badField("priority", `is one of ${PRIORITIES.join(", ")}.`);
    out.priority = input.priority as string;
  }
  if ("assignee_id" in input) {
    const who = input.assignee_id;
    if (who !== null && (typeof who !== "string" || !workspacePeople(db, workspaceId).includes(who))) {
      badField("assignee_id", "names someone of this workspace, or null.");
    }
    out.assignee_id = who as string | null;
  }
  for (const name of ["due_at", "start_at"] as const) if (name in input) out[name] = isoOrNull(input[name], name);
  if ("estimate_minutes" in input) {
    const v = input.estimate_minutes;
    if (v !== null && (typeof v !== "number" || !Number.isSafeInteger(v) || v < 0)) badField("estimate_minutes", "is a whole number of minutes, or null.");
    out.estimate_minutes = v as number | null;
  }
  if ("milestone" in input) {
    if (typeof input.milestone !== "boolean") badField("milestone", "is true or false.");
    out.milestone = input.milestone ? 1 : 0;
  }
  if ("repeat" in input) {
    if (input.repeat !== null && !REPEATS.includes(input.repeat as string)) badField("repeat", `is one of ${REPEATS.join(", ")}, or null.`);
    out.repeat = input.repeat as string | null;
  }
  if ("subsystem" in input) {
    const v = input.subsystem;
    if (v !== null && (typeof v !== "string" || [...v].length > 40)) badField("subsystem", "is text of at most 40 characters, or null.");
    out.subsystem = typeof v === "string" && v.trim() !== "" ? v.trim() : null;
  }
  if ("labels" in input) {
    const ids = idsOf(input.labels, "labels");
    const known = new Set((db.prepare("SELECT id FROM task_labels WHERE workspace_id = ?").all(workspaceId) as { id: string }[]).map((r) => r.id));
    if (ids.some((id) => !known.has(id))) badField("labels", "lists labels of this workspace.");
    out.labels = JSON.stringify(ids);
  }
  if ("depends_on" in input) {
    const ids = idsOf(input.depends_on, "depends_on");
    if (old && ids.includes(old.id)) badField("depends_on", "cannot name the task itself.");
    const found = db.prepare("SELECT COUNT(*) AS n FROM tasks WHERE workspace_id = ? AND id IN (SELECT value FROM json_each(?))")
      .get(workspaceId, JSON.stringify(ids)) as { n: number };
    if (found.n !== ids.length) badField("depends_on", "lists tasks of this workspace.");
    if (old && closesLoop(db, workspaceId, old.id, ids)) badField("depends_on", "would make tasks wait for each other in a loop.");
    out.depends_on = JSON.stringify(ids);
  }
  if ("fields" in input) {
    out.fields = JSON.stringify(fieldValues(db, workspaceId, input.fields, old ? (JSON.parse(old.fields) as Record<string, unknown>) : {}));
  }
  return out;
}

/** Whether `taskId` waiting for `ids` closes a loop: one of them already waits for it, directly or through others. */
function closesLoop(db: Db, workspaceId: string, taskId: string, ids: string[]): boolean {
  const rows = db.prepare("SELECT id, depends_on FROM tasks WHERE workspace_id = ?").all(workspaceId) as { id: string; depends_on: string }[];
  const waits = new Map(rows.map((r) => [r.id, JSON.parse(r.depends_on) as string[]]));
  const seen = new Set<string>();
  const stack = [...ids];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === taskId) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    stack.push(...(waits.get(id) ?? []));
  }
  return false;
}
