import { randomUUID } from "node:crypto";
import {
  canManage, canSeeSpace, effectiveRole, findWorkspace, hasMainAccess, isInside, spaceFor, standing, workspaceFor,
  type Role, type SpaceRole, type Standing,
} from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { availabilityRows } from "./availability.js";
import { teamCount, teamLimit } from "../workspaces/plans.js";
import { agentMembers, pendingInviteRows } from "../workspaces/team.js";

interface PersonRow { id: string; name: string; avatar_url: string | null }

/** Everyone who belongs to the workspace, with their workspace role (null for Space-only people). */
function everyone(db: Db, workspaceId: string): (PersonRow & { role: Role | null })[] {
  return db.prepare(`SELECT p.id, p.name, p.avatar_url, m.role FROM people p
      LEFT JOIN memberships m ON m.person_id = p.id AND m.workspace_id = ?
      WHERE m.person_id IS NOT NULL OR p.id IN (
        SELECT g.person_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE s.workspace_id = ?)
      ORDER BY p.name`).all(workspaceId, workspaceId) as (PersonRow & { role: Role | null })[];
}

function members(db: Db, viewer: Standing, scope: string | null, viewerId: string) {
  const people = everyone(db, viewer.workspace.id);
  const member = (p: PersonRow, role: Role | SpaceRole | null) =>
    ({ user_id: p.id, name: p.name, avatar_url: p.avatar_url, kind: "person", role });
  if (scope && scope !== "all" && scope !== "main") {
    const { space } = spaceFor(db, viewerId, scope);
    if (space.workspace_id !== viewer.workspace.id) throw notFound("We couldn't find that Space.");
    return people
      .map((p) => ({ p, s: standing(db, p.id, viewer.workspace) }))
      .filter(({ s }) => canSeeSpace(s, space))
      .map(({ p, s }) => member(p, s.grants.get(space.id) ?? s.role));
  }
  if (!hasMainAccess(viewer)) throw forbidden("Only the workspace's members can see its whole team.");
  // Without a scope the list is the team itself: people with a workspace role (the people page).
  return people
    .filter((p) => scope === "all" || p.role !== null)
    .map((p) => member(p, p.role ?? effectiveRole(standing(db, p.id, viewer.workspace))));
}

/** People of the list who are agents ride along with the people, marked as such. */
function withAgents(db: Db, viewer: Standing, scope: string | null, list: ReturnType<typeof members>) {
  const spaceId = scope && scope !== "all" && scope !== "main" ? scope.toLowerCase() : null;
  const agents = agentMembers(db, viewer.workspace.id, spaceId);
  const agentIds = new Set(agents.map((a) => a.user_id));
  return [...list.filter((m) => !agentIds.has(m.user_id)), ...agents];
}

function people({ db, person, params, query, now }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const list = withAgents(db, s, query.get("scope"), members(db, s, query.get("scope"), person.id));
  const requests = canManage(s.role)
    ? db.prepare(`SELECT r.id, p.name, p.avatar_url FROM join_requests r JOIN people p ON p.id = r.person_id
        WHERE r.workspace_id = ? ORDER BY r.created_at`).all(s.workspace.id)
    : [];
  return {
    body: {
      members: list,
      availability: availabilityRows(db, list.filter((m) => m.kind === "person").map((m) => m.user_id)),
      invites: canManage(s.role) ? pendingInviteRows(db, s.workspace.id, now()) : [],
      requests,
      team_count: teamCount(db, s.workspace.id, now()),
      team_limit: teamLimit(s.workspace),
    },
  };
}

function askToJoin({ db, hub, person, params }: Context) {
  const workspace = findWorkspace(db, params.project!);
  if (!workspace) throw notFound("We couldn't find that workspace.");
  const s = standing(db, person.id, workspace);
  if (isInside(s)) throw new ApiFailure(409, "conflict", "You're already in this workspace.");
  if (workspace.visibility !== "public") throw notFound("We couldn't find that workspace.");
  const existing = db.prepare("SELECT id, created_at FROM join_requests WHERE workspace_id = ? AND person_id = ?")
    .get(workspace.id, person.id) as { id: string; created_at: string } | undefined;
  if (existing) return { body: { request: existing } };
  const request = { id: randomUUID(), created_at: new Date().toISOString() };
  db.prepare("INSERT INTO join_requests (id, workspace_id, person_id, created_at) VALUES (?, ?, ?, ?)")
    .run(request.id, workspace.id, person.id, request.created_at);
  const managers = db.prepare("SELECT person_id FROM memberships WHERE workspace_id = ? AND role IN ('owner', 'co-owner', 'admin')")
    .all(workspace.id) as { person_id: string }[];
  hub.toPeople(managers.map((m) => m.person_id), { type: "project.changed", project_id: workspace.id });
  return { status: 201, body: { request } };
}

export const peopleRoutes: Route[] = [
  { method: "GET", path: "/projects/:project/people", handler: people },
  { method: "POST", path: "/projects/:project/join-requests", handler: askToJoin },
];
