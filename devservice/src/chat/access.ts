import {
  liveWorkspace,
  canSeeSpace, canWork, effectiveRole, hasMainAccess, standing,
  type SpaceRow, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Db } from "../db.js";
import { forbidden, notFound } from "../errors.js";
import { conversationAudience } from "../realtime/audience.js";

export interface ConversationRow {
  id: string; workspace_id: string; space_id: string | null; kind: "project" | "space" | "group" | "direct";
  name: string | null; created_at: string;
}

/** One person's hold on one conversation. */
export interface ChatAccess {
  conversation: ConversationRow;
  workspace: WorkspaceRow;
  standing: Standing;
  canPost: boolean;
}

const NOT_FOUND = "We couldn't find that chat.";
export const VIEWER_REFUSAL = "You can read this chat. Viewers cannot write in it.";

function spaceOf(db: Db, c: ConversationRow): SpaceRow | undefined {
  return c.space_id ? (db.prepare("SELECT * FROM spaces WHERE id = ?").get(c.space_id) as SpaceRow | undefined) : undefined;
}

function isMember(db: Db, conversationId: string, personId: string): boolean {
  return db.prepare("SELECT 1 FROM conversation_members WHERE conversation_id = ? AND person_id = ?")
    .get(conversationId, personId) !== undefined;
}

/** The same rule as the workspace's chat list: team chat with the Main area, Space chats with the Space, others by membership. */
function canRead(db: Db, personId: string, s: Standing, c: ConversationRow, space: SpaceRow | undefined): boolean {
  if (c.kind === "project") return hasMainAccess(s);
  if (c.kind === "space") return space !== undefined && space.archived_at === null && canSeeSpace(s, space);
  return isMember(db, c.id, personId);
}

function mayPost(s: Standing, c: ConversationRow): boolean {
  if (s.workspace.read_only) return false;
  if (c.kind === "project") return canWork(s.role);
  if (c.kind === "space") {
    const grant = c.space_id ? s.grants.get(c.space_id) : undefined;
    return grant ? grant !== "viewer" : canWork(s.role);
  }
  return effectiveRole(s) !== "viewer";
}

export function findConversation(db: Db, id: string): ConversationRow | undefined {
  return db.prepare("SELECT * FROM conversations WHERE id = ?").get(id.toLowerCase()) as ConversationRow | undefined;
}

/** Loads a conversation for someone who may read it; to anyone else it does not exist. */
export function chatFor(db: Db, personId: string, conversationId: string): ChatAccess {
  const conversation = findConversation(db, conversationId);
  if (!conversation) throw notFound(NOT_FOUND);
  const workspace = liveWorkspace(db, conversation.workspace_id);
  if (!workspace) throw notFound(NOT_FOUND);
  const s = standing(db, personId, workspace);
  if (!canRead(db, personId, s, conversation, spaceOf(db, conversation))) throw notFound(NOT_FOUND);
  return { conversation, workspace, standing: s, canPost: mayPost(s, conversation) };
}

/** As chatFor, for a change: readers who may not write get a refusal. */
export function chatForWriting(db: Db, personId: string, conversationId: string): ChatAccess {
  const access = chatFor(db, personId, conversationId);
  if (!access.canPost) {
    throw forbidden(access.workspace.read_only ? "This workspace is read-only." : VIEWER_REFUSAL);
  }
  return access;
}

/** Everyone who may read the conversation: who its realtime events go to and whose receipts count. */
export function audience(db: Db, c: ConversationRow): string[] {
  return conversationAudience(db, c.id)?.people ?? [];
}
