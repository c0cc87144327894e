import { randomUUID } from "node:crypto";
import { findWorkspace } from "../access.js";
import { personId as person, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { findConversation, type ConversationRow } from "./access.js";
import type { ReplyEnd } from "./agent.js";
import { highestSeq, insertMessage, messageById, nextChange } from "./messages.js";
import type { ChatRuntime } from "./runtime.js";
import { forgetCursors } from "./sync.js";

const SEED_LIMIT = 100_000;
const ENDS: ReplyEnd[] = ["message", "end", "stay", "vanish"];

function input(body: unknown): Record<string, unknown> {
  return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function conversation(db: Db, ref: unknown): ConversationRow {
  if (typeof ref !== "string" || ref === "") throw badRequest('"conversation" names a conversation by id.');
  const c = findConversation(db, ref);
  if (!c) throw notFound(`There is no conversation ${JSON.stringify(ref)}.`);
  return c;
}

function whole(value: unknown, name: string, min: number, max: number, fallback?: number): number {
  if (value === undefined && fallback !== undefined) return fallback;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}.`);
  }
  return value;
}

function listConversations(db: Db, query: URLSearchParams) {
  const ref = query.get("workspace");
  const workspace = ref === null ? null : findWorkspace(db, ref) ??
    (db.prepare("SELECT * FROM workspaces WHERE seed_key = ?").get(ref) as ReturnType<typeof findWorkspace>);
  if (ref !== null && !workspace) throw notFound(`There is no workspace ${JSON.stringify(ref)}.`);
  const rows = db.prepare(`SELECT c.*, w.seed_key AS workspace_key, s.seed_key AS space_key,
        (SELECT json_group_array(COALESCE(p.seed_key, p.id)) FROM conversation_members m JOIN people p ON p.id = m.person_id
          WHERE m.conversation_id = c.id) AS members,
        (SELECT COUNT(*) FROM messages WHERE conversation_id = c.id) AS message_count
      FROM conversations c JOIN workspaces w ON w.id = c.workspace_id LEFT JOIN spaces s ON s.id = c.space_id
      WHERE ? IS NULL OR c.workspace_id = ? ORDER BY w.seed_key, c.created_at, c.rowid`)
    .all(workspace?.id ?? null, workspace?.id ?? null) as (ConversationRow & { members: string })[];
  return { conversations: rows.map((r) => ({ ...r, members: JSON.parse(r.members) as string[] })) };
}

function createConversation(db: Db, body: unknown) {
  const b = input(body);
  const workspace = typeof b.workspace === "string"
    ? findWorkspace(db, b.workspace) ?? (db.prepare("SELECT * FROM workspaces WHERE seed_key = ?").get(b.workspace) as ReturnType<typeof findWorkspace>)
    : undefined;
  if (!workspace) throw badRequest('"workspace" names a workspace by id, short id or seed key.');
  if (b.kind !== "group" && b.kind !== "direct") throw badRequest('kind is "group" or "direct".');
  const members = Array.isArray(b.members) ? [...new Set(b.members.map((m) => person(db, m)))] : [];
  if (b.kind === "direct" ? members.length !== 2 : members.length < 1) throw badRequest("A direct chat has two members, a group one or more.");
  const id = randomUUID();
  db.transaction(() => {
    db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, NULL, ?, ?, ?)")
      .run(id, workspace.id, b.kind, typeof b.name === "string" ? b.name : null, new Date().toISOString());
    for (const m of members) db.prepare("INSERT INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(id, m);
  })();
  return { id };
}

/** Fills a conversation quietly (no realtime events): setup for paging and sync tests. */
function seedMessages(db: Db, body: unknown) {
  const b = input(body);
  const c = conversation(db, b.conversation);
  const author = person(db, b.author);
  const count = whole(b.count, "count", 1, SEED_LIMIT);
  const template = typeof b.body === "string" && b.body !== "" ? b.body : "Message {n}";
  const first = highestSeq(db, c.id) + 1;
  const end = Date.now();
  const insert = db.prepare(`INSERT INTO messages (id, conversation_id, seq, author_id, body, created_at, change_seq)
      VALUES (?, ?, ?, ?, ?, ?, ?)`);
  db.transaction(() => {
    for (let i = 0; i < count; i++) {
      const seq = first + i;
      insert.run(randomUUID(), c.id, seq, author, template.replaceAll("{n}", String(seq)),
        new Date(end - (count - i) * 1000).toISOString(), nextChange(db, c.id));
    }
  })();
  return { conversation: c.id, first_seq: first, last_seq: first + count - 1 };
}

function removeMember(runtime: ChatRuntime, db: Db, body: unknown) {
  const b = input(body);
  const c = conversation(db, b.conversation);
  if (c.kind !== "group" && c.kind !== "direct") throw badRequest("Only groups and direct chats have members to remove.");
  const who = person(db, b.person);
  const frame = { type: "conversation.members", conversation_id: c.id, user_id: who, left: true };
  // The one who leaves hears it too, so that their caches drop the thread.
  runtime.events.live(c, frame);
  const removed = db.prepare("DELETE FROM conversation_members WHERE conversation_id = ? AND person_id = ?").run(c.id, who).changes;
  return { removed: removed === 1 };
}

async function agentReply(runtime: ChatRuntime, db: Db, body: unknown) {
  const b = input(body);
  const c = conversation(db, b.conversation);
  const then = (b.then ?? "message") as ReplyEnd;
  if (!ENDS.includes(then)) throw badRequest(`then is one of ${ENDS.join(", ")}.`);
  if (b.text !== undefined && typeof b.text !== "string") throw badRequest("text is the reply's text.");
  if (b.steps !== undefined && !Array.isArray(b.steps)) throw badRequest("steps lists the reply's steps.");
  const played = runtime.replies.play({
    conversation: c,
    agentName: typeof b.agent === "string" && b.agent !== "" ? b.agent : "Vorpin Assistant",
    face: whole(b.face, "face", 0, 3, 0),
    model: typeof b.model === "string" ? b.model : null,
    text: (b.text as string | undefined) ?? "Here is what I found.",
    steps: (b.steps as unknown[] | undefined) ?? [],
    chunks: whole(b.chunks, "chunks", 1, 1000, 3),
    intervalMs: whole(b.interval_ms, "interval_ms", 0, 600_000, 50),
    then,
  });
  if (b.wait === true) await played.done;
  return { stream_id: played.streamId, author_id: played.authorId };
}

const KINDS = ["photo", "video", "voice", "document", "file"];

function base64(value: unknown, name: string): Buffer {
  if (typeof value !== "string") throw badRequest(`${name} is base64 text.`);
  return Buffer.from(value, "base64");
}

function optionalWhole(value: unknown, name: string): number | null {
  return value === undefined || value === null ? null : whole(value, name, 0, 1_000_000_000);
}

/** Stores a file of a chat as if its upload had finished. */
function addFile(db: Db, body: unknown) {
  const b = input(body);
  const c = conversation(db, b.conversation);
  const uploader = person(db, b.author);
  if (typeof b.name !== "string" || b.name === "") throw badRequest("name is the file's name.");
  if (typeof b.mime !== "string" || b.mime === "") throw badRequest("mime is the file's type.");
  const kind = b.kind ?? "file";
  if (typeof kind !== "string" || !KINDS.includes(kind)) throw badRequest(`kind is one of ${KINDS.join(", ")}.`);
  const content = base64(b.content_base64, "content_base64");
  const thumb = b.thumb_base64 === undefined ? null : base64(b.thumb_base64, "thumb_base64");
  const peaks = b.peaks === undefined || b.peaks === null ? null : JSON.stringify(b.peaks);
  const id = randomUUID();
  db.prepare(`INSERT INTO chat_files (id, conversation_id, uploader_id, kind, name, mime, bytes, width, height, duration_ms, peaks,
      content, thumb, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, c.id, uploader, kind, b.name, b.mime, typeof b.bytes === "number" ? b.bytes : content.length,
      optionalWhole(b.width, "width"), optionalWhole(b.height, "height"), optionalWhole(b.duration_ms, "duration_ms"), peaks,
      content, thumb, new Date().toISOString());
  return { id };
}

/** One message with everything a bubble can show; announced unless `quiet`. */
function addMessage(runtime: ChatRuntime, db: Db, body: unknown) {
  const b = input(body);
  const c = conversation(db, b.conversation);
  const author = person(db, b.author);
  const id = randomUUID();
  const createdAt = typeof b.created_at === "string" && Number.isFinite(Date.parse(b.created_at))
    ? new Date(b.created_at).toISOString() : new Date(runtime.now()).toISOString();
  db.transaction(() => insertMessage(db, {
    id, conversationId: c.id, authorId: author, body: typeof b.body === "string" ? b.body : "", replyTo: null, createdAt,
    attachments: Array.isArray(b.attachments) ? (b.attachments as string[]) : [],
    steps: Array.isArray(b.steps) ? b.steps : [], actions: Array.isArray(b.actions) ? b.actions : [],
    forwarded: b.forwarded === true,
  }))();
  const message = messageById(db, id)!;
  if (b.quiet !== true) runtime.events.created(c, message);
  return { id, seq: message.seq };
}

/** Test controls of the chat routes, mounted beside the general ones. */
export function chatControlRoutes(db: () => Db, runtime: ChatRuntime): Record<string, ControlHandler> {
  return {
    "GET /chat/conversations": (_body, query) => listConversations(db(), query),
    "POST /chat/conversations": (body) => createConversation(db(), body),
    "POST /chat/messages": (body) => seedMessages(db(), body),
    "POST /chat/members/remove": (body) => removeMember(runtime, db(), body),
    "POST /chat/files": (body) => addFile(db(), body),
    "POST /chat/message": (body) => addMessage(runtime, db(), body),
    "POST /storage/throttle": (body) => {
      runtime.files.throttle = whole(input(body).bytes_per_second, "bytes_per_second", 0, 1_000_000_000);
      return { throttle: runtime.files.throttle };
    },
    "POST /storage/cut": () => ({ cut: runtime.files.cut() }),
    "PUT /embeds/preview": (body) => {
      const b = input(body);
      if (typeof b.url !== "string" || typeof b.title !== "string") throw badRequest("url and title are text.");
      runtime.previews.set(new URL(b.url).href, {
        title: b.title, author: typeof b.author === "string" ? b.author : null, thumb: typeof b.thumb === "string" ? b.thumb : null,
      });
      return { set: true };
    },
    // A member who never signs in: someone to mention, by the name given.
    "POST /chat/people": (body) => {
      const b = input(body);
      const workspace = typeof b.workspace === "string"
        ? findWorkspace(db(), b.workspace) ?? (db().prepare("SELECT * FROM workspaces WHERE seed_key = ?").get(b.workspace) as ReturnType<typeof findWorkspace>)
        : undefined;
      if (!workspace || typeof b.name !== "string" || b.name.trim() === "") throw badRequest('"workspace" names a workspace and "name" the person.');
      const id = randomUUID();
      const at = new Date().toISOString();
      db().transaction(() => {
        db().prepare("INSERT INTO people (id, uid, seed_key, email, name, created_at) VALUES (?, NULL, NULL, ?, ?, ?)").run(id, `${id}@people.test`, b.name, at);
        db().prepare("INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, 'member', ?)").run(workspace.id, id, at);
      })();
      return { id };
    },
    "PUT /chat/skills": (body) => {
      const b = input(body);
      const workspace = typeof b.workspace === "string"
        ? findWorkspace(db(), b.workspace) ?? (db().prepare("SELECT * FROM workspaces WHERE seed_key = ?").get(b.workspace) as ReturnType<typeof findWorkspace>)
        : undefined;
      if (!workspace || !Array.isArray(b.skills)) throw badRequest('"workspace" names a workspace and "skills" lists {name, description, enabled}.');
      // The workspace's pasted skills become these; others stay.
      const at = new Date().toISOString();
      db().transaction(() => {
        db().prepare("DELETE FROM skills WHERE workspace_id = ? AND source = 'paste'").run(workspace.id);
        for (const raw of b.skills as { name: string; description?: string; enabled?: boolean; body?: string }[]) {
          db().prepare(`INSERT INTO skills (id, workspace_id, name, description, body, files, enabled, source, created_at)
              VALUES (?, ?, ?, ?, ?, '{}', ?, 'paste', ?)`)
            .run(randomUUID(), workspace.id, String(raw.name), String(raw.description ?? ""), String(raw.body ?? ""), raw.enabled === false ? 0 : 1, at);
        }
      })();
      return { skills: b.skills.length };
    },
    "POST /chat/agent-reply": (body) => agentReply(runtime, db(), body),
    "DELETE /chat/agent-reply": (_body, query) => ({ dropped: runtime.replies.drop(query.get("stream") ?? "") }),
    "POST /chat/hold-post": (body) => {
      const b = input(body);
      const cid = b.conversation === undefined ? null : conversation(db(), b.conversation).id;
      const status = b.status === undefined ? null : whole(b.status, "status", 400, 599);
      runtime.holds.add(cid, { ms: whole(b.ms, "ms", 0, 600_000, 0), status }, whole(b.count, "count", 1, 1000, 1));
      return { held: true };
    },
    "DELETE /chat/cursors": (_body, query) => {
      const ref = query.get("conversation");
      return { forgotten: forgetCursors(db(), ref === null ? undefined : conversation(db(), ref).id) };
    },
  };
}
