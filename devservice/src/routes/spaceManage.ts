// Making, changing and removing Spaces, and who may enter them.
import { randomUUID } from "node:crypto";
import {
  canManage, canManageSpace, canWork, hasMainAccess, spaceFor, workspaceFor,
  type SpaceRole, type SpaceRow, type Standing,
} from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { conversationAudience } from "../realtime/audience.js";
import { SPACE_COLOURS } from "../workspaces/lifecycle.js";
import { SPACE_LIMIT } from "../workspaces/plans.js";
import { recordSpaceActivity, spaceSummary } from "../workspaces/spaceViews.js";
import { email, object } from "./input.js";

const SPACE_ROLES: readonly SpaceRole[] = ["member", "viewer", "manager"];

function spaceName(input: Record<string, unknown>): string {
  const name = typeof input.name === "string" ? input.name.trim() : "";
  if (name === "" || name.length > 60) throw badRequest("A Space needs a name of 1 to 60 characters.");
  return name;
}

function colour(input: Record<string, unknown>): string {
  if (!(SPACE_COLOURS as readonly unknown[]).includes(input.color)) throw badRequest(`color is one of ${SPACE_COLOURS.join(", ")}.`);
  return input.color as string;
}

function activeCount(db: Db, workspaceId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM spaces WHERE workspace_id = ? AND archived_at IS NULL").get(workspaceId) as { n: number }).n;
}

function refuseWhenFull(db: Db, s: Standing): void {
  const limit = SPACE_LIMIT[s.workspace.plan];
  if (limit !== null && activeCount(db, s.workspace.id) >= limit) {
    throw new ApiFailure(409, "space_limit", limit === 0
      ? "Your plan does not include Spaces beyond the first one. Basic and Pro plans have them."
      : `Your plan allows ${limit} Spaces at once. Archive one or change the plan to make another.`);
  }
}

function refuseReadOnly(s: Standing): void {
  if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
}

/** Whether someone may change the Space itself: archive, bring back or remove it. */
const mayRearrange = (s: Standing, space: SpaceRow, personId: string) =>
  hasMainAccess(s) && (canManage(s.role) || space.created_by === personId);

export function announceSpaces(hub: RealtimeHub, workspaceId: string): void {
  hub.toWorkspace(workspaceId, { type: "project.changed", project_id: workspaceId });
}

function create({ db, hub, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const input = object(body);
  if (!hasMainAccess(s) || !canManage(s.role)) throw forbidden("You do not have permission to create a Space in this workspace.");
  refuseReadOnly(s);
  refuseWhenFull(db, s);
  const name = spaceName(input);
  const color = colour(input);
  const id = randomUUID();
  const now = new Date().toISOString();
  db.transaction(() => {
    db.prepare(`INSERT INTO spaces (id, workspace_id, name, color, access_mode, owner_id, created_by, created_at)
        VALUES (?, ?, ?, ?, 'project', NULL, ?, ?)`).run(id, s.workspace.id, name, color, person.id, now);
    db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, ?, 'space', NULL, ?)")
      .run(randomUUID(), s.workspace.id, id, now);
    recordSpaceActivity(db, id, person.id, "made the Space", now);
  })();
  announceSpaces(hub, s.workspace.id);
  return { status: 201, body: { sub_project: spaceSummary(db, db.prepare("SELECT * FROM spaces WHERE id = ?").get(id) as SpaceRow) } };
}

function change({ db, hub, person, params, body }: Context) {
  const { space, standing: s } = spaceFor(db, person.id, params.space!);
  const input = object(body);
  refuseReadOnly(s);
  if (input.archived !== undefined) {
    if (typeof input.archived !== "boolean") throw badRequest("archived is true or false.");
    if (!mayRearrange(s, space, person.id)) throw forbidden("Only the workspace's managers and the Space's maker can archive it.");
    if (input.archived === (space.archived_at !== null)) return { body: { sub_project: spaceSummary(db, space) } };
    if (!input.archived) refuseWhenFull(db, s);
    db.prepare("UPDATE spaces SET archived_at = ?, delete_after = NULL WHERE id = ?")
      .run(input.archived ? new Date().toISOString() : null, space.id);
  } else {
    const grant = s.grants.get(space.id);
    if (!(grant ? grant !== "viewer" : canWork(s.role))) throw forbidden("Viewers cannot change this Space.");
    db.prepare("UPDATE spaces SET name = ?, color = ? WHERE id = ?").run(spaceName(input), colour(input), space.id);
  }
  announceSpaces(hub, s.workspace.id);
  return { body: { sub_project: spaceSummary(db, db.prepare("SELECT * FROM spaces WHERE id = ?").get(space.id) as SpaceRow) } };
}

/** Removes a Space: its work moves back into the workspace and its chats stay with the people who read them. */
function remove({ db, hub, person, params }: Context) {
  const { space, standing: s } = spaceFor(db, person.id, params.space!);
  refuseReadOnly(s);
  if (!mayRearrange(s, space, person.id)) throw forbidden("Only the workspace's managers and the Space's maker can remove it.");
  db.transaction(() => {
    const chats = db.prepare("SELECT id FROM conversations WHERE space_id = ?").all(space.id) as { id: string }[];
    for (const chat of chats) {
      const readers = conversationAudience(db, chat.id)?.people ?? [];
      db.prepare("UPDATE conversations SET space_id = NULL, kind = 'group', name = COALESCE(name, ?) WHERE id = ?").run(space.name, chat.id);
      const add = db.prepare("INSERT OR IGNORE INTO conversation_members (conversation_id, person_id) VALUES (?, ?)");
      for (const reader of readers) add.run(chat.id, reader);
    }
    db.prepare("UPDATE tasks SET space_id = NULL WHERE space_id = ?").run(space.id);
    db.prepare("UPDATE meetings SET space_id = NULL WHERE space_id = ?").run(space.id);
    db.prepare("DELETE FROM spaces WHERE id = ?").run(space.id);
  })();
  announceSpaces(hub, s.workspace.id);
  return {};
}

function requireSpaceManager(db: Db, personId: string, spaceId: string) {
  const found = spaceFor(db, personId, spaceId);
  if (!canManageSpace(found.standing, found.space)) throw forbidden("Only people who manage this Space can change its access.");
  return found;
}

function announceAccess(hub: RealtimeHub, space: SpaceRow, also: string[] = []): void {
  const frame = { type: "space.access_changed", project_id: space.workspace_id, space_id: space.id };
  hub.toWorkspace(space.workspace_id, frame);
  // Someone who just lost their only way in is no longer reached through the workspace.
  if (also.length > 0) hub.toPeople(also, frame);
}

const AGENT_ROWS = `SELECT p.id AS user_id, p.name FROM space_grants g JOIN people p ON p.id = g.person_id
    JOIN chat_agents a ON a.person_id = p.id AND a.removed_at IS NULL WHERE g.space_id = ? ORDER BY p.name`;

function access({ db, person, params }: Context) {
  const { space, standing: s } = spaceFor(db, person.id, params.space!);
  if (!canManageSpace(s, space)) throw forbidden("Only people who manage this Space can see its access.");
  const members = db.prepare(`SELECT p.id AS user_id, p.name, p.email, g.role FROM space_grants g
      JOIN people p ON p.id = g.person_id WHERE g.space_id = ? AND p.id NOT IN (SELECT person_id FROM chat_agents) ORDER BY p.name`)
    .all(space.id);
  return {
    body: {
      mode: space.access_mode,
      can_change_mode: hasMainAccess(s) && canManage(s.role),
      members,
      agents: db.prepare(AGENT_ROWS).all(space.id),
    },
  };
}

function setMode({ db, hub, person, params, body }: Context) {
  const { space, standing: s } = requireSpaceManager(db, person.id, params.space!);
  if (!hasMainAccess(s) || !canManage(s.role)) throw forbidden("Only the workspace's managers can change who can access a Space.");
  const mode = object(body).mode;
  if (mode !== "project" && mode !== "restricted") throw badRequest('mode is "project" or "restricted".');
  db.prepare("UPDATE spaces SET access_mode = ? WHERE id = ?").run(mode, space.id);
  recordSpaceActivity(db, space.id, person.id, mode === "restricted" ? "restricted the Space to invited people" : "opened the Space to the workspace");
  announceAccess(hub, space);
  return {};
}

function grant({ db, hub, person, params, body }: Context) {
  const { space } = requireSpaceManager(db, person.id, params.space!);
  const input = object(body);
  let target: string;
  let role: SpaceRole;
  if (input.user_id !== undefined) {
    // Agents are granted by id; they are always plain members.
    const agent = db.prepare("SELECT person_id FROM chat_agents WHERE person_id = ? AND workspace_id = ? AND removed_at IS NULL")
      .get(String(input.user_id), space.workspace_id) as { person_id: string } | undefined;
    if (!agent) throw notFound("That agent is not on this workspace.");
    if (input.role !== "member") throw badRequest('An agent is granted the role "member".');
    target = agent.person_id;
    role = "member";
  } else {
    const address = email(input);
    if (!(SPACE_ROLES as readonly unknown[]).includes(input.role)) throw badRequest(`role is one of ${SPACE_ROLES.join(", ")}.`);
    role = input.role as SpaceRole;
    const found = db.prepare("SELECT id FROM people WHERE email = ? AND uid IS NOT NULL ORDER BY created_at LIMIT 1").get(address) as
      { id: string } | undefined;
    if (!found) throw notFound("There is no Vorpin account with that email. They need to sign up first.");
    target = found.id;
  }
  db.prepare(`INSERT INTO space_grants (space_id, person_id, role) VALUES (?, ?, ?)
      ON CONFLICT (space_id, person_id) DO UPDATE SET role = excluded.role`).run(space.id, target, role);
  announceAccess(hub, space, [target]);
  return { status: 201 };
}

function revoke({ db, hub, person, params }: Context) {
  const { space } = requireSpaceManager(db, person.id, params.space!);
  const removed = db.prepare("DELETE FROM space_grants WHERE space_id = ? AND person_id = ?").run(space.id, params.user!);
  if (removed.changes === 0) throw notFound("That person holds no grant in this Space.");
  announceAccess(hub, space, [params.user!]);
  return {};
}

export const spaceManageRoutes: Route[] = [
  { method: "POST", path: "/projects/:project/sub-projects", handler: create },
  { method: "PATCH", path: "/sub-projects/:space", handler: change },
  { method: "DELETE", path: "/sub-projects/:space", handler: remove },
  { method: "GET", path: "/spaces/:space/access", handler: access },
  { method: "PUT", path: "/spaces/:space/access", handler: setMode },
  { method: "POST", path: "/spaces/:space/members", handler: grant },
  { method: "DELETE", path: "/spaces/:space/members/:user", handler: revoke },
];
