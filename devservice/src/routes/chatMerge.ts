// Combining duplicate chats: candidates, a preview with its confirmation token, and the merge.
import { createHash } from "node:crypto";
import { chatFor, findConversation, type ConversationRow } from "../chat/access.js";
import { announce, chatForChange, isAgent, mayJoin, memberIds } from "../chat/manage.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { conversationView, visibleConversations } from "../views.js";
import { object } from "./input.js";

const MERGEABLE = new Set(["group", "direct"]);

function history(db: Db, cid: string) {
  const row = db.prepare(`SELECT COUNT(*) AS messages, COALESCE(SUM(json_array_length(attachments)), 0) AS attachments
      FROM messages WHERE conversation_id = ? AND deleted_at IS NULL`).get(cid) as { messages: number; attachments: number };
  return row;
}

function pair(db: Db, personId: string, source: string, target: unknown) {
  const { conversation: from } = chatForChange(db, personId, source);
  if (!MERGEABLE.has(from.kind)) throw badRequest("Only direct and group chats can be combined.");
  if (typeof target !== "string" || target === "") throw badRequest("target names the chat to keep.");
  const { conversation: to } = chatForChange(db, personId, target);
  if (to.id === from.id || !MERGEABLE.has(to.kind) || to.workspace_id !== from.workspace_id) {
    throw badRequest("Choose another direct or group chat of this workspace.");
  }
  return { from, to };
}

function plan(db: Db, from: ConversationRow, to: ConversationRow) {
  const combined = [...new Set([...memberIds(db, from.id), ...memberIds(db, to.id)])];
  const blocked = combined.some((m) => !isAgent(db, m) && !mayJoin(db, m, to.workspace_id, to.space_id));
  const watchers = (db.prepare("SELECT COUNT(*) AS n FROM chat_watchers WHERE conversation_id IN (?, ?) AND enabled = 1")
    .get(from.id, to.id) as { n: number }).n;
  const calls = (from as ConversationRow & { is_call: number }).is_call === 1 || (to as ConversationRow & { is_call: number }).is_call === 1;
  const source = history(db, from.id);
  const target = history(db, to.id);
  // The token names exactly what was previewed: who ends up reading what.
  const confirmation = createHash("sha256")
    .update(JSON.stringify([from.id, to.id, combined.sort(), source, target])).digest("base64url");
  return { combined, blocked, canMerge: !blocked && watchers === 0 && !calls, confirmation, source, target };
}

function candidates({ db, person, params, query }: Context) {
  const { conversation: from, standing } = chatFor(db, person.id, params.conversation!);
  const q = (query.get("q") ?? "").trim().toLowerCase();
  const rows = visibleConversations(db, person.id, standing)
    .filter((c) => c.id !== from.id && MERGEABLE.has(c.kind))
    .map((c) => {
      const view = conversationView(db, person.id, c);
      const space = c.space_id ? (db.prepare("SELECT name FROM spaces WHERE id = ?").get(c.space_id) as { name: string }).name : null;
      return { ...view, member_count: memberIds(db, c.id).length, space_name: space };
    })
    .filter((c) => !q || (c.name ?? c.other_name ?? "").toLowerCase().includes(q));
  return { body: { conversations: rows } };
}

function preview({ db, person, params, query }: Context) {
  const { from, to } = pair(db, person.id, params.conversation!, query.get("target"));
  const p = plan(db, from, to);
  return {
    body: {
      can_merge: p.canMerge,
      blocked_by_destination_access: p.blocked,
      confirmation: p.canMerge ? p.confirmation : null,
      combined_member_count: p.combined.length,
      source: { history: p.source },
      target: { history: p.target },
    },
  };
}

function merge({ db, hub, person, params, body }: Context) {
  const input = object(body);
  const { from, to } = pair(db, person.id, params.conversation!, input.target);
  const p = plan(db, from, to);
  if (!p.canMerge) throw new ApiFailure(409, "merge_blocked", "These chats can't be combined yet.");
  if (input.confirmation !== p.confirmation) throw new ApiFailure(409, "merge_changed", "These chats changed since the preview. Preview again.");
  db.transaction(() => {
    const offset = (db.prepare("SELECT COALESCE(MAX(seq), 0) AS top FROM messages WHERE conversation_id = ?").get(to.id) as { top: number }).top;
    // The moved history follows the kept chat's own, in its original order.
    const moved = db.prepare("SELECT id FROM messages WHERE conversation_id = ? ORDER BY seq").all(from.id) as { id: string }[];
    const move = db.prepare("UPDATE messages SET conversation_id = ?, seq = ? WHERE id = ?");
    moved.forEach((m, i) => move.run(to.id, offset + i + 1, m.id));
    const add = db.prepare("INSERT OR IGNORE INTO conversation_members (conversation_id, person_id) VALUES (?, ?)");
    for (const m of p.combined) add.run(to.id, m);
    if (to.kind === "direct" && p.combined.length > 2) db.prepare("UPDATE conversations SET kind = 'group', name = COALESCE(name, ?) WHERE id = ?")
      .run("Combined chat", to.id);
    db.prepare("UPDATE conversations SET merged_into = ? WHERE id = ?").run(to.id, from.id);
  })();
  const kept = findConversation(db, to.id)!;
  announce(hub, db, kept, { type: "conversation.merged", merged_from: from.id, merged_into: to.id }, p.combined);
  return { body: { conversation_id: to.id } };
}

export const chatMergeRoutes: Route[] = [
  { method: "GET", path: "/conversations/:conversation/merge-candidates", handler: candidates },
  { method: "GET", path: "/conversations/:conversation/merge-preview", handler: preview },
  { method: "POST", path: "/conversations/:conversation/merge", handler: merge },
];
