import { createHash, randomUUID } from "node:crypto";
import { liveWorkspace, standing, type WorkspaceRow } from "../access.js";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";
import type { Person } from "../identity.js";
import type { Context, PublicContext, Route } from "../router.js";
import { initials, workspaceFields } from "../views.js";
import { teamCount, teamLimit } from "../workspaces/plans.js";

export interface InviteDeps {
  clock: Clock;
}

/** How long an invite link works. */
export const INVITE_LIFE_MS = 7 * 24 * 3_600_000;
const TOKEN = /^[A-Za-z0-9_-]{8,128}$/;

interface InviteRow {
  token_hash: string;
  workspace_id: string;
  invited_by: string | null;
  role: string;
  created_at: number;
  expires_at: number;
  cancelled_at: number | null;
  used_by: string | null;
  used_at: number | null;
  multi: number;
}

export type InviteProblem = "used" | "expired" | "cancelled" | "gone" | "missing" | "already_member";

/** Invites are kept by a hash of their link's token: the link is the only key to them. */
export function inviteKey(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

function load(db: Db, token: string): InviteRow | undefined {
  if (!TOKEN.test(token)) return undefined;
  return db.prepare("SELECT * FROM invites WHERE token_hash = ?").get(inviteKey(token)) as InviteRow | undefined;
}

const isMember = (db: Db, person: Person, workspace: WorkspaceRow) => standing(db, person.id, workspace).role !== null;

/** What stops `reader` from using the invite, in the order the page explains it. */
function problemOf(db: Db, row: InviteRow | undefined, workspace: WorkspaceRow | undefined, reader: Person | null, now: number): InviteProblem | null {
  if (!row) return "missing";
  if (!workspace) return "gone";
  // A member opening the link does not use it up: it stays for the person it was meant for.
  if (reader && isMember(db, reader, workspace)) return "already_member";
  if (row.cancelled_at !== null) return "cancelled";
  if (row.used_at !== null && row.multi === 0) return "used";
  if (now >= row.expires_at) return "expired";
  return null;
}

function project(db: Db, person: Person, workspace: WorkspaceRow) {
  return { ...workspaceFields(workspace), role: standing(db, person.id, workspace).role };
}

function read(deps: InviteDeps) {
  return ({ db, params, viewer }: PublicContext) => {
    const row = load(db, params.token!);
    const workspace = row ? liveWorkspace(db, row.workspace_id) : undefined;
    const reader = viewer ?? null;
    const problem = problemOf(db, row, workspace, reader, deps.clock.now());
    if (!row || !workspace) return { body: { invite: null, project: null, problem } };
    const by = row.invited_by ? (db.prepare("SELECT name FROM people WHERE id = ?").get(row.invited_by) as { name: string } | undefined) : undefined;
    return {
      body: {
        invite: {
          project_name: workspace.name,
          project_initials: initials(workspace.name),
          project_color: workspace.color,
          invited_by_name: by?.name ?? "",
        },
        project: reader && problem === "already_member" ? project(db, reader, workspace) : null,
        problem,
      },
    };
  };
}

function accept(deps: InviteDeps) {
  return ({ db, hub, params, person }: Context) => {
    const gone = () => new ApiFailure(404, "not_found", "This invite was already used or has expired. Ask for a new one.");
    const answer = db.transaction(() => {
      const row = load(db, params.token!);
      const workspace = row ? liveWorkspace(db, row.workspace_id) : undefined;
      const problem = problemOf(db, row, workspace, person, deps.clock.now());
      if (problem === "already_member") return { joined: null, body: { project: project(db, person, workspace!) } };
      if (problem !== null) throw gone();
      const now = deps.clock.now();
      // A link for one person already holds a seat; a group link needs a free one.
      const limit = teamLimit(workspace!);
      const count = teamCount(db, workspace!.id, now);
      if (limit !== null && (row!.multi === 1 ? count >= limit : count > limit)) {
        throw new ApiFailure(409, "team_full", "This team is full. Ask whoever invited you to make room or upgrade the plan, then open the link again.");
      }
      if (row!.multi === 1) {
        db.prepare("UPDATE invites SET uses = uses + 1 WHERE token_hash = ?").run(row!.token_hash);
      } else {
        // Only the first acceptance takes it, even when two arrive together.
        const taken = db.prepare("UPDATE invites SET used_by = ?, used_at = ? WHERE token_hash = ? AND used_at IS NULL").run(person.id, now, row!.token_hash);
        if (taken.changes !== 1) throw gone();
      }
      db.prepare("INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, ?, ?)")
        .run(workspace!.id, person.id, row!.role, new Date(now).toISOString());
      return { joined: workspace!.id, body: { project: project(db, person, workspace!) } };
    })();
    if (answer.joined) hub.toWorkspace(answer.joined, { type: "project.changed", project_id: answer.joined });
    return { body: answer.body };
  };
}

export interface SeedInvite {
  token: string;
  workspace: string;
  by?: string;
  role?: "member" | "viewer" | "admin";
  used_by?: string;
  cancelled?: boolean;
  /** How long ago it was made; 8 gives an expired one. */
  age_days?: number;
}

/** Adds the seed's demo invites; workspaces and people are named by their seed keys. */
export function applyInviteSeed(db: Db, invites: SeedInvite[] | undefined, now = Date.now()): void {
  const id = (table: "workspaces" | "people", key: string): string => {
    const row = db.prepare(`SELECT id FROM ${table} WHERE seed_key = ?`).get(key) as { id: string } | undefined;
    if (!row) throw new Error(`seed invite names an unknown ${table === "people" ? "person" : "workspace"} "${key}"`);
    return row.id;
  };
  db.transaction(() => {
    for (const invite of invites ?? []) {
      if (!TOKEN.test(invite.token)) throw new Error(`seed invite token "${invite.token}" is not 8 to 128 of A-Z a-z 0-9 _ -`);
      const created = now - (invite.age_days ?? 1) * 24 * 3_600_000;
      db.prepare(`INSERT INTO invites (token_hash, id, workspace_id, invited_by, role, created_at, expires_at, cancelled_at, used_by, used_at)
          VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
        .run(inviteKey(invite.token), randomUUID(), id("workspaces", invite.workspace), invite.by ? id("people", invite.by) : null, invite.role ?? "member",
          created, created + INVITE_LIFE_MS, invite.cancelled ? now : null, invite.used_by ? id("people", invite.used_by) : null,
          invite.used_by ? now : null);
    }
  })();
}

export function inviteRoutes(deps: InviteDeps): Route[] {
  return [
    { method: "GET", path: "/invites/:token", public: true, viewer: true, secret: [], handler: read(deps) },
    { method: "POST", path: "/invites/:token/accept", handler: accept(deps) },
  ];
}
