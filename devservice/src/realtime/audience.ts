import { standing, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { visibleConversations } from "../views.js";

/** Workspaces a person belongs to, as a member or through a Space grant. */
export function workspacesOf(db: Db, personId: string): string[] {
  const rows = db.prepare(`SELECT workspace_id FROM (SELECT workspace_id FROM memberships WHERE person_id = ?
      UNION SELECT s.workspace_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE g.person_id = ?)
      WHERE workspace_id IN (SELECT id FROM workspaces WHERE deleted_at IS NULL)`)
    .all(personId, personId) as { workspace_id: string }[];
  return rows.map((r) => r.workspace_id);
}

/** Everyone who belongs to a workspace. */
export function workspacePeople(db: Db, workspaceId: string): string[] {
  const rows = db.prepare(`SELECT person_id FROM memberships WHERE workspace_id = ?
      UNION SELECT g.person_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE s.workspace_id = ?`)
    .all(workspaceId, workspaceId) as { person_id: string }[];
  return rows.map((r) => r.person_id);
}

interface ConversationRef { id: string; workspace_id: string; space_id: string | null }

function conversation(db: Db, id: string): ConversationRef | undefined {
  return db.prepare("SELECT id, workspace_id, space_id FROM conversations WHERE id = ?").get(id) as ConversationRef | undefined;
}

function workspaceStanding(db: Db, personId: string, workspaceId: string): Standing {
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(workspaceId) as WorkspaceRow;
  return standing(db, personId, workspace);
}

const reads = (db: Db, personId: string, s: Standing, id: string) =>
  visibleConversations(db, personId, s).some((c) => c.id === id);

/** The people who may read a conversation, and its workspace; null for an unknown one. */
export function conversationAudience(db: Db, conversationId: string): { workspaceId: string; people: string[] } | null {
  const c = conversation(db, conversationId);
  if (!c) return null;
  const people = workspacePeople(db, c.workspace_id)
    .filter((id) => reads(db, id, workspaceStanding(db, id, c.workspace_id), c.id));
  return { workspaceId: c.workspace_id, people };
}
