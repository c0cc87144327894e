import type { Db } from "../db.js";
import type { FileLinks } from "./files.js";

// Each database's file links: every path that turns rows into messages signs their files afresh.
const linksByDb = new WeakMap<Db, FileLinks>();

export function useFileLinks(db: Db, links: FileLinks): void {
  linksByDb.set(db, links);
}

/** A stored message as the table holds it, with its author and the quoted message joined in. */
interface MessageJoin {
  id: string; conversation_id: string; seq: number; author_id: string; body: string;
  created_at: string; edited_at: string | null; deleted_at: string | null;
  reply_to: string | null; attachments: string; steps: string; actions: string;
  pinned_at: string | null; forwarded: number; change_seq: number; poll_id: string | null;
  author_name: string; author_avatar: string | null;
  agent_face: number | null; agent_model: string | null; is_agent: number;
  reply_body: string | null; reply_attachments: string | null; reply_deleted_at: string | null;
  reply_author: string | null; reply_exists: number | null;
}

export interface MessageView {
  id: string; seq: number; conversation_id: string;
  author_id: string; author_name: string; author_avatar: string | null; author_kind: "person" | "agent";
  agent_face: number | null; agent_model: string | null;
  body: string;
  reply_to: string | null; reply_body: string | null; reply_author: string | null; reply_deleted: boolean;
  created_at: string; edited_at: string | null; deleted_at: string | null;
  attachments: unknown[]; reactions: { emoji: string; users: { id: string; name: string }[] }[];
  actions: unknown[]; steps: unknown[];
  pinned_at: string | null; forwarded: boolean;
  poll_id?: string;
}

const SELECT = `SELECT m.*, p.name AS author_name, p.avatar_url AS author_avatar,
    a.face AS agent_face, a.model AS agent_model, a.person_id IS NOT NULL AS is_agent,
    r.body AS reply_body, r.attachments AS reply_attachments, r.deleted_at AS reply_deleted_at,
    rp.name AS reply_author, r.id IS NOT NULL AS reply_exists
  FROM messages m
  JOIN people p ON p.id = m.author_id
  LEFT JOIN chat_agents a ON a.person_id = m.author_id
  LEFT JOIN messages r ON r.id = m.reply_to
  LEFT JOIN people rp ON rp.id = r.author_id`;

const QUOTE_LENGTH = 140;

function quote(row: MessageJoin): { body: string | null; author: string | null; deleted: boolean } {
  if (!row.reply_to || !row.reply_exists) return { body: null, author: null, deleted: row.reply_to !== null };
  if (row.reply_deleted_at) return { body: null, author: row.reply_author, deleted: true };
  const text = [...(row.reply_body ?? "")];
  const hasFiles = (JSON.parse(row.reply_attachments ?? "[]") as unknown[]).length > 0;
  const body = text.length === 0 && hasFiles ? "File" : text.slice(0, QUOTE_LENGTH).join("");
  return { body, author: row.reply_author, deleted: false };
}

function reactionsOf(db: Db, ids: string[]): Map<string, MessageView["reactions"]> {
  const byMessage = new Map<string, MessageView["reactions"]>();
  if (ids.length === 0) return byMessage;
  const rows = db.prepare(`SELECT x.message_id, x.emoji, x.person_id, p.name FROM message_reactions x
      JOIN people p ON p.id = x.person_id
      WHERE x.message_id IN (SELECT value FROM json_each(?)) ORDER BY x.created_at, x.person_id`)
    .all(JSON.stringify(ids)) as { message_id: string; emoji: string; person_id: string; name: string }[];
  for (const r of rows) {
    let list = byMessage.get(r.message_id);
    if (!list) byMessage.set(r.message_id, (list = []));
    let reaction = list.find((x) => x.emoji === r.emoji);
    if (!reaction) list.push((reaction = { emoji: r.emoji, users: [] }));
    reaction.users.push({ id: r.person_id, name: r.name });
  }
  return byMessage;
}

function view(db: Db, row: MessageJoin, reactions: MessageView["reactions"]): MessageView {
  const deleted = row.deleted_at !== null;
  const q = quote(row);
  return {
    id: row.id,
    seq: row.seq,
    conversation_id: row.conversation_id,
    author_id: row.author_id,
    author_name: row.author_name,
    author_avatar: row.author_avatar,
    author_kind: row.is_agent ? "agent" : "person",
    agent_face: row.is_agent ? row.agent_face ?? 0 : null,
    agent_model: row.is_agent ? row.agent_model : null,
    body: deleted ? "" : row.body,
    reply_to: row.reply_to,
    reply_body: q.body,
    reply_author: q.author,
    reply_deleted: q.deleted,
    created_at: row.created_at,
    edited_at: row.edited_at,
    deleted_at: row.deleted_at,
    attachments: deleted ? [] : (linksByDb.get(db)?.views(db, JSON.parse(row.attachments)) ?? []),
    reactions: deleted ? [] : reactions,
    actions: deleted ? [] : (JSON.parse(row.actions) as unknown[]),
    steps: JSON.parse(row.steps) as unknown[],
    pinned_at: deleted ? null : row.pinned_at,
    forwarded: row.forwarded === 1,
    ...(row.poll_id ? { poll_id: row.poll_id } : {}),
  };
}

function views(db: Db, rows: MessageJoin[]): MessageView[] {
  const reactions = reactionsOf(db, rows.map((r) => r.id));
  return rows.map((r) => view(db, r, reactions.get(r.id) ?? []));
}

export function messageById(db: Db, id: string): MessageView | undefined {
  const row = db.prepare(`${SELECT} WHERE m.id = ?`).get(id) as MessageJoin | undefined;
  return row ? views(db, [row])[0] : undefined;
}

export interface Page {
  messages: MessageView[];
  /** Messages exist beyond the far end of the page. */
  more: boolean;
}

/** The `limit` messages just below `before` (all when null), oldest first. */
export function pageBefore(db: Db, cid: string, before: number | null, limit: number): Page {
  const rows = db.prepare(`${SELECT} WHERE m.conversation_id = ? AND m.seq < ? ORDER BY m.seq DESC LIMIT ?`)
    .all(cid, before ?? Number.MAX_SAFE_INTEGER, limit + 1) as MessageJoin[];
  const more = rows.length > limit;
  return { messages: views(db, rows.slice(0, limit).reverse()), more };
}

/** The `limit` messages just above `after`, oldest first. */
export function pageAfter(db: Db, cid: string, after: number, limit: number): Page {
  const rows = db.prepare(`${SELECT} WHERE m.conversation_id = ? AND m.seq > ? ORDER BY m.seq LIMIT ?`)
    .all(cid, after, limit + 1) as MessageJoin[];
  return { messages: views(db, rows.slice(0, limit)), more: rows.length > limit };
}

/** Messages changed after a change position, in change order. */
export function changesAfter(db: Db, cid: string, changeSeq: number, limit: number): Page & { last: number } {
  const rows = db.prepare(`${SELECT} WHERE m.conversation_id = ? AND m.change_seq > ? ORDER BY m.change_seq LIMIT ?`)
    .all(cid, changeSeq, limit + 1) as MessageJoin[];
  const taken = rows.slice(0, limit);
  return { messages: views(db, taken), more: rows.length > limit, last: taken.at(-1)?.change_seq ?? changeSeq };
}

export function hasSeqAtOrBelow(db: Db, cid: string, seq: number): boolean {
  return db.prepare("SELECT 1 FROM messages WHERE conversation_id = ? AND seq <= ? LIMIT 1").get(cid, seq) !== undefined;
}

export function hasSeqAtOrAbove(db: Db, cid: string, seq: number): boolean {
  return db.prepare("SELECT 1 FROM messages WHERE conversation_id = ? AND seq >= ? LIMIT 1").get(cid, seq) !== undefined;
}

export function highestSeq(db: Db, cid: string): number {
  return (db.prepare("SELECT COALESCE(MAX(seq), 0) AS n FROM messages WHERE conversation_id = ?").get(cid) as { n: number }).n;
}

/** The next change position of a conversation; every stored change takes one. */
export function nextChange(db: Db, cid: string): number {
  const row = db.prepare(`INSERT INTO chat_change_counters (conversation_id, change_seq) VALUES (?, 1)
      ON CONFLICT (conversation_id) DO UPDATE SET change_seq = change_seq + 1 RETURNING change_seq`).get(cid) as { change_seq: number };
  return row.change_seq;
}

export function currentChange(db: Db, cid: string): number {
  return (db.prepare("SELECT change_seq FROM chat_change_counters WHERE conversation_id = ?").get(cid) as
    { change_seq: number } | undefined)?.change_seq ?? 0;
}

export interface NewMessage {
  id: string; conversationId: string; authorId: string; body: string; replyTo: string | null;
  createdAt: string; steps?: unknown[];
  attachments?: string[]; actions?: unknown[]; pollId?: string; forwarded?: boolean;
}

/** Stores a message at the end of its conversation. */
export function insertMessage(db: Db, m: NewMessage): void {
  const seq = highestSeq(db, m.conversationId) + 1;
  db.prepare(`INSERT INTO messages (id, conversation_id, seq, author_id, body, created_at, reply_to, steps, change_seq,
      attachments, actions, poll_id, forwarded) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(m.id, m.conversationId, seq, m.authorId, m.body, m.createdAt, m.replyTo, JSON.stringify(m.steps ?? []),
      nextChange(db, m.conversationId), JSON.stringify(m.attachments ?? []), JSON.stringify(m.actions ?? []), m.pollId ?? null,
      m.forwarded ? 1 : 0);
}

/** Marks a message changed, so that sync deltas carry it again. */
export function touch(db: Db, id: string, cid: string): void {
  db.prepare("UPDATE messages SET change_seq = ? WHERE id = ?").run(nextChange(db, cid), id);
}
