// What the chat management routes share: who may change a chat, who is in it,
// and the list rows a person sees.
import { canManage, canSeeSpace, standing, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { audience, chatFor, type ChatAccess, type ConversationRow } from "./access.js";

export interface PersonalState {
  state: "archived" | "deleted";
  left_chat: number;
}

export function personalState(db: Db, cid: string, personId: string): PersonalState | undefined {
  return db.prepare("SELECT state, left_chat FROM chat_personal_states WHERE conversation_id = ? AND person_id = ?")
    .get(cid, personId) as PersonalState | undefined;
}

/** A chat that may be changed by someone who may write in it. */
export function chatForChange(db: Db, personId: string, cid: string): ChatAccess {
  const access = chatFor(db, personId, cid);
  if (!access.canPost) throw forbidden("You can read this chat, but you can't change it.");
  return access;
}

/** Whether the person is someone who may be in a chat of this workspace, and in this Space when it has one. */
export function mayJoin(db: Db, personId: string, workspaceId: string, spaceId: string | null): boolean {
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(workspaceId) as Standing["workspace"];
  const s = standing(db, personId, workspace);
  if (spaceId === null) return s.role !== null || s.grants.size > 0;
  const space = db.prepare("SELECT * FROM spaces WHERE id = ?").get(spaceId) as Parameters<typeof canSeeSpace>[1] | undefined;
  return space !== undefined && canSeeSpace(s, space);
}

export function isAgent(db: Db, personId: string): boolean {
  return db.prepare("SELECT 1 FROM chat_agents WHERE person_id = ?").get(personId) !== undefined;
}

export function memberIds(db: Db, cid: string): string[] {
  return (db.prepare("SELECT person_id FROM conversation_members WHERE conversation_id = ?").all(cid) as { person_id: string }[])
    .map((r) => r.person_id);
}

/** People and agents the workspace (or the chat's Space) has who are not in the chat yet. */
export function addable(db: Db, c: ConversationRow): { user_id: string; name: string; avatar_url: string | null; kind: string }[] {
  const inside = new Set(memberIds(db, c.id));
  const rows = db.prepare(`SELECT p.id, p.name, p.avatar_url, (a.person_id IS NOT NULL) AS agent FROM people p
      LEFT JOIN chat_agents a ON a.person_id = p.id
      WHERE p.id IN (SELECT person_id FROM memberships WHERE workspace_id = ?
        UNION SELECT g.person_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE s.workspace_id = ?
        UNION SELECT person_id FROM chat_agents WHERE workspace_id = ?)
      ORDER BY agent, p.name`).all(c.workspace_id, c.workspace_id, c.workspace_id) as
    { id: string; name: string; avatar_url: string | null; agent: number }[];
  return rows
    .filter((r) => !inside.has(r.id) && (r.agent === 1 || mayJoin(db, r.id, c.workspace_id, c.space_id)))
    .map((r) => ({ user_id: r.id, name: r.name, avatar_url: r.avatar_url, kind: r.agent ? "agent" : "person" }));
}

/** Managers of the workspace may change any chat's filing and watchers; members their own chats'. */
export function managesWorkspace(s: Standing): boolean {
  return canManage(s.role);
}

/** The conversation that a merged chat now lives in (following chains), or the chat itself. */
export function mergedTarget(db: Db, cid: string): ConversationRow | undefined {
  let row = db.prepare("SELECT * FROM conversations WHERE id = ?").get(cid.toLowerCase()) as (ConversationRow & { merged_into: string | null }) | undefined;
  for (let hops = 0; row?.merged_into && hops < 10; hops++) {
    row = db.prepare("SELECT * FROM conversations WHERE id = ?").get(row.merged_into) as typeof row;
  }
  return row;
}

/** Tells everyone who may read the chat, and those named, that its membership or listing changed. */
export function announce(hub: RealtimeHub, db: Db, c: ConversationRow, frame: Record<string, unknown> & { type: string }, also: string[] = []): void {
  const shortId = (db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(c.workspace_id) as { short_id: string }).short_id;
  hub.toPeople([...audience(db, c), ...also], { project_id: c.workspace_id, project_short_id: shortId, conversation_id: c.id, ...frame });
}

export function requireConversation(db: Db, cid: string): ConversationRow {
  const row = db.prepare("SELECT * FROM conversations WHERE id = ?").get(cid.toLowerCase()) as ConversationRow | undefined;
  if (!row) throw notFound("We couldn't find that chat.");
  return row;
}
