import type { Db } from "../db.js";
import { audience, type ConversationRow } from "./access.js";
import { highestSeq } from "./messages.js";

export function readPosition(db: Db, cid: string, personId: string): number {
  return (db.prepare("SELECT last_read_seq FROM read_positions WHERE conversation_id = ? AND person_id = ?")
    .get(cid, personId) as { last_read_seq: number } | undefined)?.last_read_seq ?? 0;
}

export function deliveredPosition(db: Db, cid: string, personId: string): number {
  return (db.prepare("SELECT last_seq FROM delivered_positions WHERE conversation_id = ? AND person_id = ?")
    .get(cid, personId) as { last_seq: number } | undefined)?.last_seq ?? 0;
}

export function readsOf(db: Db, cid: string): { user_id: string; last_read_seq: number }[] {
  return db.prepare("SELECT person_id AS user_id, last_read_seq FROM read_positions WHERE conversation_id = ? ORDER BY person_id")
    .all(cid) as { user_id: string; last_read_seq: number }[];
}

interface Moved {
  before: number;
  after: number;
}

/** Positions only move forward and never past the newest message. */
function target(db: Db, cid: string, seq: number, current: number): number {
  return Math.max(current, Math.min(seq, highestSeq(db, cid)));
}

/** When each position moved, so that message info can say when a message was read or delivered. */
function mark(db: Db, cid: string, personId: string, kind: "read" | "delivered", seq: number, at: number): void {
  db.prepare("INSERT INTO chat_position_marks (conversation_id, person_id, kind, seq, at) VALUES (?, ?, ?, ?, ?)")
    .run(cid, personId, kind, seq, new Date(at).toISOString());
}

function raiseDelivered(db: Db, cid: string, personId: string, seq: number, at: number): Moved {
  const before = deliveredPosition(db, cid, personId);
  const after = target(db, cid, seq, before);
  if (after > before) {
    db.prepare(`INSERT INTO delivered_positions (conversation_id, person_id, last_seq) VALUES (?, ?, ?)
        ON CONFLICT (conversation_id, person_id) DO UPDATE SET last_seq = excluded.last_seq`).run(cid, personId, after);
    mark(db, cid, personId, "delivered", after, at);
  }
  return { before, after };
}

/** The first time the person's position of that kind reached `seq`, or null. */
export function reachedAt(db: Db, cid: string, personId: string, kind: "read" | "delivered", seq: number): string | null {
  return (db.prepare(`SELECT at FROM chat_position_marks WHERE conversation_id = ? AND person_id = ? AND kind = ? AND seq >= ?
      ORDER BY seq LIMIT 1`).get(cid, personId, kind, seq) as { at: string } | undefined)?.at ?? null;
}

/** A message read is a message delivered, so reading raises both. */
export function markRead(db: Db, cid: string, personId: string, seq: number, at = Date.now()): { read: Moved; delivered: Moved } {
  const before = readPosition(db, cid, personId);
  const after = target(db, cid, seq, before);
  if (after > before) {
    db.prepare(`INSERT INTO read_positions (conversation_id, person_id, last_read_seq) VALUES (?, ?, ?)
        ON CONFLICT (conversation_id, person_id) DO UPDATE SET last_read_seq = excluded.last_read_seq`).run(cid, personId, after);
    mark(db, cid, personId, "read", after, at);
  }
  return { read: { before, after }, delivered: raiseDelivered(db, cid, personId, after, at) };
}

export function markDelivered(db: Db, cid: string, personId: string, seq: number, at = Date.now()): Moved {
  return raiseDelivered(db, cid, personId, seq, at);
}

/** Authors of other people's messages in (before, after]. */
export function authorsBetween(db: Db, cid: string, personId: string, moved: Moved): string[] {
  return (db.prepare(`SELECT DISTINCT author_id FROM messages WHERE conversation_id = ? AND seq > ? AND seq <= ?
      AND author_id != ? AND deleted_at IS NULL`).all(cid, moved.before, moved.after, personId) as { author_id: string }[])
    .map((r) => r.author_id);
}

export interface Receipt {
  id: string;
  recipient_count: number;
  delivered_count: number;
  read_count: number;
}

/** Receipt counts of the asker's own stored messages among the ids; others' and unknown ids are left out. */
export function receipts(db: Db, c: ConversationRow, personId: string, ids: string[]): Receipt[] {
  const rows = db.prepare(`SELECT id, seq FROM messages WHERE conversation_id = ? AND author_id = ? AND deleted_at IS NULL
      AND id IN (SELECT value FROM json_each(?)) ORDER BY seq`).all(c.id, personId, JSON.stringify(ids)) as { id: string; seq: number }[];
  if (rows.length === 0) return [];
  const others = audience(db, c).filter((id) => id !== personId);
  const read = new Map(readsOf(db, c.id).map((r) => [r.user_id, r.last_read_seq]));
  const delivered = new Map((db.prepare("SELECT person_id, last_seq FROM delivered_positions WHERE conversation_id = ?")
    .all(c.id) as { person_id: string; last_seq: number }[]).map((r) => [r.person_id, r.last_seq]));
  return rows.map(({ id, seq }) => {
    let deliveredCount = 0;
    let readCount = 0;
    for (const p of others) {
      const r = read.get(p) ?? 0;
      if (r >= seq) readCount += 1;
      if (r >= seq || (delivered.get(p) ?? 0) >= seq) deliveredCount += 1;
    }
    return { id, recipient_count: others.length, delivered_count: deliveredCount, read_count: readCount };
  });
}
