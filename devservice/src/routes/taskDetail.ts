// What the task panel reads beside the task itself: comments, followers and
// the task's history. Reading needs sight of the task; writing a comment
// needs the right to change it, deleting one is the author's.
import { randomUUID } from "node:crypto";
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { hasMainAccess, standing, workspaceFor } from "../access.js";
import { workspacePeople } from "../realtime/audience.js";
import type { FilesRuntime } from "../files/runtime.js";
import { audienceIn, refuseChange, taskFor, taskForChange, type TaskAccess, type TaskRow } from "../tasks/model.js";
import { heldAnswer, type TaskRuntime } from "../tasks/runtime.js";
import { object } from "./input.js";
import { attachable, commentFiles, fileEventReader, MAX_COMMENT_FILES } from "./taskFiles.js";

interface CommentRow { id: string; task_id: string; author_id: string | null; body: string; created_at: string }

function commentView(db: Db, c: CommentRow, files: unknown[] = []) {
  const author = c.author_id
    ? (db.prepare(`SELECT p.name, p.avatar_url, a.person_id IS NOT NULL AS agent FROM people p
        LEFT JOIN chat_agents a ON a.person_id = p.id WHERE p.id = ?`).get(c.author_id) as
        { name: string; avatar_url: string | null; agent: number } | undefined)
    : undefined;
  return {
    id: c.id, body: c.body, author_id: c.author_id, author_name: author?.name ?? "", author_kind: author?.agent ? "agent" : "person",
    author_avatar: author?.avatar_url ?? null, created_at: c.created_at, files,
  };
}

/** One line of the task's history; the panel words it. */
export function recordActivity(db: Db, taskId: string, kind: string, actorId: string | null, at: string, detail: object = {}): void {
  db.prepare("INSERT INTO task_activity (id, task_id, kind, actor_id, at, detail) VALUES (?, ?, ?, ?, ?, ?)")
    .run(randomUUID(), taskId, kind, actorId, at, JSON.stringify(detail));
}

const LIST_FIELDS = ["depends_on", "labels"] as const;
const PLAIN_FIELDS = ["priority", "due_at", "start_at", "subsystem", "notes"] as const;

/** The history lines of one change, from the row before and after it. */
export function recordChange(db: Db, before: TaskRow, after: TaskRow, actorId: string, at: string): void {
  if (before.title !== after.title) recordActivity(db, after.id, "title", actorId, at, { from: before.title, to: after.title });
  if (before.assignee_id !== after.assignee_id) {
    recordActivity(db, after.id, "assignee", actorId, at, { from: before.assignee_id, to: after.assignee_id });
  }
  if (before.stage_id !== after.stage_id) recordActivity(db, after.id, "stage", actorId, at, { from: before.stage_id, to: after.stage_id });
  for (const f of PLAIN_FIELDS) {
    if (before[f] === after[f]) continue;
    const kind = f === "due_at" ? "due" : f === "start_at" ? "start" : f;
    recordActivity(db, after.id, kind, actorId, at, { from: before[f], to: after[f] });
  }
  for (const f of LIST_FIELDS) {
    const was = JSON.parse(before[f]) as string[];
    const now = JSON.parse(after[f]) as string[];
    const added = now.filter((x) => !was.includes(x));
    const removed = was.filter((x) => !now.includes(x));
    if (added.length || removed.length) recordActivity(db, after.id, f, actorId, at, { added, removed });
  }
  if (before.fields !== after.fields) {
    // The history names the fields whose values changed.
    const was = JSON.parse(before.fields) as Record<string, unknown>;
    const now = JSON.parse(after.fields) as Record<string, unknown>;
    const ids = [...new Set([...Object.keys(was), ...Object.keys(now)])].filter((id) => JSON.stringify(was[id]) !== JSON.stringify(now[id]));
    const names = ids.map((id) => (db.prepare("SELECT name FROM task_fields WHERE id = ?").get(id) as { name: string } | undefined)?.name)
      .filter((n): n is string => n !== undefined);
    if (ids.length > 0) recordActivity(db, after.id, "fields", actorId, at, { names });
  }
}

function comments(files: FilesRuntime, { db, person, params }: Context) {
  const access = taskFor(db, person.id, params.task!);
  const rows = db.prepare("SELECT * FROM task_comments WHERE task_id = ? ORDER BY created_at, id").all(access.task.id) as CommentRow[];
  const attached = commentFiles(db, files, access, person.id, rows.map((c) => c.id));
  return { body: { comments: rows.map((c) => commentView(db, c, attached.get(c.id))) } };
}

/** A comment as one reader sees it, files included. */
function commentFor(db: Db, files: FilesRuntime, access: TaskAccess, personId: string, c: CommentRow) {
  return commentView(db, c, commentFiles(db, files, access, personId, [c.id]).get(c.id));
}

async function addComment(runtime: TaskRuntime, files: FilesRuntime, { db, person, params, body }: Context) {
  const access = taskForChange(db, person.id, params.task!);
  const { task } = access;
  const input = object(body);
  const text = typeof input.body === "string" ? input.body.trim() : "";
  const attached = attachable(db, access, person.id, input.attachment_ids, MAX_COMMENT_FILES);
  // Files alone make a comment too.
  if ((text.length === 0 && attached.length === 0) || text.length > 5000) throw badRequest("body has 1 to 5,000 characters.");
  const clientId = input.client_id === undefined || input.client_id === null ? null : input.client_id;
  if (clientId !== null && !isUuid(clientId)) throw badRequest("client_id is a UUID.");
  // The same draft sent again is the comment it already made.
  const repeat = clientId
    ? (db.prepare("SELECT * FROM task_comments WHERE task_id = ? AND author_id = ? AND client_id = ?").get(task.id, person.id, clientId) as CommentRow | undefined)
    : undefined;
  let row = repeat;
  if (!row) {
    const now = new Date(runtime.now()).toISOString();
    const id = randomUUID();
    db.transaction(() => {
      db.prepare("INSERT INTO task_comments (id, task_id, author_id, client_id, body, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .run(id, task.id, person.id, clientId, text, now);
      attached.forEach((a, i) => db.prepare("INSERT INTO task_comment_files (comment_id, attachment_id, position) VALUES (?, ?, ?)").run(id, a.id, i));
    })();
    row = db.prepare("SELECT * FROM task_comments WHERE id = ?").get(id) as CommentRow;
    // Each reader gets the files as Files lets them open them (a restricted file stays out of their copy).
    const workspace = access.standing.workspace;
    for (const reader of audienceIn(db, task.workspace_id, task.space_id)) {
      const theirs = { ...access, standing: standing(db, reader, workspace) };
      const comment = commentFor(db, files, theirs, reader, row);
      runtime.hub.toPeople([reader], { type: "task.comment", project_id: task.workspace_id, task_id: task.id, comment });
    }
  }
  await heldAnswer(runtime);
  return { status: repeat ? 200 : 201, body: { comment: commentFor(db, files, access, person.id, row) } };
}

async function deleteComment(runtime: TaskRuntime, { db, person, params }: Context) {
  const id = params.comment!;
  const row = isUuid(id) ? (db.prepare("SELECT * FROM task_comments WHERE id = ?").get(id.toLowerCase()) as CommentRow | undefined) : undefined;
  if (!row) throw notFound("We couldn't find that comment.");
  const { task } = taskFor(db, person.id, row.task_id);
  if (row.author_id !== person.id) throw forbidden("Only its author can delete a comment.");
  await heldAnswer(runtime);
  db.prepare("DELETE FROM task_comments WHERE id = ?").run(row.id);
  runtime.hub.toPeople(audienceIn(db, task.workspace_id, task.space_id), {
    type: "task.comment_deleted", project_id: task.workspace_id, task_id: task.id, comment_id: row.id,
  });
  return {};
}

function following(db: Db, taskId: string, personId: string) {
  const followers = (db.prepare("SELECT person_id FROM task_followers WHERE task_id = ? ORDER BY person_id").all(taskId) as { person_id: string }[])
    .map((r) => r.person_id);
  return { me: followers.includes(personId), followers };
}

function follow(method: "GET" | "POST" | "DELETE", { db, person, params }: Context) {
  const { task } = taskFor(db, person.id, params.task!);
  if (method === "POST") db.prepare("INSERT OR IGNORE INTO task_followers (task_id, person_id) VALUES (?, ?)").run(task.id, person.id);
  if (method === "DELETE") db.prepare("DELETE FROM task_followers WHERE task_id = ? AND person_id = ?").run(task.id, person.id);
  return { body: following(db, task.id, person.id) };
}

function activity({ db, person, params, query }: Context) {
  const access = taskFor(db, person.id, params.task!);
  const { task } = access;
  const fileEvent = fileEventReader(db, access, person.id);
  const limit = Math.min(Math.max(Number(query.get("limit") ?? 50) || 50, 1), 100);
  const beforeAt = query.get("before_at");
  const beforeId = query.get("before_id") ?? "";
  const rows = (beforeAt
    ? db.prepare(`SELECT * FROM task_activity WHERE task_id = ? AND (at < ? OR (at = ? AND id < ?)) ORDER BY at DESC, id DESC LIMIT ?`)
      .all(task.id, beforeAt, beforeAt, beforeId, limit + 1)
    : db.prepare("SELECT * FROM task_activity WHERE task_id = ? ORDER BY at DESC, id DESC LIMIT ?").all(task.id, limit + 1)) as
    { id: string; kind: string; actor_id: string | null; at: string; detail: string }[];
  const page = rows.slice(0, limit);
  const name = (id: string | null) => (id ? (db.prepare("SELECT name FROM people WHERE id = ?").get(id) as { name: string } | undefined)?.name ?? "" : "");
  const detailOf = (e: { kind: string; detail: string }) => {
    const detail = JSON.parse(e.detail) as Record<string, unknown>;
    return e.kind === "file_added" ? fileEvent(detail) : detail;
  };
  const events = page.map((e) => ({ id: e.id, kind: e.kind, actor_id: e.actor_id, actor_name: name(e.actor_id), at: e.at, detail: detailOf(e) }));
  const last = page.at(-1);
  return { body: { events, next: rows.length > limit && last ? { at: last.at, id: last.id } : null } };
}

const EVERY = new Set(["day", "week", "month"]);

function whole(value: unknown, name: string, low: number, high: number): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < low || value > high) throw badRequest(`${name} is a whole number from ${low} to ${high}.`);
  return value;
}

/** Schedules of the workspace: a new task on a fixed day, done or not. They make Main area tasks, so only its people see them. */
function schedules({ db, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!hasMainAccess(s)) throw forbidden("Only people with the Main area can see this.");
  const rows = db.prepare("SELECT * FROM task_recurring WHERE workspace_id = ? ORDER BY created_at").all(s.workspace.id) as Record<string, unknown>[];
  return { body: { recurring: rows.map((r) => ({ ...r, active: r.active === 1, workspace_id: undefined, created_by: undefined })) } };
}

async function addSchedule(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  refuseChange(s, null);
  const input = object(body);
  const title = typeof input.title === "string" ? input.title.trim() : "";
  if (!title || title.length > 200) throw badRequest("title has 1 to 200 characters.");
  if (typeof input.every !== "string" || !EVERY.has(input.every)) throw badRequest("every is day, week or month.");
  const weekday = input.every === "week" ? whole(input.weekday, "weekday", 0, 6) : null;
  const day = input.every === "month" ? whole(input.day_of_month, "day_of_month", 1, 28) : null;
  // The service picks the hour when none is asked for.
  const hour = input.hour_utc === undefined || input.hour_utc === null ? 8 : whole(input.hour_utc, "hour_utc", 0, 23);
  const priority = typeof input.priority === "string" && ["urgent", "high", "normal", "low"].includes(input.priority) ? input.priority : "normal";
  const assignee = typeof input.assignee_id === "string" && isUuid(input.assignee_id) ? input.assignee_id.toLowerCase() : null;
  if (assignee && !workspacePeople(db, s.workspace.id).includes(assignee)) throw badRequest("assignee_id names someone of this workspace, or null.");
  const id = randomUUID();
  db.prepare(`INSERT INTO task_recurring (id, workspace_id, title, notes, priority, assignee_id, every, weekday, day_of_month, hour_utc, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, s.workspace.id, title, typeof input.notes === "string" ? input.notes.slice(0, 10_000) : "", priority, assignee, input.every, weekday, day, hour,
      person.id, new Date(runtime.now()).toISOString());
  await heldAnswer(runtime);
  return { status: 201, body: {} };
}

export function taskDetailRoutes(runtime: TaskRuntime, files: FilesRuntime): Route[] {
  return [
    { method: "GET", path: "/tasks/:task/comments", handler: (ctx) => comments(files, ctx) },
    { method: "POST", path: "/tasks/:task/comments", handler: (ctx) => addComment(runtime, files, ctx) },
    { method: "DELETE", path: "/comments/:comment", handler: (ctx) => deleteComment(runtime, ctx) },
    { method: "GET", path: "/tasks/:task/follow", handler: (ctx) => follow("GET", ctx) },
    { method: "POST", path: "/tasks/:task/follow", handler: (ctx) => follow("POST", ctx) },
    { method: "DELETE", path: "/tasks/:task/follow", handler: (ctx) => follow("DELETE", ctx) },
    { method: "GET", path: "/tasks/:task/activity", handler: activity },
    { method: "GET", path: "/projects/:project/recurring", handler: schedules },
    { method: "POST", path: "/projects/:project/recurring", handler: (ctx) => addSchedule(runtime, ctx) },
  ];
}
