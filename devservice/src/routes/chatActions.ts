// What can be done with one message besides editing it: pins, forwarding,
// message info, agent action undo, and link previews for the players.
import { randomUUID } from "node:crypto";
import { workspaceFor } from "../access.js";
import { audience, chatFor, chatForWriting, type ChatAccess } from "../chat/access.js";
import { isUuid } from "../chat/input.js";
import { insertMessage, messageById, touch, type MessageView } from "../chat/messages.js";
import { deliveredPosition, reachedAt, readPosition } from "../chat/positions.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { conversationView, visibleConversations } from "../views.js";
import { object } from "./input.js";

const FORWARD_LIMIT = 100;
const missing = () => notFound("We couldn't find that message.");

function messageFor(db: Db, personId: string, id: string, writing: boolean): { access: ChatAccess; message: MessageView } {
  const message = messageById(db, id.toLowerCase());
  if (!message) throw missing();
  try {
    return { access: (writing ? chatForWriting : chatFor)(db, personId, message.conversation_id), message };
  } catch (e) {
    if (e instanceof ApiFailure && e.status === 404) throw missing();
    throw e;
  }
}

interface StoredAction {
  id: string; verb?: string; summary?: string; undone_at?: string | null; skipped?: string[];
}

export function chatActionRoutes(runtime: ChatRuntime): Route[] {
  function pin({ db, person, params }: Context, pinned: boolean) {
    const { access, message } = messageFor(db, person.id, params.message!, true);
    if (message.deleted_at) throw new ApiFailure(409, "conflict", "That message was deleted.");
    if ((message.pinned_at !== null) !== pinned) {
      db.transaction(() => {
        db.prepare("UPDATE messages SET pinned_at = ?, pinned_by = ? WHERE id = ?")
          .run(pinned ? new Date(runtime.now()).toISOString() : null, pinned ? person.id : null, message.id);
        touch(db, message.id, message.conversation_id);
      })();
      runtime.events.updated(access.conversation, messageById(db, message.id)!);
    }
    return {};
  }

  function pinnedMessages({ db, person, params, query }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const scope = query.get("scope");
    const readable = visibleConversations(db, person.id, s).filter((c) =>
      scope === null || scope === "all" ? true : scope === "main" ? c.space_id === null : c.space_id === scope);
    const rows = db.prepare(`SELECT m.id FROM messages m WHERE m.conversation_id IN (SELECT value FROM json_each(?))
        AND m.pinned_at IS NOT NULL AND m.deleted_at IS NULL ORDER BY m.pinned_at DESC`)
      .all(JSON.stringify(readable.map((c) => c.id))) as { id: string }[];
    const pins = rows.map((r) => messageById(db, r.id)!).map((m) => ({
      id: m.id, conversation_id: m.conversation_id, body: m.body, seq: m.seq, author_id: m.author_id, author_name: m.author_name,
      pinned_at: m.pinned_at, attachments: m.attachments.length, poll_id: m.poll_id ?? null,
    }));
    return { body: { pins } };
  }

  function destinations({ db, person, params }: Context) {
    const { workspace, standing: s } = chatFor(db, person.id, params.conversation!);
    const list = visibleConversations(db, person.id, s).filter((c) => c.id !== params.conversation!.toLowerCase())
      .filter((c) => { try { chatForWriting(db, person.id, c.id); return true; } catch { return false; } })
      .map((c) => {
        const view = conversationView(db, person.id, c);
        const scopeName = c.space_id
          ? (db.prepare("SELECT name FROM spaces WHERE id = ?").get(c.space_id) as { name: string } | undefined)?.name ?? null
          : workspace.main_space_name ?? "Main";
        return { ...view, scope_name: scopeName };
      });
    return { body: { conversations: list } };
  }

  function forward({ db, person, params, body }: Context) {
    const source = chatFor(db, person.id, params.conversation!);
    const input = object(body);
    if (!isUuid(input.request_id)) throw badRequest("request_id is a UUID made by the client.");
    if (typeof input.destination_id !== "string") throw badRequest("destination_id names a chat.");
    const ids = input.message_ids;
    if (!Array.isArray(ids) || ids.length === 0 || ids.length > FORWARD_LIMIT || ids.some((id) => !isUuid(id))) {
      throw badRequest(`message_ids lists 1 to ${FORWARD_LIMIT} message ids.`);
    }
    const requestId = input.request_id.toLowerCase();
    const wanted = [...new Set((ids as string[]).map((id) => id.toLowerCase()))];
    const destination = chatForWriting(db, person.id, input.destination_id);
    if (destination.workspace.id !== source.workspace.id) throw notFound("We couldn't find that chat.");
    const done = db.prepare("SELECT * FROM chat_forwards WHERE request_id = ?").get(requestId) as
      { person_id: string; destination_id: string; message_ids: string; created_ids: string } | undefined;
    if (done) {
      // A retry of a forward that already went through: nothing is sent twice.
      if (done.person_id !== person.id || done.destination_id !== destination.conversation.id || done.message_ids !== JSON.stringify(wanted)) {
        throw new ApiFailure(409, "conflict", "That request id is already taken.");
      }
      return { body: { destination_id: done.destination_id, messages: (JSON.parse(done.created_ids) as string[]).length } };
    }
    const originals = wanted.map((id) => messageById(db, id));
    if (originals.some((m) => !m || m.conversation_id !== source.conversation.id || m.deleted_at || m.poll_id)) {
      throw badRequest("Only messages of this chat that are not deleted or polls can be forwarded.");
    }
    const ordered = (originals as MessageView[]).sort((a, b) => a.seq - b.seq);
    const created: string[] = [];
    db.transaction(() => {
      for (const m of ordered) {
        const id = randomUUID();
        const files = (db.prepare("SELECT attachments FROM messages WHERE id = ?").get(m.id) as { attachments: string }).attachments;
        insertMessage(db, {
          id, conversationId: destination.conversation.id, authorId: person.id, body: m.body, replyTo: null,
          createdAt: new Date(runtime.now()).toISOString(), attachments: JSON.parse(files) as string[], forwarded: true,
        });
        created.push(id);
      }
      db.prepare(`INSERT INTO chat_forwards (request_id, person_id, source_id, destination_id, message_ids, created_ids, created_at)
          VALUES (?, ?, ?, ?, ?, ?, ?)`).run(requestId, person.id, source.conversation.id, destination.conversation.id,
        JSON.stringify(wanted), JSON.stringify(created), new Date(runtime.now()).toISOString());
    })();
    for (const id of created) runtime.events.created(destination.conversation, messageById(db, id)!);
    return { body: { destination_id: destination.conversation.id, messages: created.length } };
  }

  function info({ db, person, params }: Context) {
    const { access, message } = messageFor(db, person.id, params.message!, false);
    if (message.author_id !== person.id) throw forbidden("Message info is only for your own messages.");
    const cid = access.conversation.id;
    const others = audience(db, access.conversation).filter((id) => id !== person.id);
    const named = db.prepare("SELECT id, name, avatar_url FROM people WHERE id = ?");
    const people = others.map((id) => {
      const p = named.get(id) as { id: string; name: string; avatar_url: string | null };
      const read = readPosition(db, cid, id) >= message.seq;
      const delivered = read || deliveredPosition(db, cid, id) >= message.seq;
      return {
        user_id: p.id, name: p.name, avatar_url: p.avatar_url,
        read, read_at: read ? reachedAt(db, cid, id, "read", message.seq) : null,
        delivered, delivered_at: delivered ? reachedAt(db, cid, id, "delivered", message.seq) ?? reachedAt(db, cid, id, "read", message.seq) : null,
      };
    }).sort((a, b) => a.name.localeCompare(b.name));
    return { body: { sent_at: message.created_at, people } };
  }

  function undo({ db, person, params }: Context) {
    const id = params.activity!;
    const row = db.prepare(`SELECT m.id FROM messages m, json_each(m.actions) a WHERE json_extract(a.value, '$.id') = ?`).get(id) as
      { id: string } | undefined;
    if (!row) throw notFound("We couldn't find that change.");
    const { access, message } = messageFor(db, person.id, row.id, true);
    const actions = JSON.parse((db.prepare("SELECT actions FROM messages WHERE id = ?").get(message.id) as { actions: string }).actions) as StoredAction[];
    const action = actions.find((a) => a.id === id)!;
    if (action.undone_at) return { body: { result: { done: false, skipped: ["That change was already undone."] } } };
    const skipped = action.skipped ?? [];
    action.undone_at = new Date(runtime.now()).toISOString();
    db.transaction(() => {
      db.prepare("UPDATE messages SET actions = ? WHERE id = ?").run(JSON.stringify(actions), message.id);
      touch(db, message.id, message.conversation_id);
    })();
    runtime.events.updated(access.conversation, messageById(db, message.id)!);
    return { body: { result: { done: true, skipped } } };
  }

  function preview({ query }: Context) {
    const raw = query.get("url");
    let url: URL;
    try {
      url = new URL(raw ?? "");
    } catch {
      throw badRequest("url is a web address.");
    }
    if (url.protocol !== "https:" && url.protocol !== "http:") throw badRequest("url is a web address.");
    return { body: runtime.previews.for(url) };
  }

  return [
    { method: "PUT", path: "/messages/:message/pin", handler: (ctx) => pin(ctx, true) },
    { method: "DELETE", path: "/messages/:message/pin", handler: (ctx) => pin(ctx, false) },
    { method: "GET", path: "/projects/:project/pinned-messages", handler: pinnedMessages },
    { method: "GET", path: "/conversations/:conversation/forward-destinations", handler: destinations },
    { method: "POST", path: "/conversations/:conversation/forward", handler: forward },
    { method: "GET", path: "/messages/:message/info", handler: info },
    { method: "POST", path: "/activity/:activity/undo", handler: undo },
    { method: "GET", path: "/embeds/preview", handler: preview },
  ];
}
