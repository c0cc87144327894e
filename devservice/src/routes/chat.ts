import { audience, chatFor, chatForWriting } from "../chat/access.js";
import { isUuid, queryIds, queryNumber, seqField } from "../chat/input.js";
import {
  hasSeqAtOrAbove, hasSeqAtOrBelow, insertMessage, messageById, pageAfter, pageBefore,
} from "../chat/messages.js";
import {
  authorsBetween, markDelivered, markRead, readPosition, readsOf, receipts,
} from "../chat/positions.js";
import type { ChatRuntime } from "../chat/runtime.js";
import { fileRows } from "../chat/files.js";
import { baseline, delta } from "../chat/sync.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { conversationView } from "../views.js";
import { object } from "./input.js";

const PAGE_LIMIT = 100;
const BODY_LIMIT = 20_000;
const RECEIPT_IDS = 200;
const STREAM_IDS = 100;
const FILE_LIMIT = 10;

function participants(db: Db, ids: string[]) {
  return db.prepare(`SELECT id AS user_id, name, avatar_url FROM people WHERE id IN (SELECT value FROM json_each(?)) ORDER BY name`)
    .all(JSON.stringify(ids));
}

function detail({ db, person, params }: Context) {
  const { conversation, canPost } = chatFor(db, person.id, params.conversation!);
  return {
    body: {
      conversation: conversationView(db, person.id, conversation),
      participants: participants(db, audience(db, conversation)),
      // Reading a group means being in it; direct, team and Space chats are not left.
      can_leave: conversation.kind === "group",
      can_write: canPost,
    },
  };
}

function messages({ db, person, params, query }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  const cid = conversation.id;
  const limit = queryNumber(query, "limit", 1, PAGE_LIMIT) ?? 50;
  const before = queryNumber(query, "before_seq", 0, Number.MAX_SAFE_INTEGER);
  const after = queryNumber(query, "after_seq", 0, Number.MAX_SAFE_INTEGER);
  if (before !== null && after !== null) throw badRequest("Ask for messages before_seq or after_seq, not both.");
  const window = query.get("window") === "true" || query.get("window") === "1";
  if (after !== null) {
    const page = pageAfter(db, cid, after, limit);
    if (window) return { body: { messages: page.messages, has_older: hasSeqAtOrBelow(db, cid, after), has_newer: page.more } };
    return { body: { messages: page.messages, has_more: page.more, reads: readsOf(db, cid) } };
  }
  const page = pageBefore(db, cid, before, limit);
  if (window) {
    return { body: { messages: page.messages, has_older: page.more, has_newer: before !== null && hasSeqAtOrAbove(db, cid, before) } };
  }
  if (before !== null) return { body: { messages: page.messages, has_more: page.more } };
  return { body: { messages: page.messages, has_more: page.more, reads: readsOf(db, cid) } };
}

function sendInput(body: unknown) {
  const input = object(body);
  if (!isUuid(input.id)) throw badRequest("id is the message's UUID, made by the client.");
  const text = input.body ?? "";
  if (typeof text !== "string" || text.length > BODY_LIMIT) throw badRequest(`body is text of at most ${BODY_LIMIT} characters.`);
  const replyTo = input.reply_to ?? null;
  if (replyTo !== null && !isUuid(replyTo)) throw badRequest("reply_to is the id of a message of this chat, or null.");
  const attachments = input.attachments ?? [];
  if (!Array.isArray(attachments) || attachments.some((a) => !isUuid(a)) || attachments.length > FILE_LIMIT) {
    throw badRequest(`attachments lists at most ${FILE_LIMIT} file ids.`);
  }
  if (text.trim() === "" && attachments.length === 0) throw badRequest("A message needs text or a file.");
  return {
    id: input.id.toLowerCase(), text, replyTo: replyTo?.toLowerCase() ?? null,
    files: [...new Set((attachments as string[]).map((a) => a.toLowerCase()))],
  };
}

const idTaken = () => new ApiFailure(409, "conflict", "That message id is already taken.");

async function send(runtime: ChatRuntime, { db, person, params, body }: Context) {
  const { conversation } = chatForWriting(db, person.id, params.conversation!);
  const input = sendInput(body);
  const stored = db.transaction(() => {
    const existing = db.prepare("SELECT conversation_id, author_id FROM messages WHERE id = ?").get(input.id) as
      { conversation_id: string; author_id: string } | undefined;
    if (existing) {
      // A retry of a message that already arrived: the same message, stored once.
      if (existing.conversation_id !== conversation.id || existing.author_id !== person.id) throw idTaken();
      return null;
    }
    if (input.replyTo !== null && db.prepare("SELECT 1 FROM messages WHERE id = ? AND conversation_id = ?")
      .get(input.replyTo, conversation.id) === undefined) {
      throw badRequest("reply_to is the id of a message of this chat, or null.");
    }
    // Files are the sender's own, made for this chat.
    const files = fileRows(db, input.files);
    if (input.files.some((id) => files.get(id)?.uploader_id !== person.id || files.get(id)?.conversation_id !== conversation.id)) {
      throw badRequest("We couldn't find that file.");
    }
    if (input.files.some((id) => !files.get(id)?.ready)) throw badRequest("That file has not finished uploading.");
    insertMessage(db, {
      id: input.id, conversationId: conversation.id, authorId: person.id, body: input.text, replyTo: input.replyTo,
      createdAt: new Date(runtime.now()).toISOString(), attachments: input.files,
    });
    // Writing is reading: the author has seen everything up to the own message.
    return markRead(db, conversation.id, person.id, Number.MAX_SAFE_INTEGER, runtime.now()).read;
  })();
  const message = messageById(db, input.id)!;
  if (stored) {
    runtime.events.created(conversation, message);
    if (stored.after > stored.before) runtime.events.read(conversation, person.id, stored.after);
  }
  await runtime.holds.answer(conversation.id);
  return { status: stored ? 201 : 200, body: { message } };
}

function read(runtime: ChatRuntime, { db, person, params, body }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  const seq = seqField(object(body));
  const moved = markRead(db, conversation.id, person.id, seq, runtime.now());
  if (moved.read.after > moved.read.before) runtime.events.read(conversation, person.id, moved.read.after);
  if (moved.delivered.after > moved.delivered.before) {
    runtime.events.delivered(conversation, person.id, moved.read.after, moved.delivered.after,
      authorsBetween(db, conversation.id, person.id, moved.delivered));
  }
  return { body: { last_read_seq: moved.read.after } };
}

function delivered(runtime: ChatRuntime, { db, person, params, body }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  const moved = markDelivered(db, conversation.id, person.id, seqField(object(body)), runtime.now());
  if (moved.after > moved.before) {
    runtime.events.delivered(conversation, person.id, readPosition(db, conversation.id, person.id), moved.after,
      authorsBetween(db, conversation.id, person.id, moved));
  }
  return {};
}

function receiptCounts({ db, person, params, query }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  return { body: { messages: receipts(db, conversation, person.id, queryIds(query, RECEIPT_IDS)) } };
}

function streams(runtime: ChatRuntime, { db, person, params, query }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  return { body: { active: runtime.replies.active(conversation.id, queryIds(query, STREAM_IDS)) } };
}

function sync(runtime: ChatRuntime, { db, person, params, query }: Context) {
  const { conversation } = chatFor(db, person.id, params.conversation!);
  const cursor = query.get("cursor");
  const answer = db.transaction(() => cursor === null
    ? baseline(db, conversation.id, person.id, runtime.now())
    : delta(db, conversation.id, person.id, cursor, runtime.now()))();
  return { body: answer };
}

/** Conversation and message routes; `runtime` carries the realtime events and the test controls' state. */
export function chatRoutes(runtime: ChatRuntime): Route[] {
  return [
    { method: "GET", path: "/conversations/:conversation", handler: detail },
    { method: "GET", path: "/conversations/:conversation/messages", handler: messages },
    { method: "POST", path: "/conversations/:conversation/messages", handler: (ctx) => send(runtime, ctx) },
    { method: "POST", path: "/conversations/:conversation/read", handler: (ctx) => read(runtime, ctx) },
    { method: "POST", path: "/conversations/:conversation/delivered", handler: (ctx) => delivered(runtime, ctx) },
    { method: "GET", path: "/conversations/:conversation/receipts", handler: receiptCounts },
    { method: "GET", path: "/conversations/:conversation/streams", handler: (ctx) => streams(runtime, ctx) },
    { method: "GET", path: "/conversations/:conversation/sync", handler: (ctx) => sync(runtime, ctx) },
  ];
}
