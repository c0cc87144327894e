// Task rows, who may see and change them, and the JSON the client gets.
import {
  canSeeSpace, canWork, hasMainAccess, liveWorkspace, standing, visibleSpaces, workspaceFor,
  type SpaceRow, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import { workspacePeople } from "../realtime/audience.js";
import { isUuid } from "../chat/input.js";

export interface TaskRow {
  id: string; workspace_id: string; space_id: string | null; number: number; title: string; notes: string;
  stage_id: string; assignee_id: string | null; priority: string | null; due_at: string | null;
  archived_at: string | null; created_by: string | null; created_at: string;
  position: number; ticket_key: string | null; parent_id: string | null; depends_on: string; start_at: string | null;
  completed_at: string | null; estimate_minutes: number | null; milestone: number; repeat: string | null;
  labels: string; fields: string; subsystem: string | null; updated_at: string | null;
}

export interface StageRow { id: string; workspace_id: string; name: string; position: number; done: number }

export const NO_TASK = "We couldn't find that task.";
const READ_ONLY = "This workspace is read-only.";
const VIEWER = "Viewers can read tasks but cannot change them.";

export function spaceRow(db: Db, id: string | null): SpaceRow | null {
  if (id === null) return null;
  return (db.prepare("SELECT * FROM spaces WHERE id = ?").get(id) as SpaceRow | undefined) ?? null;
}

/** Tasks of the Main area need it; a Space's tasks need that Space, while it is not archived. */
export function canSeeIn(s: Standing, space: SpaceRow | null): boolean {
  if (space === null) return hasMainAccess(s);
  return space.archived_at === null && canSeeSpace(s, space);
}

/** Working in a Space follows its grant; otherwise the workspace role. */
export function canChangeIn(s: Standing, space: SpaceRow | null): boolean {
  if (s.workspace.read_only) return false;
  if (!canSeeIn(s, space)) return false;
  const grant = space ? s.grants.get(space.id) : undefined;
  return grant ? grant !== "viewer" : canWork(s.role);
}

export function refuseChange(s: Standing, space: SpaceRow | null): void {
  if (canChangeIn(s, space)) return;
  throw forbidden(s.workspace.read_only ? READ_ONLY : VIEWER);
}

export function stagesOf(db: Db, workspaceId: string): StageRow[] {
  return db.prepare("SELECT * FROM stages WHERE workspace_id = ? ORDER BY position").all(workspaceId) as StageRow[];
}

export function taskRow(db: Db, id: string): TaskRow | undefined {
  return isUuid(id) ? (db.prepare("SELECT * FROM tasks WHERE id = ?").get(id.toLowerCase()) as TaskRow | undefined) : undefined;
}

export interface TaskAccess {
  task: TaskRow;
  standing: Standing;
  space: SpaceRow | null;
}

/** A task for someone who may see it; to anyone else it does not exist. */
export function taskFor(db: Db, personId: string, id: string): TaskAccess {
  const task = taskRow(db, id);
  // A deleted workspace's tasks are out of reach, as the workspace is, until it is restored.
  const workspace = task && liveWorkspace(db, task.workspace_id);
  if (!task || !workspace) throw notFound(NO_TASK);
  const s = standing(db, personId, workspace);
  const space = spaceRow(db, task.space_id);
  if (!canSeeIn(s, space)) throw notFound(NO_TASK);
  return { task, standing: s, space };
}

export function taskForChange(db: Db, personId: string, id: string): TaskAccess {
  const access = taskFor(db, personId, id);
  refuseChange(access.standing, access.space);
  return access;
}

/** Everyone of the workspace who may see tasks of this Space (or of the Main area). */
export function audienceIn(db: Db, workspaceId: string, spaceId: string | null): string[] {
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(workspaceId) as WorkspaceRow;
  const space = spaceRow(db, spaceId);
  return workspacePeople(db, workspaceId).filter((id) => canSeeIn(standing(db, id, workspace), space));
}

/** Minutes tracked per task, from finished entries. */
export function trackedMinutes(db: Db, workspaceId: string): Map<string, number> {
  const rows = db.prepare(`SELECT task_id, SUM((julianday(stopped_at) - julianday(started_at)) * 1440) AS minutes
      FROM time_entries WHERE workspace_id = ? AND task_id IS NOT NULL AND stopped_at IS NOT NULL GROUP BY task_id`)
    .all(workspaceId) as { task_id: string; minutes: number }[];
  return new Map(rows.map((r) => [r.task_id, Math.round(r.minutes)]));
}

export function taskView(t: TaskRow, tracked = 0) {
  return {
    id: t.id, number: t.number, ticket_key: t.ticket_key, title: t.title, notes: t.notes,
    stage_id: t.stage_id, position: t.position, parent_id: t.parent_id, depends_on: JSON.parse(t.depends_on) as string[],
    sub_project_id: t.space_id, priority: t.priority ?? "normal", assignee_id: t.assignee_id,
    due_at: t.due_at, start_at: t.start_at, completed_at: t.completed_at, archived_at: t.archived_at,
    estimate_minutes: t.estimate_minutes, tracked_minutes: tracked, milestone: t.milestone === 1, repeat: t.repeat,
    labels: JSON.parse(t.labels) as string[], fields: JSON.parse(t.fields) as Record<string, unknown>, subsystem: t.subsystem,
    created_at: t.created_at, updated_at: t.updated_at ?? t.created_at, created_by: t.created_by,
  };
}

export type TaskView = ReturnType<typeof taskView>;

export function viewOf(db: Db, t: TaskRow): TaskView {
  const row = db.prepare(`SELECT SUM((julianday(stopped_at) - julianday(started_at)) * 1440) AS minutes FROM time_entries
      WHERE task_id = ? AND stopped_at IS NOT NULL`).get(t.id) as { minutes: number | null };
  return taskView(t, Math.round(row.minutes ?? 0));
}

/** A scope text as the routes take it: "all", "main" or a Space the person may see in this workspace. */
export function scopeFor(db: Db, s: Standing, raw: string | null): { scope: string; space: SpaceRow | null } {
  const scope = (raw ?? "all").toLowerCase();
  if (scope === "all") return { scope, space: null };
  if (scope === "main") {
    if (!hasMainAccess(s)) throw forbidden("Only people with the Main area can see its tasks.");
    return { scope, space: null };
  }
  const space = isUuid(scope) ? spaceRow(db, scope) : null;
  if (!space || space.workspace_id !== s.workspace.id || !canSeeIn(s, space)) throw notFound("We couldn't find that Space.");
  return { scope, space };
}

export interface ListedTask {
  row: TaskRow;
}

/**
 * The unarchived tasks one person sees in one scope ("all", "main" or a Space id, as `scopeFor` gives it),
 * in number order: the task list's rows, and what the workspace home counts.
 */
export function tasksInScope(db: Db, s: Standing, scope: string, visible = new Set(visibleSpaces(db, s).map((sp) => sp.id))): TaskRow[] {
  return (db.prepare("SELECT * FROM tasks WHERE workspace_id = ? AND archived_at IS NULL ORDER BY number")
    .all(s.workspace.id) as TaskRow[])
    .filter((t) => (t.space_id === null ? hasMainAccess(s) : visible.has(t.space_id)))
    .filter((t) => scope === "all" || (scope === "main" ? t.space_id === null : t.space_id === scope));
}

/** The workspace's task list as one person sees it in one scope. */
export function taskList(db: Db, personId: string, ref: string, rawScope: string | null) {
  const s = workspaceFor(db, personId, ref);
  const { scope } = scopeFor(db, s, rawScope);
  const spaces = visibleSpaces(db, s);
  const visible = new Set(spaces.map((sp) => sp.id));
  const stages = stagesOf(db, s.workspace.id);
  const tracked = trackedMinutes(db, s.workspace.id);
  const rows = tasksInScope(db, s, scope, visible);
  const people = db.prepare(`SELECT p.id, p.name, p.avatar_url, p.time_zone, a.person_id IS NOT NULL AS agent FROM people p
      LEFT JOIN chat_agents a ON a.person_id = p.id
      WHERE p.id IN (SELECT person_id FROM memberships WHERE workspace_id = ?
        UNION SELECT g.person_id FROM space_grants g JOIN spaces sp ON sp.id = g.space_id WHERE sp.workspace_id = ?)
      ORDER BY p.name`)
    .all(s.workspace.id, s.workspace.id) as { id: string; name: string; avatar_url: string | null; time_zone: string | null; agent: number }[];
  const labels = db.prepare("SELECT id, name, color FROM task_labels WHERE workspace_id = ? ORDER BY position").all(s.workspace.id);
  const fields = (db.prepare("SELECT id, name, kind, options FROM task_fields WHERE workspace_id = ? ORDER BY position")
    .all(s.workspace.id) as { id: string; name: string; kind: string; options: string }[])
    .map((f) => ({ ...f, options: JSON.parse(f.options) as unknown[] }));
  return {
    stages: stages.map((st) => ({ id: st.id, name: st.name, is_done: st.done === 1 })),
    tasks: rows.map((t) => taskView(t, tracked.get(t.id) ?? 0)),
    people: people.map((p) => ({
      user_id: p.id, name: p.name, avatar_url: p.avatar_url, kind: p.agent ? "agent" : "person", time_zone: p.time_zone ?? "UTC",
    })),
    fields,
    labels,
    sub_projects: spaces.map((sp) => ({ id: sp.id, name: sp.name, color: sp.color, archived_at: sp.archived_at })),
  };
}

export function badField(name: string, what: string): never {
  throw badRequest(`${name} ${what}`);
}
