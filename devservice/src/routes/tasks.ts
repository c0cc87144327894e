// Read-only task lists: a workspace's tasks in one scope, and the person's open
// tasks across workspaces.
import { canSeeSpace, hasMainAccess, spaceFor, standing, visibleSpaces, workspaceFor, type SpaceRow, type WorkspaceRow } from "../access.js";
import { forbidden } from "../errors.js";
import type { Context, Route } from "../router.js";
import { initials } from "../views.js";

interface TaskRow {
  id: string; workspace_id: string; space_id: string | null; number: number; title: string; notes: string;
  stage_id: string; assignee_id: string | null; priority: string | null; due_at: string | null;
  archived_at: string | null; created_by: string | null; created_at: string;
}

interface StageRow { id: string; name: string; position: number; done: number }

function taskView(t: TaskRow, done: boolean) {
  return {
    id: t.id, number: t.number, ticket_key: null, title: t.title, notes: t.notes,
    stage_id: t.stage_id, position: t.number, parent_id: null, depends_on: [],
    sub_project_id: t.space_id, priority: t.priority ?? "normal", assignee_id: t.assignee_id,
    due_at: t.due_at, start_at: null, completed_at: done ? t.created_at : null, archived_at: t.archived_at,
    estimate_minutes: null, tracked_minutes: 0, milestone: false, repeat: null, labels: [], fields: {}, subsystem: null,
    created_at: t.created_at, updated_at: t.created_at, created_by: t.created_by,
  };
}

function workspaceTasks({ db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const scope = (query.get("scope") ?? "all").toLowerCase();
  if (scope === "main" && !hasMainAccess(s)) throw forbidden("Only people with the Main area can see its tasks.");
  if (scope !== "all" && scope !== "main") {
    const { space } = spaceFor(db, person.id, scope);
    if (space.workspace_id !== s.workspace.id) throw forbidden("That Space is in another workspace.");
  }
  const spaces = visibleSpaces(db, s);
  const visible = new Set(spaces.map((sp) => sp.id));
  const stages = db.prepare("SELECT * FROM stages WHERE workspace_id = ? ORDER BY position").all(s.workspace.id) as StageRow[];
  const doneStages = new Set(stages.filter((st) => st.done === 1).map((st) => st.id));
  const rows = (db.prepare("SELECT * FROM tasks WHERE workspace_id = ? AND archived_at IS NULL ORDER BY number")
    .all(s.workspace.id) as TaskRow[])
    .filter((t) => (t.space_id === null ? hasMainAccess(s) : visible.has(t.space_id)))
    .filter((t) => scope === "all" || (scope === "main" ? t.space_id === null : t.space_id === scope));
  const people = db.prepare(`SELECT p.id, p.name, p.avatar_url, p.time_zone FROM people p
      JOIN memberships m ON m.person_id = p.id WHERE m.workspace_id = ? ORDER BY p.name`)
    .all(s.workspace.id) as { id: string; name: string; avatar_url: string | null; time_zone: string | null }[];
  return {
    body: {
      stages: stages.map((st) => ({ id: st.id, name: st.name, is_done: st.done === 1 })),
      tasks: rows.map((t) => taskView(t, doneStages.has(t.stage_id))),
      people: people.map((p) => ({ user_id: p.id, name: p.name, avatar_url: p.avatar_url, kind: "person", time_zone: p.time_zone ?? "UTC" })),
      fields: [],
      labels: [],
      sub_projects: spaces.map((sp) => ({ id: sp.id, name: sp.name, color: sp.color, archived_at: sp.archived_at })),
    },
  };
}

function myTasks({ db, person }: Context) {
  const rows = db.prepare(`SELECT t.*, st.name AS stage_name FROM tasks t JOIN stages st ON st.id = t.stage_id
      JOIN workspaces w ON w.id = t.workspace_id
      WHERE t.assignee_id = ? AND t.archived_at IS NULL AND st.done = 0 AND w.deleted_at IS NULL ORDER BY t.due_at IS NULL, t.due_at, t.number`)
    .all(person.id) as (TaskRow & { stage_name: string })[];
  const workspaces = new Map<string, WorkspaceRow>();
  const workspace = (id: string) => {
    if (!workspaces.has(id)) workspaces.set(id, db.prepare("SELECT * FROM workspaces WHERE id = ?").get(id) as WorkspaceRow);
    return workspaces.get(id)!;
  };
  const mayRead = (t: TaskRow) => {
    const s = standing(db, person.id, workspace(t.workspace_id));
    if (t.space_id === null) return hasMainAccess(s);
    const space = db.prepare("SELECT * FROM spaces WHERE id = ?").get(t.space_id) as SpaceRow | undefined;
    return space !== undefined && canSeeSpace(s, space);
  };
  const items = rows.filter(mayRead).map((t) => {
    const w = workspace(t.workspace_id);
    return {
      id: t.id, title: t.title, due_at: t.due_at, stage: t.stage_name, priority: t.priority ?? "normal",
      sub_project_id: t.space_id, project_short_id: w.short_id, project_name: w.name,
      project_initials: initials(w.name), project_color: w.color,
    };
  });
  const now = new Date().toISOString();
  return { body: { tasks: items, attention: items.filter((i) => i.due_at !== null && i.due_at < now).map((i) => ({ ...i, reason: "late" })) } };
}

export const taskRoutes: Route[] = [
  { method: "GET", path: "/projects/:project/tasks", handler: workspaceTasks },
  { method: "GET", path: "/me/tasks", handler: myTasks },
];
