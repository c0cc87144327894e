// The team's invitations and agents as the people routes list them.
import { randomBytes, randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { inviteKey } from "../routes/invites.js";

/** One-person invitations last 7 days, group links 3. */
export const ONE_PERSON_MS = 7 * 24 * 3_600_000;
export const GROUP_MS = 3 * 24 * 3_600_000;

export function agentMembers(db: Db, workspaceId: string, spaceId: string | null) {
  const rows = db.prepare(`SELECT p.id, p.name, p.avatar_url FROM chat_agents a JOIN people p ON p.id = a.person_id
      WHERE a.workspace_id = ? AND a.removed_at IS NULL ORDER BY p.name`).all(workspaceId) as { id: string; name: string; avatar_url: string | null }[];
  const space = spaceId ? db.prepare("SELECT access_mode FROM spaces WHERE id = ?").get(spaceId) as { access_mode: string } | undefined : undefined;
  const granted = spaceId && space?.access_mode === "restricted"
    ? new Set((db.prepare("SELECT person_id FROM space_grants WHERE space_id = ?").all(spaceId) as { person_id: string }[]).map((r) => r.person_id))
    : null;
  return rows.filter((a) => granted === null || granted.has(a.id))
    .map((a) => ({ user_id: a.id, name: a.name, avatar_url: a.avatar_url, kind: "agent", role: "member" }));
}

export function pendingInviteRows(db: Db, workspaceId: string, now: number) {
  const rows = db.prepare(`SELECT id, email, multi, uses, expires_at FROM invites WHERE workspace_id = ? AND cancelled_at IS NULL
      AND used_at IS NULL AND expires_at > ? ORDER BY created_at`).all(workspaceId, now) as
    { id: string; email: string; multi: number; uses: number; expires_at: number }[];
  return rows.map((r) => ({ id: r.id, email: r.email, multi: r.multi === 1, uses: r.uses, expires_at: new Date(r.expires_at).toISOString() }));
}

export interface MadeInvite {
  id: string;
  token: string;
}

/** Stores an invitation under the hash of a fresh link token; the token itself goes only into the link. */
export function makeInvite(db: Db, w: { workspaceId: string; by: string; email: string; multi: boolean; now: number }): MadeInvite {
  const token = randomBytes(24).toString("base64url");
  const id = randomUUID();
  db.prepare(`INSERT INTO invites (token_hash, id, workspace_id, invited_by, role, created_at, expires_at, email, multi)
      VALUES (?, ?, ?, ?, 'member', ?, ?, ?, ?)`)
    .run(inviteKey(token), id, w.workspaceId, w.by, w.now, w.now + (w.multi ? GROUP_MS : ONE_PERSON_MS), w.email, w.multi ? 1 : 0);
  return { id, token };
}

/** A new link for an existing e-mail invitation: the old link stops working. */
export function renewInvite(db: Db, id: string, now: number): string {
  const token = randomBytes(24).toString("base64url");
  db.prepare("UPDATE invites SET token_hash = ?, created_at = ?, expires_at = ? WHERE id = ?").run(inviteKey(token), now, now + ONE_PERSON_MS, id);
  return token;
}
