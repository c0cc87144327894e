import type { Db } from "../db.js";
import type { RealtimeFrame, RealtimeHub } from "../realtime/hub.js";
import { audience, type ConversationRow } from "./access.js";
import type { MessageView } from "./messages.js";

/** The chat's own name as alerts name it: null for team and direct chats. */
function chatName(db: Db, c: ConversationRow): string | null {
  if (c.kind === "space" && c.space_id) {
    return (db.prepare("SELECT name FROM spaces WHERE id = ?").get(c.space_id) as { name: string } | undefined)?.name ?? null;
  }
  return c.kind === "group" ? c.name : null;
}

/** Publishes chat changes to everyone who may read the conversation at the moment of the change. */
export class ChatEvents {
  constructor(
    private readonly hub: RealtimeHub,
    private readonly db: () => Db,
  ) {}

  private toReaders(c: ConversationRow, frame: RealtimeFrame): void {
    this.hub.toPeople(audience(this.db(), c), frame);
  }

  created(c: ConversationRow, message: MessageView): void {
    const db = this.db();
    const shortId = (db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(c.workspace_id) as { short_id: string }).short_id;
    this.toReaders(c, {
      type: "message.created", message, conversation_id: c.id, project_id: c.workspace_id, project_short_id: shortId,
      kind: c.kind, chat: chatName(db, c),
    });
  }

  updated(c: ConversationRow, message: MessageView): void {
    this.toReaders(c, { type: "message.updated", message, conversation_id: c.id });
  }

  deleted(c: ConversationRow, message: MessageView): void {
    this.toReaders(c, { type: "message.deleted", message, conversation_id: c.id });
  }

  /** Everyone's view shows read positions, and the reader's other windows update their badges. */
  read(c: ConversationRow, userId: string, lastReadSeq: number): void {
    this.toReaders(c, { type: "read.updated", conversation_id: c.id, user_id: userId, last_read_seq: lastReadSeq });
  }

  /** Only the authors whose messages just reached the reader's device have receipts to refresh. */
  delivered(c: ConversationRow, userId: string, lastReadSeq: number, lastDeliveredSeq: number, authors: string[]): void {
    const readers = new Set(audience(this.db(), c));
    this.hub.toPeople(authors.filter((a) => a !== userId && readers.has(a)), {
      type: "delivered.updated", conversation_id: c.id, user_id: userId,
      last_read_seq: lastReadSeq, last_delivered_seq: lastDeliveredSeq,
    });
  }

  /** Live-reply and typing frames. */
  live(c: ConversationRow, frame: RealtimeFrame, except?: string): void {
    this.hub.toPeople(audience(this.db(), c).filter((id) => id !== except), frame);
  }
}
