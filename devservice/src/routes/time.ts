// Time tracking: one running timer per person across workspaces, entries of
// the timer and added by hand, and a workspace's entries of the last days.
import { randomUUID } from "node:crypto";
import { effectiveRole, hasMainAccess, standing, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import { isUuid, queryNumber } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { canSeeIn, scopeFor, spaceRow, taskRow, type TaskRow } from "../tasks/model.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { object } from "./input.js";

interface EntryRow {
  id: string; person_id: string; workspace_id: string; task_id: string | null; note: string; started_at: string;
  stopped_at: string | null; reviewed: number; source: "timer" | "manual"; created_at: string;
}

const DAY = 86_400_000;
/** The longest entry one may add or fix by hand. */
const LONGEST_MS = 7 * DAY;
const NO_ENTRY = "We couldn't find that time entry.";

function entryView(db: Db, e: EntryRow) {
  const task = e.task_id ? taskRow(db, e.task_id) : undefined;
  const who = db.prepare("SELECT name FROM people WHERE id = ?").get(e.person_id) as { name: string } | undefined;
  const w = db.prepare("SELECT short_id, name FROM workspaces WHERE id = ?").get(e.workspace_id) as { short_id: string; name: string };
  return {
    id: e.id, task_id: e.task_id, task_title: task?.title ?? null, note: e.note, started_at: e.started_at, stopped_at: e.stopped_at,
    reviewed: e.reviewed === 1, source: e.source, actor_id: e.person_id, actor_name: who?.name ?? "",
    project_id: e.workspace_id, project_short_id: w.short_id, project_name: w.name,
  };
}

const entryRow = (db: Db, id: string) => db.prepare("SELECT * FROM time_entries WHERE id = ?").get(id) as EntryRow | undefined;

function lastActive(db: Db, personId: string): string | null {
  return (db.prepare("SELECT last_active_at FROM availability WHERE person_id = ?").get(personId) as { last_active_at: string | null } | undefined)
    ?.last_active_at ?? null;
}

function iso(value: unknown, name: string): string {
  if (typeof value !== "string" || Number.isNaN(Date.parse(value))) throw badRequest(`${name} is an ISO time.`);
  return new Date(value).toISOString();
}

/** Tracking time is working: viewers read only. */
function refuseTracking(s: Standing): void {
  if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
  if (effectiveRole(s) === "viewer") throw forbidden("Viewers cannot track time here.");
}

/** A task of the workspace the person may see, or null; entries without a task belong to the Main area. */
function entryTask(db: Db, s: Standing, value: unknown): TaskRow | null {
  if (value === null || value === undefined) {
    if (!hasMainAccess(s)) throw badRequest("Choose a task to keep this time in the Space.");
    return null;
  }
  const task = typeof value === "string" ? taskRow(db, value) : undefined;
  if (!task || task.workspace_id !== s.workspace.id || !canSeeIn(s, spaceRow(db, task.space_id))) {
    throw badRequest("task_id names a task of this workspace, or null.");
  }
  return task;
}

/** Stops every running entry of the person; answers the workspaces whose time changed. */
function stopRunning(db: Db, personId: string, at: string): string[] {
  const running = db.prepare("SELECT * FROM time_entries WHERE person_id = ? AND stopped_at IS NULL").all(personId) as EntryRow[];
  db.prepare("UPDATE time_entries SET stopped_at = ? WHERE person_id = ? AND stopped_at IS NULL").run(at, personId);
  return running.map((e) => e.workspace_id);
}

function timer({ db, person }: Context) {
  const running = db.prepare("SELECT * FROM time_entries WHERE person_id = ? AND stopped_at IS NULL ORDER BY started_at DESC LIMIT 1")
    .get(person.id) as EntryRow | undefined;
  return { body: { running: running ? entryView(db, running) : null, last_active_at: lastActive(db, person.id) } };
}

function start(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  refuseTracking(s);
  const task = entryTask(db, s, object(body).task_id);
  const now = new Date(runtime.now()).toISOString();
  const id = randomUUID();
  const touched = db.transaction(() => {
    const stopped = stopRunning(db, person.id, now);
    db.prepare(`INSERT INTO time_entries (id, person_id, workspace_id, task_id, started_at, source, created_at)
        VALUES (?, ?, ?, ?, ?, 'timer', ?)`).run(id, person.id, s.workspace.id, task?.id ?? null, now, now);
    return stopped;
  })();
  for (const w of new Set([...touched, s.workspace.id])) runtime.events.time(w);
  return { status: 201, body: { entry: entryView(db, entryRow(db, id)!) } };
}

/** One of the person's own entries; other people's entries are read-only to them. */
function ownEntry(db: Db, personId: string, id: string): EntryRow {
  const entry = isUuid(id) ? entryRow(db, id.toLowerCase()) : undefined;
  if (!entry || entry.person_id !== personId) throw notFound(NO_ENTRY);
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(entry.workspace_id) as WorkspaceRow;
  refuseTracking(standing(db, personId, workspace));
  return entry;
}

function stop(runtime: TaskRuntime, { db, person, params }: Context) {
  const entry = ownEntry(db, person.id, params.entry!);
  if (entry.stopped_at === null) {
    db.prepare("UPDATE time_entries SET stopped_at = ? WHERE id = ?").run(new Date(runtime.now()).toISOString(), entry.id);
    runtime.events.time(entry.workspace_id);
  }
  return { body: { entry: entryView(db, entryRow(db, entry.id)!) } };
}

function inScope(db: Db, s: Standing, scope: string, taskId: string | null): boolean {
  const task = taskId ? taskRow(db, taskId) : undefined;
  const spaceId = task?.space_id ?? null;
  if (!canSeeIn(s, spaceRow(db, spaceId))) return false;
  if (scope === "all") return true;
  if (scope === "main") return spaceId === null;
  return spaceId === scope;
}

function entries(runtime: TaskRuntime, { db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const { scope } = scopeFor(db, s, query.get("scope"));
  const days = queryNumber(query, "days", 1, 90) ?? 14;
  const since = new Date(runtime.now() - days * DAY).toISOString();
  const rows = (db.prepare(`SELECT * FROM time_entries WHERE workspace_id = ? AND (started_at >= ? OR stopped_at IS NULL)
      ORDER BY started_at DESC, rowid DESC`).all(s.workspace.id, since) as EntryRow[])
    .filter((e) => inScope(db, s, scope, e.task_id));
  return { body: { entries: rows.map((e) => entryView(db, e)), last_active_at: lastActive(db, person.id) } };
}

function span(startedAt: string, stoppedAt: string | null): void {
  if (stoppedAt === null) return;
  const ms = Date.parse(stoppedAt) - Date.parse(startedAt);
  if (ms <= 0) throw badRequest("stopped_at lies after started_at.");
  if (ms > LONGEST_MS) throw badRequest("An entry lasts at most seven days.");
}

function add(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  refuseTracking(s);
  const input = object(body);
  const task = entryTask(db, s, input.task_id);
  const startedAt = iso(input.started_at, "started_at");
  const stoppedAt = iso(input.stopped_at, "stopped_at");
  span(startedAt, stoppedAt);
  if (Date.parse(stoppedAt) > runtime.now() + DAY) throw badRequest("Time added by hand ends no later than tomorrow.");
  const id = randomUUID();
  db.prepare(`INSERT INTO time_entries (id, person_id, workspace_id, task_id, note, started_at, stopped_at, source, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, 'manual', ?)`)
    .run(id, person.id, s.workspace.id, task?.id ?? null, typeof input.note === "string" ? input.note.slice(0, 200) : "",
      startedAt, stoppedAt, new Date(runtime.now()).toISOString());
  runtime.events.time(s.workspace.id);
  return { status: 201, body: { entry: entryView(db, entryRow(db, id)!) } };
}

function fix(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const entry = ownEntry(db, person.id, params.entry!);
  const input = object(body);
  const next = { ...entry };
  if ("started_at" in input) next.started_at = iso(input.started_at, "started_at");
  if ("stopped_at" in input) next.stopped_at = input.stopped_at === null && entry.stopped_at === null ? null : iso(input.stopped_at, "stopped_at");
  if ("task_id" in input) {
    const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(entry.workspace_id) as WorkspaceRow;
    next.task_id = entryTask(db, standing(db, person.id, workspace), input.task_id)?.id ?? null;
  }
  if ("reviewed" in input) {
    if (typeof input.reviewed !== "boolean") throw badRequest("reviewed is true or false.");
    next.reviewed = input.reviewed ? 1 : 0;
  }
  if (next.stopped_at === null && Date.parse(next.started_at) > runtime.now()) throw badRequest("A running entry started in the past.");
  span(next.started_at, next.stopped_at);
  db.prepare("UPDATE time_entries SET started_at = ?, stopped_at = ?, task_id = ?, reviewed = ? WHERE id = ?")
    .run(next.started_at, next.stopped_at, next.task_id, next.reviewed, entry.id);
  runtime.events.time(entry.workspace_id);
  return { body: { entry: entryView(db, entryRow(db, entry.id)!) } };
}

function removeEntry(runtime: TaskRuntime, { db, person, params }: Context) {
  const entry = ownEntry(db, person.id, params.entry!);
  db.prepare("DELETE FROM time_entries WHERE id = ?").run(entry.id);
  runtime.events.time(entry.workspace_id);
  return {};
}

export function timeRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "GET", path: "/timer", handler: timer },
    { method: "POST", path: "/projects/:project/time/start", handler: (ctx) => start(runtime, ctx) },
    { method: "POST", path: "/time/:entry/stop", handler: (ctx) => stop(runtime, ctx) },
    { method: "GET", path: "/projects/:project/time", handler: (ctx) => entries(runtime, ctx) },
    { method: "POST", path: "/projects/:project/time", handler: (ctx) => add(runtime, ctx) },
    { method: "PATCH", path: "/time/:entry", handler: (ctx) => fix(runtime, ctx) },
    { method: "DELETE", path: "/time/:entry", handler: (ctx) => removeEntry(runtime, ctx) },
  ];
}
