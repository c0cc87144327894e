// Importing an exported conversation into a private chat: a preview of what
// would arrive and who could read it, then the import itself, once per source message.
import { randomUUID } from "node:crypto";
import { unzipSync } from "fflate";
import { audience } from "../chat/access.js";
import { announce, chatForChange } from "../chat/manage.js";
import { insertMessage } from "../chat/messages.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

export const IMPORT_FILE_BYTES = 12_582_912;
export const IMPORT_MESSAGES = 5_000;
const UNPACKED_BYTES = 64 * 1024 * 1024;
const ZIP_ENTRIES = 2_000;
const SOURCE_NAME = 150;
const SAMPLE = 5;

interface SourceMessage {
  source_id: string;
  author: string;
  at: string;
  body: string;
}

const text = new TextDecoder();

function json(bytes: Uint8Array, what: string): unknown {
  try {
    return JSON.parse(text.decode(bytes));
  } catch {
    throw badRequest(`${what} is not valid JSON.`);
  }
}

function slackMessages(bytes: Buffer, warnings: string[]): SourceMessage[] {
  let entries = 0;
  let unpacked = 0;
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(bytes, {
      filter: (file) => {
        // Refused before anything is inflated past the limits.
        if (++entries > ZIP_ENTRIES || (unpacked += file.originalSize) > UNPACKED_BYTES) throw new Error("too large");
        return file.name.endsWith(".json");
      },
    });
  } catch {
    throw badRequest("This archive is too large or not a ZIP export.");
  }
  const usersFile = Object.keys(files).find((n) => n === "users.json" || n.endsWith("/users.json"));
  if (!usersFile) throw badRequest("The archive has no users.json.");
  const users = new Map<string, string>();
  const listed = json(files[usersFile]!, "users.json");
  for (const u of Array.isArray(listed) ? listed : []) {
    const row = u as { id?: unknown; real_name?: unknown; name?: unknown };
    if (typeof row.id === "string") users.set(row.id, String(row.real_name ?? row.name ?? row.id));
  }
  const out: SourceMessage[] = [];
  for (const [name, data] of Object.entries(files)) {
    if (!name.includes("/") || /(^|\/)(users|channels|groups|dms|mpims|integration_logs)\.json$/.test(name)) continue;
    const list = json(data, name);
    if (!Array.isArray(list)) {
      warnings.push(`${name} holds no message list and was skipped.`);
      continue;
    }
    for (const m of list as { ts?: unknown; user?: unknown; text?: unknown; subtype?: unknown; client_msg_id?: unknown }[]) {
      if (typeof m.ts !== "string" || typeof m.text !== "string" || m.subtype) continue;
      out.push({
        source_id: typeof m.client_msg_id === "string" ? m.client_msg_id : `${name}:${m.ts}`,
        author: users.get(String(m.user)) ?? "Unknown person",
        at: new Date(Number(m.ts) * 1000).toISOString(),
        body: m.text,
      });
    }
  }
  return out;
}

function teamsMessages(bytes: Buffer): SourceMessage[] {
  const parsed = json(bytes, "The file");
  const list = Array.isArray(parsed) ? parsed : (parsed as { value?: unknown })?.value;
  if (!Array.isArray(list)) throw badRequest("Choose a JSON array or an object containing a value array.");
  const out: SourceMessage[] = [];
  for (const m of list as { id?: unknown; createdDateTime?: unknown; from?: { user?: { displayName?: unknown } }; body?: { content?: unknown } }[]) {
    if (typeof m.id !== "string" || typeof m.body?.content !== "string") continue;
    const at = typeof m.createdDateTime === "string" && !Number.isNaN(Date.parse(m.createdDateTime)) ? m.createdDateTime : new Date(0).toISOString();
    out.push({
      source_id: m.id,
      author: typeof m.from?.user?.displayName === "string" ? m.from.user.displayName : "Unknown person",
      at,
      // Exported bodies are HTML; only their text comes in.
      body: m.body.content.replace(/<[^>]*>/g, "").replace(/&nbsp;/g, " ").replace(/&amp;/g, "&").replace(/&lt;/g, "<").replace(/&gt;/g, ">").trim(),
    });
  }
  return out;
}

function readInput(body: unknown) {
  const input = object(body);
  if (input.format !== "slack" && input.format !== "teams") throw badRequest('format is "slack" or "teams".');
  const sourceName = typeof input.source_name === "string" ? input.source_name.trim() : "";
  if (!sourceName || sourceName.length > SOURCE_NAME) throw badRequest(`source_name is 1 to ${SOURCE_NAME} characters.`);
  if (typeof input.file !== "string" || input.file.length > Math.ceil(IMPORT_FILE_BYTES / 3) * 4 + 4) throw badRequest("Choose an export under 12 MB.");
  const bytes = Buffer.from(input.file, "base64");
  if (bytes.length > IMPORT_FILE_BYTES) throw badRequest("Choose an export under 12 MB.");
  return { input, format: input.format as "slack" | "teams", sourceName, bytes };
}

function parse(db: Db, cid: string, format: "slack" | "teams", sourceName: string, bytes: Buffer) {
  const warnings: string[] = [];
  const all = (format === "slack" ? slackMessages(bytes, warnings) : teamsMessages(bytes)).sort((a, b) => a.at.localeCompare(b.at));
  if (all.length > IMPORT_MESSAGES) throw badRequest("An import takes up to 5,000 messages.");
  const known = db.prepare("SELECT 1 FROM chat_imports WHERE conversation_id = ? AND source_name = ? AND source_id = ?");
  const fresh = all.filter((m) => known.get(cid, sourceName, m.source_id) === undefined);
  if (fresh.length < all.length) warnings.push(`${all.length - fresh.length} messages were imported before and will be skipped.`);
  return { fresh, warnings };
}

function people(db: Db, ids: string[]) {
  return db.prepare("SELECT id AS user_id, name FROM people WHERE id IN (SELECT value FROM json_each(?)) ORDER BY name").all(JSON.stringify(ids)) as
    { user_id: string; name: string }[];
}

function privateChat(db: Db, personId: string, cid: string) {
  const { conversation } = chatForChange(db, personId, cid);
  if (conversation.kind !== "group" && conversation.kind !== "direct") throw badRequest("Imports go into direct and group chats only.");
  return conversation;
}

function preview({ db, person, params, body }: Context) {
  const c = privateChat(db, person.id, params.conversation!);
  const { format, sourceName, bytes } = readInput(body);
  const { fresh, warnings } = parse(db, c.id, format, sourceName, bytes);
  return { body: { count: fresh.length, people: people(db, audience(db, c)), warnings, sample: fresh.slice(0, SAMPLE) } };
}

function run(runtime: ChatRuntime, { db, hub, person, params, body }: Context) {
  const c = privateChat(db, person.id, params.conversation!);
  const { input, format, sourceName, bytes } = readInput(body);
  if (input.confirm !== true) throw badRequest("Confirm the import.");
  const readers = audience(db, c).sort();
  const previewed = Array.isArray(input.audience) ? [...new Set(input.audience.map(String))].sort() : [];
  if (JSON.stringify(readers) !== JSON.stringify(previewed)) {
    throw new ApiFailure(409, "audience_changed", "The people in this chat changed. Preview the import again.");
  }
  const { fresh } = parse(db, c.id, format, sourceName, bytes);
  const record = db.prepare("INSERT INTO chat_imports (conversation_id, source_name, source_id, message_id) VALUES (?, ?, ?, ?)");
  db.transaction(() => {
    for (const m of fresh) {
      const id = randomUUID();
      insertMessage(db, {
        id, conversationId: c.id, authorId: person.id, replyTo: null, createdAt: new Date(runtime.now()).toISOString(),
        body: `*${m.author} · ${m.at} · imported from ${sourceName}*\n\n${m.body}`,
      });
      record.run(c.id, sourceName, m.source_id, id);
    }
  })();
  // One list change instead of a notification per imported message.
  if (fresh.length > 0) announce(hub, db, c, { type: "conversation.members", imported: fresh.length });
  return { body: { imported: fresh.length } };
}

export function chatImportRoutes(runtime: ChatRuntime): Route[] {
  return [
    { method: "POST", path: "/conversations/:conversation/import-preview", handler: preview },
    { method: "POST", path: "/conversations/:conversation/import", handler: (ctx) => run(runtime, ctx) },
  ];
}
