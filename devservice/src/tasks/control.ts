// Test controls of the task routes: fill a workspace quietly, make labels and
// custom fields, and hold or fail the answers of the next task changes.
import { randomUUID } from "node:crypto";
import { findWorkspace, type WorkspaceRow } from "../access.js";
import { personId as person, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { stagesOf } from "./model.js";
import type { TaskRuntime } from "./runtime.js";

const SEED_LIMIT = 100_000;
const COLORS = ["marmalade", "mint", "vor", "blueberry", "grey"];
const KINDS = ["text", "number", "date", "choice", "multi", "person", "checkbox"];

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

function workspace(db: Db, ref: unknown): WorkspaceRow {
  if (typeof ref !== "string" || ref === "") throw badRequest('"workspace" names a workspace by id, short id or seed key.');
  const w = findWorkspace(db, ref) ?? (db.prepare("SELECT * FROM workspaces WHERE seed_key = ?").get(ref) as WorkspaceRow | undefined);
  if (!w) throw notFound(`There is no workspace ${JSON.stringify(ref)}.`);
  return w;
}

function whole(value: unknown, name: string, min: number, max: number, fallback?: number): number {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}.`);
  }
  return value;
}

function space(db: Db, w: WorkspaceRow, ref: unknown): string | null {
  if (ref === undefined || ref === null) return null;
  const row = db.prepare("SELECT id FROM spaces WHERE workspace_id = ? AND (id = ? OR seed_key = ?)")
    .get(w.id, ref, `${(w as WorkspaceRow & { seed_key: string | null }).seed_key}/${String(ref)}`) as { id: string } | undefined;
  if (!row) throw notFound(`There is no Space ${JSON.stringify(ref)} in that workspace.`);
  return row.id;
}

/** Adds tasks without announcing them, spread over the stages: set-up for long lists. */
function seedTasks(db: Db, body: unknown) {
  const b = input(body);
  const w = workspace(db, b.workspace);
  const count = whole(b.count, "count", 1, SEED_LIMIT);
  const spaceId = space(db, w, b.space);
  const stages = stagesOf(db, w.id);
  const onlyStage = b.stage === undefined ? null : stages.find((s) => s.id === b.stage || s.name === b.stage);
  if (b.stage !== undefined && !onlyStage) throw badRequest("stage names a stage of the workspace by id or name.");
  const assignee = b.assignee === undefined ? null : person(db, b.assignee);
  const title = typeof b.title === "string" && b.title !== "" ? b.title : "Task {n}";
  const first = (db.prepare("SELECT COALESCE(MAX(number), 0) + 1 AS n FROM tasks WHERE workspace_id = ?").get(w.id) as { n: number }).n;
  const at = new Date(Date.now() - 3_600_000).toISOString();
  const insert = db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, position, assignee_id,
      priority, created_at, updated_at, completed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'normal', ?, ?, ?)`);
  db.transaction(() => {
    for (let i = 0; i < count; i++) {
      const stage = onlyStage ?? stages[i % stages.length]!;
      const n = first + i;
      insert.run(randomUUID(), w.id, spaceId, n, title.replaceAll("{n}", String(n)), stage.id, n, assignee, at, at,
        stage.done === 1 ? at : null);
    }
  })();
  return { first_number: first, last_number: first + count - 1 };
}

function addLabels(db: Db, body: unknown) {
  const b = input(body);
  const w = workspace(db, b.workspace);
  if (!Array.isArray(b.labels)) throw badRequest("labels lists {name, color}.");
  const start = (db.prepare("SELECT COUNT(*) AS n FROM task_labels WHERE workspace_id = ?").get(w.id) as { n: number }).n;
  const made = (b.labels as unknown[]).map((l, i) => {
    const { name, color } = input(l);
    if (typeof name !== "string" || name === "" || !COLORS.includes(color as string)) throw badRequest(`A label has a name and one of ${COLORS.join(", ")}.`);
    const id = randomUUID();
    db.prepare("INSERT INTO task_labels (id, workspace_id, name, color, position) VALUES (?, ?, ?, ?, ?)").run(id, w.id, name, color, start + i);
    return { id, name, color };
  });
  return { labels: made };
}

/** An agent of the workspace asks to delete one of its tasks (by number). */
function askDeletion(db: Db, body: unknown) {
  const b = input(body);
  const w = workspace(db, b.workspace);
  const task = db.prepare("SELECT id FROM tasks WHERE workspace_id = ? AND number = ?").get(w.id, b.number) as { id: string } | undefined;
  if (!task) throw notFound("There is no task with that number in the workspace.");
  const agent = (db.prepare("SELECT p.id FROM people p JOIN chat_agents a ON a.person_id = p.id WHERE a.workspace_id = ? AND p.name = ?")
    .get(w.id, b.agent) as { id: string } | undefined)?.id;
  if (!agent) throw notFound(`There is no agent ${JSON.stringify(b.agent)} in that workspace.`);
  if (typeof b.reason !== "string" || b.reason.trim() === "") throw badRequest("reason says why.");
  const id = randomUUID();
  db.prepare("INSERT INTO task_deletion_requests (id, task_id, requester_id, reason, created_at) VALUES (?, ?, ?, ?, ?)")
    .run(id, task.id, agent, b.reason.trim(), new Date().toISOString());
  return { id };
}

function addFields(db: Db, body: unknown) {
  const b = input(body);
  const w = workspace(db, b.workspace);
  if (!Array.isArray(b.fields)) throw badRequest("fields lists {name, kind, options}.");
  const start = (db.prepare("SELECT COUNT(*) AS n FROM task_fields WHERE workspace_id = ?").get(w.id) as { n: number }).n;
  const made = (b.fields as unknown[]).map((f, i) => {
    const { name, kind, options } = input(f);
    if (typeof name !== "string" || name === "" || !KINDS.includes(kind as string)) throw badRequest(`A field has a name and a kind of ${KINDS.join(", ")}.`);
    const opts = (Array.isArray(options) ? options : []).map((o) => ({ id: randomUUID(), name: String(o) }));
    const id = randomUUID();
    db.prepare("INSERT INTO task_fields (id, workspace_id, name, kind, options, position) VALUES (?, ?, ?, ?, ?, ?)")
      .run(id, w.id, name, kind, JSON.stringify(opts), start + i);
    return { id, name, kind, options: opts };
  });
  return { fields: made };
}

export function taskControlRoutes(db: () => Db, runtime: TaskRuntime): Record<string, ControlHandler> {
  return {
    "POST /tasks/seed": (body) => seedTasks(db(), body),
    "POST /tasks/labels": (body) => addLabels(db(), body),
    "POST /tasks/fields": (body) => addFields(db(), body),
    "POST /tasks/deletion-requests": (body) => askDeletion(db(), body),
    // The next task changes are stored and announced at once; their answers wait `ms`, then fail with `status` if given.
    "POST /tasks/hold": (body) => {
      const b = input(body);
      const status = b.status === undefined ? null : whole(b.status, "status", 400, 599);
      runtime.holds.add(null, { ms: whole(b.ms, "ms", 0, 600_000, 0), status }, whole(b.count, "count", 1, 1000, 1));
      return { held: true };
    },
  };
}
