import { randomBytes } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";
import { changesAfter, currentChange, type MessageView } from "./messages.js";

const DELTA_LIMIT = 100;
/** Cursors kept per reader and conversation: a client that lost an answer may ask with its previous one. */
const KEPT_CURSORS = 20;

export const unknownCursor = () =>
  new ApiFailure(400, "invalid_cursor", "That sync position is no longer known. Start again from a new baseline.");

export interface SyncAnswer {
  bootstrap: boolean;
  cursor: string;
  messages: MessageView[];
  has_more: boolean;
}

function issue(db: Db, cid: string, personId: string, changeSeq: number, now: number): string {
  const cursor = randomBytes(18).toString("base64url");
  db.prepare("INSERT INTO chat_sync_cursors (cursor, conversation_id, person_id, change_seq, issued_at) VALUES (?, ?, ?, ?, ?)")
    .run(cursor, cid, personId, changeSeq, now);
  db.prepare(`DELETE FROM chat_sync_cursors WHERE person_id = ? AND conversation_id = ? AND cursor NOT IN (
      SELECT cursor FROM chat_sync_cursors WHERE person_id = ? AND conversation_id = ? ORDER BY issued_at DESC, rowid DESC LIMIT ?)`)
    .run(personId, cid, personId, cid, KEPT_CURSORS);
  return cursor;
}

/**
 * A baseline names the change position of now: the client then pages the history by seq and
 * follows everything changed after the baseline (edits and deletions of old messages too).
 */
export function baseline(db: Db, cid: string, personId: string, now: number): SyncAnswer {
  return { bootstrap: true, cursor: issue(db, cid, personId, currentChange(db, cid), now), messages: [], has_more: false };
}

/** The changes after a cursor this reader was given for this conversation. */
export function delta(db: Db, cid: string, personId: string, cursor: string, now: number): SyncAnswer {
  const row = db.prepare("SELECT change_seq FROM chat_sync_cursors WHERE cursor = ? AND conversation_id = ? AND person_id = ?")
    .get(cursor, cid, personId) as { change_seq: number } | undefined;
  if (!row) throw unknownCursor();
  const page = changesAfter(db, cid, row.change_seq, DELTA_LIMIT);
  return { bootstrap: false, cursor: issue(db, cid, personId, page.last, now), messages: page.messages, has_more: page.more };
}

/** Forgets every cursor, so that clients must start again from a baseline. */
export function forgetCursors(db: Db, cid?: string): number {
  const result = cid === undefined
    ? db.prepare("DELETE FROM chat_sync_cursors").run()
    : db.prepare("DELETE FROM chat_sync_cursors WHERE conversation_id = ?").run(cid);
  return result.changes;
}
