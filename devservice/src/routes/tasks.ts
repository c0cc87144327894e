// A workspace's tasks: the list of one scope, changes under the workspace and
// Space rules, each announced to the people who may see the task, and the
// person's open tasks across workspaces.
import { randomUUID } from "node:crypto";
import { standing, workspaceFor, type SpaceRow, type Standing, type WorkspaceRow } from "../access.js";
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { taskColumns } from "../tasks/input.js";
import {
  audienceIn, canSeeIn, refuseChange, scopeFor, spaceRow, stagesOf, taskForChange, taskList, taskRow, viewOf,
  type TaskRow,
} from "../tasks/model.js";
import { heldAnswer, type TaskRuntime } from "../tasks/runtime.js";
import { initials } from "../views.js";
import { recordActivity, recordChange } from "./taskDetail.js";
import { object } from "./input.js";

function workspaceTasks({ db, person, params, query }: Context) {
  return { body: taskList(db, person.id, params.project!, query.get("scope")) };
}

/** Where a task lands in a stage: before `beforeId`, or at the end. */
export function positionIn(db: Db, stageId: string, beforeId: string | null, moving: string | null): number {
  const others = (db.prepare("SELECT id, position FROM tasks WHERE stage_id = ? AND archived_at IS NULL ORDER BY position")
    .all(stageId) as { id: string; position: number }[]).filter((t) => t.id !== moving);
  const k = beforeId === null ? -1 : others.findIndex((t) => t.id === beforeId);
  if (k < 0) return others.length === 0 ? 1 : others[others.length - 1]!.position + 1;
  if (k === 0) return others[0]!.position - 1;
  return (others[k - 1]!.position + others[k]!.position) / 2;
}

function stageOf(db: Db, workspaceId: string, id: unknown): { id: string; done: boolean } {
  const stages = stagesOf(db, workspaceId);
  const stage = id === undefined || id === null ? stages[0] : stages.find((s) => s.id === id);
  if (!stage) throw badRequest("stage_id names a stage of this workspace.");
  return { id: stage.id, done: stage.done === 1 };
}

/** The Space a task may go to: one the person may work in, or the Main area (null). */
function targetSpace(db: Db, workspace: WorkspaceRow, personId: string, value: unknown): SpaceRow | null {
  if (value === null || value === undefined) return null;
  const space = isUuid(value) ? spaceRow(db, value.toLowerCase()) : null;
  if (!space || space.workspace_id !== workspace.id) throw badRequest("sub_project_id names a Space of this workspace, or null.");
  return space;
}

/** A task may come to wait only for tasks its changer can see: a task of a hidden Space is as unknown as any other. */
function refuseHiddenWaits(db: Db, s: Standing, columns: Record<string, unknown>, old: TaskRow | null): void {
  if (typeof columns.depends_on !== "string") return;
  const had = new Set(old ? (JSON.parse(old.depends_on) as string[]) : []);
  for (const id of JSON.parse(columns.depends_on) as string[]) {
    if (had.has(id)) continue;
    const waited = taskRow(db, id);
    if (!waited || !canSeeIn(s, waited.space_id ? spaceRow(db, waited.space_id) ?? null : null)) {
      throw badRequest("depends_on lists tasks of this workspace.");
    }
  }
}

export function update(db: Db, id: string, columns: Record<string, string | number | null>, now: string): TaskRow {
  const names = Object.keys(columns);
  if (names.length > 0) {
    db.prepare(`UPDATE tasks SET ${names.map((n) => `${n} = ?`).join(", ")}, updated_at = ? WHERE id = ?`)
      .run(...names.map((n) => columns[n]!), now, id);
  }
  return taskRow(db, id)!;
}

function completedAt(old: TaskRow | null, done: boolean, now: string): string | null {
  if (!done) return null;
  return old?.completed_at ?? now;
}

async function create(runtime: TaskRuntime, { db, person, params, query, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  scopeFor(db, s, query.get("scope"));
  const input = object(body);
  if (!("title" in input)) throw badRequest("title has 1 to 200 characters.");
  const space = targetSpace(db, s.workspace, person.id, input.sub_project_id);
  refuseChange(s, space);
  let parent: TaskRow | null = null;
  if (input.parent_id !== undefined && input.parent_id !== null) {
    parent = typeof input.parent_id === "string" ? taskRow(db, input.parent_id) ?? null : null;
    if (!parent || parent.workspace_id !== s.workspace.id || parent.parent_id !== null) {
      throw badRequest("parent_id names a top-level task of this workspace, or null.");
    }
  }
  const columns = taskColumns(db, s.workspace.id, input);
  refuseHiddenWaits(db, s, columns, null);
  const stage = stageOf(db, s.workspace.id, input.stage_id);
  const now = new Date(runtime.now()).toISOString();
  const id = randomUUID();
  db.transaction(() => {
    const number = (db.prepare("SELECT COALESCE(MAX(number), 0) + 1 AS n FROM tasks WHERE workspace_id = ?").get(s.workspace.id) as { n: number }).n;
    db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, position, parent_id, created_by,
        created_at, updated_at, completed_at, priority) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'normal')`)
      .run(id, s.workspace.id, space?.id ?? null, number, columns.title, stage.id, positionIn(db, stage.id, null, null),
        parent?.id ?? null, person.id, now, now, completedAt(null, stage.done, now));
    update(db, id, columns, now);
    recordActivity(db, id, "created", person.id, now);
    if (parent) recordActivity(db, parent.id, "subtask_added", person.id, now, { title: columns.title });
  })();
  const task = taskRow(db, id)!;
  runtime.events.changed(task);
  await heldAnswer(runtime);
  return { status: 201, body: { task: viewOf(db, task) } };
}

async function change(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { task, standing: s } = taskForChange(db, person.id, params.task!);
  const input = object(body);
  const columns = taskColumns(db, task.workspace_id, input, task);
  refuseHiddenWaits(db, s, columns, task);
  const now = new Date(runtime.now()).toISOString();
  if ("stage_id" in input) {
    const stage = stageOf(db, task.workspace_id, input.stage_id);
    if (stage.id !== task.stage_id) {
      columns.stage_id = stage.id;
      columns.position = positionIn(db, stage.id, null, task.id);
      columns.completed_at = completedAt(task, stage.done, now);
    }
  }
  const next = update(db, task.id, columns, now);
  recordChange(db, task, next, person.id, now);
  runtime.events.changed(next);
  await heldAnswer(runtime);
  return { body: { task: viewOf(db, next) } };
}

async function move(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  const input = object(body);
  if (typeof input.stage_id !== "string") throw badRequest("stage_id names a stage of this workspace.");
  const stage = stageOf(db, task.workspace_id, input.stage_id);
  const before = input.before_id ?? null;
  if (before !== null && !isUuid(before)) throw badRequest("before_id names a task of the stage, or null for the end.");
  const now = new Date(runtime.now()).toISOString();
  const next = update(db, task.id, {
    stage_id: stage.id,
    position: positionIn(db, stage.id, (before as string | null)?.toLowerCase() ?? null, task.id),
    completed_at: completedAt(task, stage.done, now),
  }, now);
  recordChange(db, task, next, person.id, now);
  runtime.events.changed(next);
  await heldAnswer(runtime);
  return { body: { task: viewOf(db, next) } };
}

async function moveScope(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { task, standing: s } = taskForChange(db, person.id, params.task!);
  const space = targetSpace(db, s.workspace, person.id, object(body).sub_project_id);
  refuseChange(s, space);
  const before = audienceIn(db, task.workspace_id, task.space_id);
  const now = new Date(runtime.now()).toISOString();
  // Subtasks go along with their parent.
  db.prepare("UPDATE tasks SET space_id = ?, updated_at = ? WHERE id = ? OR parent_id = ?").run(space?.id ?? null, now, task.id, task.id);
  if ((space?.id ?? null) !== task.space_id) recordActivity(db, task.id, "sub_project", person.id, now, { from: task.space_id, to: space?.id ?? null });
  const next = taskRow(db, task.id)!;
  runtime.events.changed(next, before);
  for (const sub of db.prepare("SELECT * FROM tasks WHERE parent_id = ?").all(task.id) as TaskRow[]) runtime.events.changed(sub, before);
  await heldAnswer(runtime);
  return { body: { task: viewOf(db, next) } };
}

async function archive(runtime: TaskRuntime, { db, person, params }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  const now = new Date(runtime.now()).toISOString();
  const next = task.archived_at ? task : update(db, task.id, { archived_at: now }, now);
  if (!task.archived_at) recordActivity(db, task.id, "archived", person.id, now);
  runtime.events.changed(next);
  await heldAnswer(runtime);
  return {};
}

async function remove(runtime: TaskRuntime, { db, person, params }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  const audience = audienceIn(db, task.workspace_id, task.space_id);
  db.transaction(() => {
    // Others stop waiting for it; its subtasks go with it (the reference cascades).
    const waiting = db.prepare("SELECT id, depends_on FROM tasks WHERE workspace_id = ? AND depends_on LIKE ?")
      .all(task.workspace_id, `%${task.id}%`) as { id: string; depends_on: string }[];
    for (const w of waiting) {
      const rest = (JSON.parse(w.depends_on) as string[]).filter((id) => id !== task.id);
      db.prepare("UPDATE tasks SET depends_on = ? WHERE id = ?").run(JSON.stringify(rest), w.id);
    }
    db.prepare("DELETE FROM tasks WHERE id = ?").run(task.id);
  })();
  runtime.events.deleted(task.workspace_id, task.id, audience);
  await heldAnswer(runtime);
  return {};
}

/** Archived tasks the person may see, newest first. */
function archivedTasks({ db, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const rows = db.prepare(`SELECT t.id, t.title, t.space_id, st.name AS stage, t.archived_at FROM tasks t JOIN stages st ON st.id = t.stage_id
      WHERE t.workspace_id = ? AND t.archived_at IS NOT NULL ORDER BY t.archived_at DESC, t.number DESC`)
    .all(s.workspace.id) as { id: string; title: string; space_id: string | null; stage: string; archived_at: string }[];
  const tasks = rows.filter((t) => canSeeIn(s, spaceRow(db, t.space_id)))
    .map((t) => ({ id: t.id, title: t.title, stage: t.stage, archived_at: t.archived_at }));
  return { body: { tasks } };
}

async function unarchive(runtime: TaskRuntime, { db, person, params }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  const now = new Date(runtime.now()).toISOString();
  if (task.archived_at) {
    const next = update(db, task.id, { archived_at: null }, now);
    recordActivity(db, task.id, "unarchived", person.id, now);
    runtime.events.changed(next);
  }
  await heldAnswer(runtime);
  return {};
}

const DAY = 86_400_000;

/** Open tasks of live workspaces, with their stage's name. */
function openTasks(db: Db, where: string, ...args: unknown[]) {
  return db.prepare(`SELECT t.*, st.name AS stage_name FROM tasks t JOIN stages st ON st.id = t.stage_id
      JOIN workspaces w ON w.id = t.workspace_id
      WHERE ${where} AND t.archived_at IS NULL AND st.done = 0 AND w.deleted_at IS NULL ORDER BY t.due_at IS NULL, t.due_at, t.number`)
    .all(...args) as (TaskRow & { stage_name: string })[];
}

/**
 * The person's open tasks in every workspace, and what needs a look: theirs
 * late, due within two days or untouched for two weeks, and in workspaces
 * they run, late or urgent tasks nobody has.
 */
function myTasks(runtime: TaskRuntime, { db, person }: Context) {
  const workspaces = new Map<string, WorkspaceRow>();
  const workspace = (id: string) => {
    if (!workspaces.has(id)) workspaces.set(id, db.prepare("SELECT * FROM workspaces WHERE id = ?").get(id) as WorkspaceRow);
    return workspaces.get(id)!;
  };
  // As the workspace's own lists show them: an archived Space's tasks are out of sight.
  const mayRead = (t: TaskRow) => canSeeIn(standing(db, person.id, workspace(t.workspace_id)), spaceRow(db, t.space_id));
  const item = (t: TaskRow & { stage_name: string }) => {
    const w = workspace(t.workspace_id);
    return {
      id: t.id, title: t.title, due_at: t.due_at, stage: t.stage_name, priority: t.priority ?? "normal",
      sub_project_id: t.space_id, project_short_id: w.short_id, project_name: w.name,
      project_initials: initials(w.name), project_color: w.color,
    };
  };
  const nowMs = runtime.now();
  const now = new Date(nowMs).toISOString();
  const soon = new Date(nowMs + 2 * DAY).toISOString();
  const still = new Date(nowMs - 14 * DAY).toISOString();
  const mine = openTasks(db, "t.assignee_id = ?", person.id).filter(mayRead);
  const run = openTasks(db, `t.assignee_id IS NULL AND t.workspace_id IN (SELECT workspace_id FROM memberships
      WHERE person_id = ? AND role IN ('owner', 'co-owner', 'admin'))`, person.id)
    .filter((t) => mayRead(t) && ((t.due_at !== null && t.due_at < now) || t.priority === "urgent"));
  const reasonOf = (t: TaskRow): string | null => {
    if (t.due_at !== null && t.due_at < now) return "late";
    if (t.due_at !== null && t.due_at <= soon) return "soon";
    if ((t.updated_at ?? t.created_at) < still) return "stuck";
    return null;
  };
  const attention = [
    ...mine.map((t) => ({ t, reason: reasonOf(t) })).filter((x) => x.reason !== null).map(({ t, reason }) => ({ ...item(t), reason })),
    ...run.map((t) => ({ ...item(t), reason: "unassigned" })),
  ];
  return { body: { tasks: mine.map(item), attention } };
}

export function taskRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "GET", path: "/projects/:project/tasks", handler: workspaceTasks },
    { method: "POST", path: "/projects/:project/tasks", handler: (ctx) => create(runtime, ctx) },
    { method: "PATCH", path: "/tasks/:task", handler: (ctx) => change(runtime, ctx) },
    { method: "DELETE", path: "/tasks/:task", handler: (ctx) => remove(runtime, ctx) },
    { method: "POST", path: "/tasks/:task/move", handler: (ctx) => move(runtime, ctx) },
    { method: "POST", path: "/tasks/:task/scope", handler: (ctx) => moveScope(runtime, ctx) },
    { method: "POST", path: "/tasks/:task/archive", handler: (ctx) => archive(runtime, ctx) },
    { method: "POST", path: "/tasks/:task/unarchive", handler: (ctx) => unarchive(runtime, ctx) },
    { method: "GET", path: "/projects/:project/tasks/archived", handler: archivedTasks },
    { method: "GET", path: "/me/tasks", handler: (ctx) => myTasks(runtime, ctx) },
  ];
}
