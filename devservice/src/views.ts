import {
  canSeeSpace, hasMainAccess, visibleSpaces,
  type SpaceRow, type Standing, type WorkspaceRow,
} from "./access.js";
import type { Db } from "./db.js";

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return words.slice(0, 2).map((w) => [...w][0]!.toUpperCase()).join("") || "?";
}

export function workspaceFields(w: WorkspaceRow) {
  return {
    id: w.id,
    short_id: w.short_id,
    name: w.name,
    initials: w.initials || initials(w.name),
    color: w.color,
    visibility: w.visibility,
    plan: w.plan,
    read_only: w.read_only === 1,
    main_space_name: w.main_space_name,
    discoverable: w.discoverable === 1,
    description: w.description,
  };
}

export const memberCount = (db: Db, workspaceId: string) =>
  (db.prepare("SELECT COUNT(*) AS n FROM memberships WHERE workspace_id = ?").get(workspaceId) as { n: number }).n;

interface ConversationRow {
  id: string; workspace_id: string; space_id: string | null; kind: "project" | "space" | "group" | "direct";
  name: string | null; created_at: string;
}

/** The conversations of a workspace that this person may read. */
export function visibleConversations(db: Db, personId: string, s: Standing): ConversationRow[] {
  const rows = db.prepare("SELECT * FROM conversations WHERE workspace_id = ? AND merged_into IS NULL ORDER BY created_at").all(s.workspace.id) as ConversationRow[];
  const spaces = new Map(
    (db.prepare("SELECT * FROM spaces WHERE workspace_id = ?").all(s.workspace.id) as SpaceRow[]).map((sp) => [sp.id, sp]),
  );
  const isMember = db.prepare("SELECT 1 FROM conversation_members WHERE conversation_id = ? AND person_id = ?");
  return rows.filter((c) => {
    if (c.kind === "project") return hasMainAccess(s);
    if (c.kind === "space") {
      const space = c.space_id ? spaces.get(c.space_id) : undefined;
      return space !== undefined && space.archived_at === null && canSeeSpace(s, space);
    }
    return isMember.get(c.id, personId) !== undefined;
  });
}

export function unreadIn(db: Db, personId: string, conversationId: string): number {
  const row = db.prepare(`SELECT COUNT(*) AS n FROM messages m
      WHERE m.conversation_id = ? AND m.author_id != ? AND m.deleted_at IS NULL
        AND m.seq > COALESCE((SELECT last_read_seq FROM read_positions WHERE conversation_id = m.conversation_id AND person_id = ?), 0)`)
    .get(conversationId, personId, personId) as { n: number };
  return row.n;
}

export function conversationView(db: Db, personId: string, c: ConversationRow) {
  const last = db.prepare(`SELECT m.*, p.name AS author_name FROM messages m JOIN people p ON p.id = m.author_id
      WHERE m.conversation_id = ? ORDER BY m.seq DESC LIMIT 1`).get(c.id) as
    { body: string; created_at: string; deleted_at: string | null; author_id: string; author_name: string } | undefined;
  const members = c.kind === "group" || c.kind === "direct"
    ? (db.prepare(`SELECT p.id, p.name, p.avatar_url FROM conversation_members cm JOIN people p ON p.id = cm.person_id
        WHERE cm.conversation_id = ?`).all(c.id) as { id: string; name: string; avatar_url: string | null }[])
    : null;
  const other = c.kind === "direct" ? members?.find((m) => m.id !== personId) : undefined;
  const spaceName = c.space_id
    ? (db.prepare("SELECT name FROM spaces WHERE id = ?").get(c.space_id) as { name: string } | undefined)?.name ?? null
    : null;
  return {
    id: c.id,
    kind: c.kind,
    name: c.kind === "space" ? spaceName : c.name,
    project_id: c.workspace_id,
    sub_project_id: c.space_id,
    unread: unreadIn(db, personId, c.id),
    created_at: c.created_at,
    last_at: last?.created_at ?? null,
    last_body: last ? (last.deleted_at ? "" : last.body) : null,
    last_author: last ? (last.author_id === personId ? "You" : last.author_name) : null,
    last_deleted: last ? last.deleted_at !== null : false,
    is_call: (c as { is_call?: number }).is_call === 1,
    member_count: members ? members.length : null,
    other_id: other?.id ?? null,
    other_name: other?.name ?? null,
    other_avatar: other?.avatar_url ?? null,
    other_kind: other ? "person" : null,
    chat_background: null,
  };
}

/** Tasks this person has not looked at yet: made by others since their last visit to the section. */
export function newTasks(db: Db, personId: string, s: Standing): number {
  const spaceIds = visibleSpaces(db, s).map((sp) => sp.id);
  const since = db.prepare(`SELECT COALESCE(
        (SELECT seen_at FROM seen_marks WHERE workspace_id = ? AND person_id = ? AND section = 'tasks'),
        (SELECT joined_at FROM memberships WHERE workspace_id = ? AND person_id = ?),
        '') AS at`).get(s.workspace.id, personId, s.workspace.id, personId) as { at: string };
  const rows = db.prepare(`SELECT space_id FROM tasks WHERE workspace_id = ? AND archived_at IS NULL
      AND created_at > ? AND (created_by IS NULL OR created_by != ?)`).all(s.workspace.id, since.at, personId) as { space_id: string | null }[];
  return rows.filter((t) => (t.space_id === null ? hasMainAccess(s) : spaceIds.includes(t.space_id))).length;
}

export function spaceCounts(db: Db, spaceId: string | null, workspaceId: string) {
  const where = spaceId === null ? "t.space_id IS NULL" : "t.space_id = ?";
  const args = spaceId === null ? [workspaceId] : [workspaceId, spaceId];
  const row = db.prepare(`SELECT COUNT(*) AS tasks,
        COALESCE(SUM(CASE WHEN s.done = 0 THEN 1 ELSE 0 END), 0) AS open,
        COALESCE(SUM(CASE WHEN s.done = 1 THEN 1 ELSE 0 END), 0) AS done,
        COALESCE(SUM(CASE WHEN s.done = 0 AND t.due_at IS NOT NULL AND t.due_at < ? THEN 1 ELSE 0 END), 0) AS overdue
      FROM tasks t JOIN stages s ON s.id = t.stage_id
      WHERE t.workspace_id = ? AND t.archived_at IS NULL AND ${where}`)
    .get(new Date().toISOString(), ...args) as { tasks: number; open: number; done: number; overdue: number };
  return row;
}
