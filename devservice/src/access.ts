import type { Db } from "./db.js";
import { forbidden, notFound } from "./errors.js";

export type Role = "owner" | "co-owner" | "admin" | "member" | "viewer";
export type SpaceRole = "member" | "viewer" | "manager";

export interface WorkspaceRow {
  id: string; short_id: string; name: string; color: string; visibility: "private" | "public";
  plan: "free" | "basic" | "pro"; read_only: number; main_space_name: string | null; discoverable: number;
  description: string; team_limit: number | null; task_settings: string; chat_background: string | null;
  created_at: string; initials: string | null; deleted_at: number | null; vorpin_ai: number; credits_used: number;
  topup_left: number; makes_used: number;
}

export interface SpaceRow {
  id: string; workspace_id: string; name: string; color: string; purpose: string;
  access_mode: "project" | "restricted"; state: string; owner_id: string | null; created_by: string | null;
  archived_at: string | null; created_at: string; brief: string; outcome: string; target_at: string | null;
  task_prefix: string; chat_background: string | null; delete_after: string | null;
}

/** What one person may do in one workspace. */
export interface Standing {
  workspace: WorkspaceRow;
  /** The workspace role; null for someone who only holds Space grants or nothing at all. */
  role: Role | null;
  /** Space grants by Space id. */
  grants: Map<string, SpaceRole>;
}

export const canManage = (role: Role | null) => role === "owner" || role === "co-owner" || role === "admin";
export const canWork = (role: Role | null) => role !== null && role !== "viewer";
const keepsEverySpace = (role: Role | null) => role === "owner" || role === "co-owner";

/** A workspace by short id (optionally followed by "-slug") or id; deleted ones only when asked for. */
export function findWorkspace(db: Db, ref: string, deleted = false): WorkspaceRow | undefined {
  const short = /^([0-9a-f]{8})(?:-.*)?$/i.exec(ref)?.[1]?.toLowerCase();
  const row = short
    ? db.prepare("SELECT * FROM workspaces WHERE short_id = ?").get(short) as WorkspaceRow | undefined
    : db.prepare("SELECT * FROM workspaces WHERE id = ?").get(ref.toLowerCase()) as WorkspaceRow | undefined;
  return row && (row.deleted_at !== null) === deleted ? row : undefined;
}

/** The workspace by id when it is not deleted. */
export function liveWorkspace(db: Db, id: string): WorkspaceRow | undefined {
  return db.prepare("SELECT * FROM workspaces WHERE id = ? AND deleted_at IS NULL").get(id) as WorkspaceRow | undefined;
}

export function standing(db: Db, personId: string, workspace: WorkspaceRow): Standing {
  const member = db.prepare("SELECT role FROM memberships WHERE workspace_id = ? AND person_id = ?")
    .get(workspace.id, personId) as { role: Role } | undefined;
  const rows = db.prepare(`SELECT g.space_id, g.role FROM space_grants g JOIN spaces s ON s.id = g.space_id
      WHERE s.workspace_id = ? AND g.person_id = ?`).all(workspace.id, personId) as { space_id: string; role: SpaceRole }[];
  return { workspace, role: member?.role ?? null, grants: new Map(rows.map((r) => [r.space_id, r.role])) };
}

/** Members have the Main area; people with only Space grants do not. */
export const hasMainAccess = (s: Standing) => s.role !== null;
export const isInside = (s: Standing) => s.role !== null || s.grants.size > 0;

/** The role the client works with: a Space-only person works as their best grant allows. */
export function effectiveRole(s: Standing): Role | null {
  if (s.role) return s.role;
  if (s.grants.size === 0) return null;
  return [...s.grants.values()].some((g) => g !== "viewer") ? "member" : "viewer";
}

export function canSeeSpace(s: Standing, space: SpaceRow): boolean {
  if (keepsEverySpace(s.role) || s.grants.has(space.id)) return true;
  return space.access_mode === "project" && s.role !== null;
}

export function canManageSpace(s: Standing, space: SpaceRow): boolean {
  if (keepsEverySpace(s.role)) return true;
  if (s.grants.get(space.id) === "manager") return true;
  return s.role === "admin" && canSeeSpace(s, space);
}

export function visibleSpaces(db: Db, s: Standing, withArchived = false): SpaceRow[] {
  const all = db.prepare(`SELECT * FROM spaces WHERE workspace_id = ? ${withArchived ? "" : "AND archived_at IS NULL"}
      ORDER BY created_at, name`).all(s.workspace.id) as SpaceRow[];
  return all.filter((space) => canSeeSpace(s, space));
}

/** Loads a workspace for someone inside it; outsiders learn nothing about private ones. */
export function workspaceFor(db: Db, personId: string, ref: string): Standing {
  const workspace = findWorkspace(db, ref);
  if (!workspace) throw notFound("We couldn't find that workspace.");
  const s = standing(db, personId, workspace);
  if (isInside(s)) return s;
  if (workspace.visibility === "public") throw forbidden("Only the workspace's team can see this.");
  throw notFound("We couldn't find that workspace.");
}

/** Loads a Space for someone who may see it; anyone else gets a not-found. */
export function spaceFor(db: Db, personId: string, spaceId: string): { space: SpaceRow; standing: Standing } {
  const space = db.prepare("SELECT * FROM spaces WHERE id = ?").get(spaceId.toLowerCase()) as SpaceRow | undefined;
  const workspace = space && liveWorkspace(db, space.workspace_id);
  if (!space || !workspace) throw notFound("We couldn't find that Space.");
  const s = standing(db, personId, workspace);
  if (!canSeeSpace(s, space)) throw notFound("We couldn't find that Space.");
  return { space, standing: s };
}
