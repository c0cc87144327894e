import { chatFor, chatForWriting, type ChatAccess } from "../chat/access.js";
import { messageById, touch, type MessageView } from "../chat/messages.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

const BODY_LIMIT = 20_000;
const EMOJI_LIMIT = 32;

const gone = () => new ApiFailure(409, "conflict", "That message was deleted.");

/** A message of a chat this person may read; anything else does not exist for them. */
function messageFor(db: Db, personId: string, id: string, writing: boolean): { access: ChatAccess; message: MessageView } {
  const message = messageById(db, id.toLowerCase());
  if (!message) throw notFound("We couldn't find that message.");
  try {
    const access = (writing ? chatForWriting : chatFor)(db, personId, message.conversation_id);
    return { access, message };
  } catch (e) {
    if (e instanceof ApiFailure && e.status === 404) throw notFound("We couldn't find that message.");
    throw e;
  }
}

function ownMessage(db: Db, personId: string, id: string): { access: ChatAccess; message: MessageView } {
  const found = messageFor(db, personId, id, true);
  if (found.message.author_id !== personId) throw forbidden("Only its author can change a message.");
  return found;
}

function edit(runtime: ChatRuntime, { db, person, params, body }: Context) {
  const { access, message } = ownMessage(db, person.id, params.message!);
  const text = object(body).body;
  if (typeof text !== "string" || text.trim() === "" || text.length > BODY_LIMIT) {
    throw badRequest(`body is text of 1 to ${BODY_LIMIT} characters.`);
  }
  if (message.deleted_at) throw gone();
  db.transaction(() => {
    db.prepare("UPDATE messages SET body = ?, edited_at = ? WHERE id = ?").run(text, new Date(runtime.now()).toISOString(), message.id);
    touch(db, message.id, message.conversation_id);
  })();
  const updated = messageById(db, message.id)!;
  runtime.events.updated(access.conversation, updated);
  return { body: { message: updated } };
}

function remove(runtime: ChatRuntime, { db, person, params }: Context) {
  const { access, message } = ownMessage(db, person.id, params.message!);
  if (message.deleted_at) return {};
  db.transaction(() => {
    db.prepare("UPDATE messages SET body = '', attachments = '[]', pinned_at = NULL, deleted_at = ? WHERE id = ?")
      .run(new Date(runtime.now()).toISOString(), message.id);
    db.prepare("DELETE FROM message_reactions WHERE message_id = ?").run(message.id);
    touch(db, message.id, message.conversation_id);
  })();
  runtime.events.deleted(access.conversation, messageById(db, message.id)!);
  return {};
}

function react(runtime: ChatRuntime, { db, person, params }: Context, emoji: string | null) {
  const { access, message } = messageFor(db, person.id, params.message!, true);
  if (message.deleted_at) throw gone();
  const mine = db.prepare("SELECT emoji FROM message_reactions WHERE message_id = ? AND person_id = ?")
    .get(message.id, person.id) as { emoji: string } | undefined;
  if ((mine?.emoji ?? null) === emoji) return { body: { message } };
  db.transaction(() => {
    // One reaction per person: a new emoji replaces the earlier one.
    db.prepare("DELETE FROM message_reactions WHERE message_id = ? AND person_id = ?").run(message.id, person.id);
    if (emoji !== null) {
      db.prepare("INSERT INTO message_reactions (message_id, person_id, emoji, created_at) VALUES (?, ?, ?, ?)")
        .run(message.id, person.id, emoji, new Date(runtime.now()).toISOString());
    }
    touch(db, message.id, message.conversation_id);
  })();
  const updated = messageById(db, message.id)!;
  runtime.events.updated(access.conversation, updated);
  return { body: { message: updated } };
}

function emojiOf(body: unknown): string {
  const emoji = object(body).emoji;
  if (typeof emoji !== "string" || emoji.trim() === "" || emoji.length > EMOJI_LIMIT || /\s/.test(emoji)) {
    throw badRequest(`emoji is one emoji, at most ${EMOJI_LIMIT} characters.`);
  }
  return emoji;
}

export function chatMessageRoutes(runtime: ChatRuntime): Route[] {
  return [
    { method: "PATCH", path: "/messages/:message", handler: (ctx) => edit(runtime, ctx) },
    { method: "DELETE", path: "/messages/:message", handler: (ctx) => remove(runtime, ctx) },
    { method: "PUT", path: "/messages/:message/reaction", handler: (ctx) => react(runtime, ctx, emojiOf(ctx.body)) },
    { method: "DELETE", path: "/messages/:message/reaction", handler: (ctx) => react(runtime, ctx, null) },
  ];
}
