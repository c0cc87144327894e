// Saved views of the task page: a name and a query string, private to their
// maker or shared with everyone who may see the scope.
import { randomUUID } from "node:crypto";
import { canManage, standing, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { canChangeIn, scopeFor, spaceRow } from "../tasks/model.js";
import { object } from "./input.js";

interface ViewRow {
  id: string; workspace_id: string; scope: string; name: string; params: string;
  visibility: "private" | "shared"; created_by: string; created_at: string;
}

const NAME_LIMIT = 40;
const PARAMS_LIMIT = 2_000;
const NO_VIEW = "We couldn't find that view.";

const viewJson = (v: ViewRow) => ({ id: v.id, name: v.name, params: v.params, visibility: v.visibility, created_by: v.created_by });

function name(input: Record<string, unknown>): string {
  const value = typeof input.name === "string" ? input.name.trim() : "";
  if (value === "" || [...value].length > NAME_LIMIT) throw badRequest(`name has 1 to ${NAME_LIMIT} characters.`);
  return value;
}

function params(input: Record<string, unknown>): string {
  if (typeof input.params !== "string" || input.params.length > PARAMS_LIMIT) {
    throw badRequest(`params is a query string of at most ${PARAMS_LIMIT} characters.`);
  }
  return input.params.replace(/^\?/, "");
}

/** Whether the person may work in the scope (what sharing a view with it needs). */
function worksIn(db: Db, s: Standing, scope: string): boolean {
  const space = scope === "all" || scope === "main" ? null : spaceRow(db, scope);
  return canChangeIn(s, space);
}

function managesScope(s: Standing, scope: string): boolean {
  return canManage(s.role) || s.grants.get(scope) === "manager";
}

function list({ db, person, params: p, query }: Context) {
  const s = workspaceFor(db, person.id, p.project!);
  const { scope } = scopeFor(db, s, query.get("scope") ?? "main");
  const rows = db.prepare(`SELECT * FROM saved_views WHERE workspace_id = ? AND scope = ?
      AND (visibility = 'shared' OR created_by = ?) ORDER BY created_at, rowid`).all(s.workspace.id, scope, person.id) as ViewRow[];
  return { body: { views: rows.map(viewJson) } };
}

function create({ db, person, params: p, query, body }: Context) {
  const s = workspaceFor(db, person.id, p.project!);
  const { scope } = scopeFor(db, s, query.get("scope") ?? "main");
  const input = object(body);
  const visibility = input.visibility ?? "private";
  if (visibility !== "private" && visibility !== "shared") throw badRequest('visibility is "private" or "shared".');
  if (visibility === "shared" && !worksIn(db, s, scope)) {
    throw forbidden("You can save a personal view, but your role cannot share one with the team.");
  }
  const row: ViewRow = {
    id: randomUUID(), workspace_id: s.workspace.id, scope, name: name(input), params: params(input),
    visibility, created_by: person.id, created_at: new Date().toISOString(),
  };
  db.prepare(`INSERT INTO saved_views (id, workspace_id, scope, name, params, visibility, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(row.id, row.workspace_id, row.scope, row.name, row.params, row.visibility, row.created_by, row.created_at);
  return { status: 201, body: { view: viewJson(row) } };
}

/** A view the person may see, with their standing in its workspace. */
function viewFor(db: Db, personId: string, id: string): { view: ViewRow; standing: Standing } {
  const view = isUuid(id) ? (db.prepare("SELECT * FROM saved_views WHERE id = ?").get(id.toLowerCase()) as ViewRow | undefined) : undefined;
  if (!view) throw notFound(NO_VIEW);
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(view.workspace_id) as WorkspaceRow;
  const s = standing(db, personId, workspace);
  try {
    scopeFor(db, s, view.scope);
  } catch {
    throw notFound(NO_VIEW);
  }
  if (view.visibility === "private" && view.created_by !== personId) throw notFound(NO_VIEW);
  return { view, standing: s };
}

function mayRemove(view: ViewRow, s: Standing, personId: string): boolean {
  return view.created_by === personId || (view.visibility !== "private" && managesScope(s, view.scope));
}

function change({ db, person, params: p, body }: Context) {
  const { view, standing: s } = viewFor(db, person.id, p.view!);
  const allowed = mayRemove(view, s, person.id) && (view.visibility === "private" || worksIn(db, s, view.scope));
  if (!allowed) throw forbidden("Only the person who saved this view, or a manager, can change it.");
  const input = object(body);
  const next = { ...view, name: "name" in input ? name(input) : view.name, params: "params" in input ? params(input) : view.params };
  db.prepare("UPDATE saved_views SET name = ?, params = ? WHERE id = ?").run(next.name, next.params, view.id);
  return { body: { view: viewJson(next) } };
}

function remove({ db, person, params: p }: Context) {
  const { view, standing: s } = viewFor(db, person.id, p.view!);
  if (!mayRemove(view, s, person.id)) throw forbidden("Only the person who saved this view, or a manager, can remove it.");
  db.prepare("DELETE FROM saved_views WHERE id = ?").run(view.id);
  return {};
}

export const taskViewRoutes: Route[] = [
  { method: "GET", path: "/projects/:project/views", handler: list },
  { method: "POST", path: "/projects/:project/views", handler: create },
  { method: "PATCH", path: "/views/:view", handler: change },
  { method: "DELETE", path: "/views/:view", handler: remove },
];
