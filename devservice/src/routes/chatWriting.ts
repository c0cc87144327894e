// What writing in a chat needs besides the message itself: files prepared for a
// message and sent to the storage host, the mentions of me not yet seen, and
// the person card's block and direct chat.
import { randomUUID } from "node:crypto";
import { workspaceFor } from "../access.js";
import { chatFor, chatForWriting, findConversation } from "../chat/access.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import type { StorageHost } from "../storage/server.js";
import type { ObjectSink } from "../storage/sessions.js";
import { conversationView } from "../views.js";
import { nameText, object, text } from "./input.js";

export const CHAT_FILE_BYTES = 524_288_000;
const THUMB_BYTES = 10_485_760;
// The stand-in keeps the bytes of files up to this size to serve them back; larger ones hold none.
const KEPT_BYTES = 64 * 1024 * 1024;
const BUCKET = "vorpin-dev-chat";
const PEAKS = 48;

function whole(input: Record<string, unknown>, name: string, min: number, max: number): number | null {
  const value = input[name];
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}, or null.`);
  }
  return value;
}

function kindOf(mime: string, voice: boolean): string {
  if (voice) return "voice";
  if (["image/jpeg", "image/png", "image/gif", "image/webp", "image/avif"].includes(mime)) return "photo";
  if (["video/mp4", "video/webm", "video/quicktime", "video/ogg", "video/x-m4v"].includes(mime)) return "video";
  if (["application/pdf", "text/plain", "text/csv"].includes(mime) || mime.startsWith("application/vnd.openxmlformats-officedocument")) return "document";
  return "file";
}

/** Collects a session's bytes and stores them on the file's row once storage holds it all. */
function rowSink(db: Db, id: string, column: "content" | "thumb", size: number): ObjectSink {
  const parts: Buffer[] = [];
  const keep = size <= KEPT_BYTES;
  return {
    write: (bytes) => void (keep && parts.push(Buffer.from(bytes))),
    seal: () => {
      db.prepare(`UPDATE chat_files SET ${column} = ?${column === "content" ? ", ready = 1" : ""} WHERE id = ?`).run(Buffer.concat(parts), id);
    },
  };
}

export function chatWritingRoutes(runtime: ChatRuntime, storage: StorageHost): Route[] {
  function prepareUpload({ db, person, params, body }: Context) {
    const { conversation } = chatForWriting(db, person.id, params.conversation!);
    const input = object(body);
    const name = nameText(input, "name", 255);
    const mime = text(input, "mime", 255).toLowerCase();
    const bytes = whole(input, "bytes", 1, CHAT_FILE_BYTES);
    if (bytes === null) throw badRequest(`bytes is a whole number from 1 to ${CHAT_FILE_BYTES}.`);
    const voice = input.voice === true;
    let peaks: number[] | null = null;
    if (voice) {
      if (!Array.isArray(input.peaks) || input.peaks.length !== PEAKS || input.peaks.some((p) => !Number.isInteger(p) || p < 0 || p > 100)) {
        throw badRequest(`peaks lists ${PEAKS} whole numbers from 0 to 100.`);
      }
      peaks = input.peaks as number[];
    }
    const thumbBytes = whole(input, "thumb_bytes", 1, THUMB_BYTES);
    const id = randomUUID();
    db.prepare(`INSERT INTO chat_files (id, conversation_id, uploader_id, kind, name, mime, bytes, width, height, duration_ms, peaks,
        content, thumb, created_at, ready) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, 0)`)
      .run(id, conversation.id, person.id, kindOf(mime, voice), name, mime, bytes, whole(input, "width", 1, 100_000),
        whole(input, "height", 1, 100_000), whole(input, "duration_ms", 0, 86_400_000), peaks ? JSON.stringify(peaks) : null,
        Buffer.alloc(0), new Date(runtime.now()).toISOString());
    const file = storage.sessions.start(BUCKET, `chat/${id}`, mime, bytes, rowSink(db, id, "content", bytes));
    const thumb = thumbBytes === null ? null : storage.sessions.start(BUCKET, `chat/${id}.thumb.jpg`, "image/jpeg", thumbBytes, rowSink(db, id, "thumb", thumbBytes));
    return {
      status: 201,
      body: { attachment_id: id, upload_url: storage.uploadUrl(file), ...(thumb ? { thumb_upload_url: storage.uploadUrl(thumb) } : {}) },
    };
  }

  function mentions({ db, person, params }: Context) {
    const { conversation } = chatFor(db, person.id, params.conversation!);
    const rows = db.prepare(`SELECT m.id, m.seq FROM messages m
        WHERE m.conversation_id = ? AND m.author_id != ? AND m.deleted_at IS NULL
          AND instr(lower(m.body), lower('@' || ?)) > 0
          AND NOT EXISTS (SELECT 1 FROM chat_mentions_seen s WHERE s.person_id = ? AND s.message_id = m.id)
        ORDER BY m.seq`).all(conversation.id, person.id, person.name, person.id);
    return { body: { mentions: rows } };
  }

  function mentionSeen({ db, person, params, hub }: Context) {
    const { conversation } = chatFor(db, person.id, params.conversation!);
    const message = db.prepare("SELECT id FROM messages WHERE id = ? AND conversation_id = ?")
      .get(params.message!.toLowerCase(), conversation.id) as { id: string } | undefined;
    if (!message) throw notFound("We couldn't find that message.");
    const added = db.prepare("INSERT OR IGNORE INTO chat_mentions_seen (person_id, message_id, seen_at) VALUES (?, ?, ?)")
      .run(person.id, message.id, new Date(runtime.now()).toISOString()).changes;
    if (added) hub.toPeople([person.id], { type: "chat.mention_seen", conversation_id: conversation.id, message_id: message.id });
    return {};
  }

  function blockAuthor({ db, person, params }: Context) {
    const row = db.prepare("SELECT conversation_id, author_id FROM messages WHERE id = ?").get(params.message!.toLowerCase()) as
      { conversation_id: string; author_id: string } | undefined;
    if (!row) throw notFound("We couldn't find that message.");
    chatFor(db, person.id, row.conversation_id);
    if (row.author_id === person.id) throw badRequest("You can't block yourself.");
    db.prepare("INSERT OR IGNORE INTO person_blocks (person_id, blocked_id, at) VALUES (?, ?, ?)")
      .run(person.id, row.author_id, new Date(runtime.now()).toISOString());
    return {};
  }

  function openDirect({ db, person, params, body }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const input = object(body);
    if (input.kind !== "direct") throw badRequest('kind is "direct".');
    const other = typeof input.user_id === "string" ? input.user_id.toLowerCase() : "";
    if (other === person.id) throw badRequest("Pick someone else to message.");
    const member = db.prepare("SELECT 1 FROM memberships WHERE workspace_id = ? AND person_id = ?").get(s.workspace.id, other);
    if (!member) throw notFound("We couldn't find that person in this workspace.");
    if (!s.role) throw forbidden("You can't start chats here.");
    const existing = db.prepare(`SELECT c.id FROM conversations c
        WHERE c.workspace_id = ? AND c.kind = 'direct'
          AND (SELECT COUNT(*) FROM conversation_members m WHERE m.conversation_id = c.id) = 2
          AND EXISTS (SELECT 1 FROM conversation_members m WHERE m.conversation_id = c.id AND m.person_id = ?)
          AND EXISTS (SELECT 1 FROM conversation_members m WHERE m.conversation_id = c.id AND m.person_id = ?)`)
      .get(s.workspace.id, person.id, other) as { id: string } | undefined;
    let id = existing?.id;
    if (!id) {
      id = randomUUID();
      const made = id;
      db.transaction(() => {
        db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, NULL, 'direct', NULL, ?)")
          .run(made, s.workspace.id, new Date(runtime.now()).toISOString());
        for (const m of [person.id, other]) db.prepare("INSERT INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(made, m);
      })();
    }
    return { status: existing ? 200 : 201, body: { conversation: conversationView(db, person.id, findConversation(db, id)!) } };
  }

  return [
    { method: "POST", path: "/conversations/:conversation/uploads", handler: prepareUpload },
    { method: "GET", path: "/conversations/:conversation/mentions", handler: mentions },
    { method: "PUT", path: "/conversations/:conversation/mentions/:message/seen", handler: mentionSeen },
    { method: "POST", path: "/messages/:message/block-author", handler: blockAuthor },
    { method: "POST", path: "/projects/:project/conversations", handler: openDirect },
  ];
}
