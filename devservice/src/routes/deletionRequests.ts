// Agents may ask to delete a task; someone whose role can manage decides.
import { canManage, liveWorkspace, standing, workspaceFor } from "../access.js";
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { audienceIn, canSeeIn, spaceRow, taskRow } from "../tasks/model.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { flag, object } from "./input.js";

const DECIDE = "Only owners and admins can decide on these.";

function requests({ db, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!canManage(s.role)) throw forbidden(DECIDE);
  const rows = db.prepare(`SELECT r.id, t.title AS task_title, p.name AS requester_name, r.reason, t.space_id FROM task_deletion_requests r
      JOIN tasks t ON t.id = r.task_id JOIN people p ON p.id = r.requester_id
      WHERE t.workspace_id = ? ORDER BY r.created_at, r.id`).all(s.workspace.id) as
      { id: string; task_title: string; requester_name: string; reason: string; space_id: string | null }[];
  // A manager decides only on tasks they can see: a Space kept from them stays so.
  const requests = rows.filter((r) => canSeeIn(s, spaceRow(db, r.space_id)))
    .map(({ space_id: _space, ...r }) => r);
  return { body: { requests } };
}

/** Removes a task as the task routes do: others stop waiting for it, its subtasks go with it. */
export function deleteTask(db: Db, taskId: string, workspaceId: string): void {
  const waiting = db.prepare("SELECT id, depends_on FROM tasks WHERE workspace_id = ? AND depends_on LIKE ?")
    .all(workspaceId, `%${taskId}%`) as { id: string; depends_on: string }[];
  for (const w of waiting) {
    db.prepare("UPDATE tasks SET depends_on = ? WHERE id = ?").run(JSON.stringify((JSON.parse(w.depends_on) as string[]).filter((id) => id !== taskId)), w.id);
  }
  db.prepare("DELETE FROM tasks WHERE id = ?").run(taskId);
}

function decide(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const id = params.request;
  const row = id && isUuid(id) ? (db.prepare("SELECT * FROM task_deletion_requests WHERE id = ?").get(id.toLowerCase()) as { id: string; task_id: string } | undefined) : undefined;
  const task = row && taskRow(db, row.task_id);
  const workspace = task && liveWorkspace(db, task.workspace_id);
  if (!row || !task || !workspace) throw notFound("We couldn't find that request.");
  const s = standing(db, person.id, workspace);
  if (s.role === null || !canSeeIn(s, spaceRow(db, task.space_id))) throw notFound("We couldn't find that request.");
  if (!canManage(s.role) || workspace.read_only) throw forbidden(DECIDE);
  const approve = flag(object(body), "approve");
  const audience = audienceIn(db, task.workspace_id, task.space_id);
  db.transaction(() => {
    db.prepare("DELETE FROM task_deletion_requests WHERE id = ?").run(row.id);
    if (approve) deleteTask(db, task.id, task.workspace_id);
  })();
  if (approve) runtime.events.deleted(task.workspace_id, task.id, audience);
  return {};
}

export function deletionRequestRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "GET", path: "/projects/:project/deletion-requests", handler: requests },
    { method: "POST", path: "/deletion-requests/:request/decide", handler: (ctx) => decide(runtime, ctx) },
  ];
}
