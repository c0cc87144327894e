// How Spaces read in the lists and on their home.
import type { SpaceRow } from "../access.js";
import type { Db } from "../db.js";
import { spaceCounts } from "../views.js";

export interface Preference {
  favourite: boolean;
  following: boolean;
  notifications: "mentions" | "activity" | "digest" | "muted";
}

export function preferenceOf(db: Db, spaceId: string, personId: string): Preference {
  const row = db.prepare("SELECT favourite, following, notifications FROM space_preferences WHERE space_id = ? AND person_id = ?")
    .get(spaceId, personId) as { favourite: number; following: number; notifications: Preference["notifications"] } | undefined;
  return { favourite: row?.favourite === 1, following: row?.following === 1, notifications: row?.notifications ?? "activity" };
}

const nameOf = (db: Db, id: string | null) =>
  id ? (db.prepare("SELECT name FROM people WHERE id = ?").get(id) as { name: string } | undefined)?.name ?? null : null;

/** Tasks of a Space that are overdue; the stand-in keeps no blocked flag, so none are blocked. */
export function spaceSummary(db: Db, sp: SpaceRow) {
  const c = spaceCounts(db, sp.id, sp.workspace_id);
  return {
    id: sp.id, name: sp.name, color: sp.color, purpose: sp.purpose, access_mode: sp.access_mode,
    owner_name: nameOf(db, sp.owner_id), target_at: sp.target_at, state: sp.state, archived_at: sp.archived_at,
    delete_after: sp.delete_after, created_by: sp.created_by,
    tasks: c.tasks, open_tasks: c.open, done_tasks: c.done, overdue_tasks: c.overdue, blocked_tasks: 0,
    boards: 0, storage_bytes: 0,
  };
}

/** Adds a line to a Space's recent activity. */
export function recordSpaceActivity(db: Db, spaceId: string, actorId: string | null, summary: string, at = new Date().toISOString()): void {
  db.prepare("INSERT INTO space_activity (id, space_id, summary, actor_id, created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?)")
    .run(spaceId, summary, actorId, at);
}

export const ACTIVITY_PAGE = 30;

export function spaceActivity(db: Db, spaceId: string, beforeSeq?: number) {
  const rows = db.prepare(`SELECT a.id, a.summary, a.created_at, p.name AS actor FROM space_activity a
      LEFT JOIN people p ON p.id = a.actor_id WHERE a.space_id = ? AND a.seq < ? ORDER BY a.seq DESC LIMIT ?`)
    .all(spaceId, beforeSeq ?? Number.MAX_SAFE_INTEGER, ACTIVITY_PAGE) as { id: string; summary: string; created_at: string; actor: string | null }[];
  return rows;
}
