// The workspace's own settings, its export, deleting and restoring it, and discovering public ones.
import { canManage, findWorkspace, hasMainAccess, standing, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { memberCount, workspaceFields } from "../views.js";
import { DELETED_KEPT_MS } from "../workspaces/lifecycle.js";
import { requireOwner } from "../workspaces/rights.js";
import { workspaceLook } from "./newWorkspace.js";
import { backgroundKey } from "./spaces.js";
import { object } from "./input.js";

/** Settings are for the workspace's managers; the service decides that, whatever a screen shows. */
function managing(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s) || !canManage(s.role)) throw forbidden("Only the workspace's owners and admins can change its settings.");
  return s;
}

function announce(hub: RealtimeHub, workspaceId: string): void {
  hub.toWorkspace(workspaceId, { type: "project.changed", project_id: workspaceId });
}

const reread = (db: Db, id: string) => db.prepare("SELECT * FROM workspaces WHERE id = ?").get(id) as WorkspaceRow;

function edit({ db, hub, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const input = object(body);
  const look = workspaceLook({ ...workspaceFields(s.workspace), initials: s.workspace.initials ?? "", ...input });
  db.prepare(`UPDATE workspaces SET name = ?, main_space_name = ?, initials = ?, color = ?, visibility = ?, discoverable = ? WHERE id = ?`)
    .run(look.name, look.mainSpaceName === "Main" ? null : look.mainSpaceName, look.initials, look.color, look.visibility,
      look.discoverable ? 1 : 0, s.workspace.id);
  announce(hub, s.workspace.id);
  return { body: { project: workspaceFields(reread(db, s.workspace.id)) } };
}

function description({ db, hub, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const text = object(body).description;
  if (typeof text !== "string" || text.length > 20_000) throw badRequest("description is text of at most 20,000 characters.");
  db.prepare("UPDATE workspaces SET description = ? WHERE id = ?").run(text, s.workspace.id);
  announce(hub, s.workspace.id);
  return { body: { description: text } };
}

function background({ db, hub, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  db.prepare("UPDATE workspaces SET chat_background = ? WHERE id = ?").run(backgroundKey(object(body)), s.workspace.id);
  announce(hub, s.workspace.id);
  return {};
}

function exportWorkspace({ db, person, params }: Context) {
  const s = managing(db, person.id, params.project!);
  const w = s.workspace;
  const all = (sql: string) => db.prepare(sql).all(w.id);
  return {
    body: {
      exported_at: new Date().toISOString(),
      project: workspaceFields(w),
      people: all(`SELECT p.id, p.name, p.email, m.role, m.joined_at FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ?`),
      spaces: all("SELECT id, name, color, purpose, brief, outcome, state, access_mode, archived_at FROM spaces WHERE workspace_id = ?"),
      chats: all(`SELECT c.id, c.kind, c.name, c.space_id, (SELECT json_group_array(json_object('author', p.name, 'body', m.body, 'at', m.created_at))
          FROM messages m JOIN people p ON p.id = m.author_id WHERE m.conversation_id = c.id AND m.deleted_at IS NULL) AS messages
          FROM conversations c WHERE c.workspace_id = ?`).map((c) => ({ ...(c as object), messages: JSON.parse((c as { messages: string }).messages) })),
      tasks: all(`SELECT t.number, t.title, t.notes, s.name AS stage, t.space_id, t.due_at, t.created_at FROM tasks t
          JOIN stages s ON s.id = t.stage_id WHERE t.workspace_id = ? ORDER BY t.number`),
      files: all("SELECT id, name, mime, bytes, created_at FROM attachments WHERE workspace_id = ? AND state = 'ready'"),
      time: [],
      whiteboards: [],
    },
  };
}

function remove({ db, hub, person, params, now }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  requireOwner(s.role, "delete the workspace");
  db.prepare("UPDATE workspaces SET deleted_at = ? WHERE id = ?").run(now(), s.workspace.id);
  db.prepare("DELETE FROM handovers WHERE workspace_id = ?").run(s.workspace.id);
  announce(hub, s.workspace.id);
  return {};
}

function restore({ db, hub, person, params, now }: Context) {
  const w = findWorkspace(db, params.project!, true);
  if (!w || standing(db, person.id, w).role !== "owner") throw notFound("We couldn't find that deleted workspace.");
  if (w.deleted_at! <= now() - DELETED_KEPT_MS) throw new ApiFailure(410, "gone", "It was deleted more than 30 days ago and can't be restored.");
  db.prepare("UPDATE workspaces SET deleted_at = NULL WHERE id = ?").run(w.id);
  announce(hub, w.id);
  return { body: { project: workspaceFields(reread(db, w.id)) } };
}

function discover({ db, person, query }: Context) {
  const q = (query.get("q") ?? "").trim().toLowerCase().slice(0, 200);
  const rows = db.prepare(`SELECT * FROM workspaces WHERE visibility = 'public' AND discoverable = 1 AND deleted_at IS NULL
      ORDER BY name`).all() as WorkspaceRow[];
  const matches = rows.filter((w) => q === "" || w.name.toLowerCase().includes(q) || w.description.toLowerCase().includes(q));
  const lastMessage = db.prepare(`SELECT MAX(m.created_at) AS at FROM messages m JOIN conversations c ON c.id = m.conversation_id
      WHERE c.workspace_id = ?`);
  return {
    body: {
      projects: matches.slice(0, 100).map((w) => {
        const s = standing(db, person.id, w);
        return {
          short_id: w.short_id, name: w.name, initials: workspaceFields(w).initials, color: w.color, description: w.description,
          active_at: (lastMessage.get(w.id) as { at: string | null }).at ?? w.created_at,
          people: memberCount(db, w.id),
          agents: (db.prepare("SELECT COUNT(*) AS n FROM chat_agents WHERE workspace_id = ? AND removed_at IS NULL").get(w.id) as { n: number }).n,
          member: s.role !== null,
          asked: db.prepare("SELECT 1 FROM join_requests WHERE workspace_id = ? AND person_id = ?").get(w.id, person.id) !== undefined,
        };
      }),
    },
  };
}

export const workspaceSettingsRoutes: Route[] = [
  { method: "PATCH", path: "/projects/:project", handler: edit },
  { method: "PUT", path: "/projects/:project/description", handler: description },
  { method: "PUT", path: "/projects/:project/background", handler: background },
  { method: "GET", path: "/projects/:project/export", handler: exportWorkspace },
  { method: "DELETE", path: "/projects/:project", handler: remove },
  { method: "POST", path: "/projects/:project/restore", handler: restore },
  { method: "GET", path: "/discover", handler: discover },
];
