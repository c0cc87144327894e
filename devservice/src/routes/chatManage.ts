// Starting chats, their members, personal archive and delete, filing in Spaces,
// the personal lists and the calls section of a workspace's chat list.
import { randomUUID } from "node:crypto";
import { canWork, effectiveRole, spaceFor, workspaceFor } from "../access.js";
import { audience, chatFor, findConversation, type ConversationRow } from "../chat/access.js";
import { availabilityRows } from "./availability.js";
import {
  addable, announce, chatForChange, isAgent, mayJoin, memberIds, personalState, requireConversation,
} from "../chat/manage.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { conversationView, visibleConversations } from "../views.js";
import { object } from "./input.js";

const GROUP_NAME = 60;
const GROUP_MEMBERS = 200;
const CALL_PAGE = 10;

function scopeSpace(db: Db, personId: string, workspaceId: string, value: unknown): string | null {
  if (value === undefined || value === null || value === "" || value === "main" || value === "all") return null;
  if (typeof value !== "string") throw badRequest("sub_project_id is a Space id or null.");
  const { space } = spaceFor(db, personId, value);
  if (space.workspace_id !== workspaceId) throw notFound("We couldn't find that Space.");
  return space.id;
}

function create({ db, hub, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!canWork(effectiveRole(s)) || s.workspace.read_only) throw forbidden("Viewers can't start chats.");
  const input = object(body);
  const space = scopeSpace(db, person.id, s.workspace.id, input.sub_project_id);
  const now = new Date().toISOString();
  if (input.kind === "direct") {
    const other = typeof input.user_id === "string" ? input.user_id.toLowerCase() : "";
    if (!other || other === person.id) throw badRequest("user_id is someone else of this workspace.");
    if (!mayJoin(db, other, s.workspace.id, null) && !isAgent(db, other)) throw notFound("That person isn't in this workspace.");
    // One direct chat per pair and workspace.
    const existing = db.prepare(`SELECT c.* FROM conversations c WHERE c.workspace_id = ? AND c.kind = 'direct' AND c.merged_into IS NULL
        AND (SELECT COUNT(*) FROM conversation_members m WHERE m.conversation_id = c.id AND m.person_id IN (?, ?)) = 2`)
      .get(s.workspace.id, person.id, other) as ConversationRow | undefined;
    if (existing) {
      db.prepare("DELETE FROM chat_personal_states WHERE conversation_id = ? AND person_id = ?").run(existing.id, person.id);
      return { body: { conversation: conversationView(db, person.id, existing) } };
    }
    return { status: 201, body: { conversation: insert(db, hub, person.id, s.workspace.id, space, "direct", null, [person.id, other], now) } };
  }
  if (input.kind !== "group") throw badRequest('kind is "direct" or "group".');
  const name = typeof input.name === "string" ? input.name.trim() : "";
  if (!name || name.length > GROUP_NAME) throw badRequest(`A group's name is 1 to ${GROUP_NAME} characters.`);
  const ids = Array.isArray(input.member_ids) ? [...new Set(input.member_ids.map((m) => String(m).toLowerCase()))] : [];
  if (ids.length === 0 || ids.length > GROUP_MEMBERS) throw badRequest(`member_ids names 1 to ${GROUP_MEMBERS} people.`);
  for (const id of ids) {
    if (!mayJoin(db, id, s.workspace.id, space) && !isAgent(db, id)) throw badRequest("Everyone in a group must be in this workspace or Space.");
  }
  return { status: 201, body: { conversation: insert(db, hub, person.id, s.workspace.id, space, "group", name, [person.id, ...ids], now) } };
}

function insert(db: Db, hub: Context["hub"], me: string, workspaceId: string, space: string | null, kind: "group" | "direct",
  name: string | null, members: string[], now: string) {
  const id = randomUUID();
  db.transaction(() => {
    db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, ?, ?, ?, ?)")
      .run(id, workspaceId, space, kind, name, now);
    const add = db.prepare("INSERT OR IGNORE INTO conversation_members (conversation_id, person_id) VALUES (?, ?)");
    for (const m of new Set(members)) add.run(id, m);
  })();
  const row = findConversation(db, id)!;
  announce(hub, db, row, { type: "conversation.created" });
  return conversationView(db, me, row);
}

function detail(db: Db, personId: string, c: ConversationRow) {
  return db.prepare(`SELECT p.id AS user_id, p.name, p.avatar_url, CASE WHEN a.person_id IS NULL THEN 'person' ELSE 'agent' END AS kind
      FROM conversation_members m JOIN people p ON p.id = m.person_id LEFT JOIN chat_agents a ON a.person_id = p.id
      WHERE m.conversation_id = ? ORDER BY p.id = ? DESC, p.name`).all(c.id, personId);
}

function addMember({ db, hub, person, params, body }: Context) {
  const { conversation: c } = chatForChange(db, person.id, params.conversation!);
  if (c.kind !== "group") throw badRequest("Only groups take new members.");
  const input = object(body);
  const who = typeof input.user_id === "string" ? input.user_id.toLowerCase() : "";
  const history = input.history;
  if (history !== "none" && history !== "all" && history !== "since") throw badRequest('history is "none", "all" or "since".');
  let since: string | null = null;
  if (history === "since") {
    if (typeof input.history_since !== "string" || Number.isNaN(Date.parse(input.history_since))) {
      throw badRequest("Choose the history start date.");
    }
    since = new Date(input.history_since).toISOString();
  }
  if (!addable(db, c).some((p) => p.user_id === who)) throw badRequest("That person can't be added to this group.");
  db.prepare("INSERT INTO conversation_members (conversation_id, person_id, history, history_since) VALUES (?, ?, ?, ?)")
    .run(c.id, who, history, since);
  db.prepare("DELETE FROM chat_personal_states WHERE conversation_id = ? AND person_id = ?").run(c.id, who);
  announce(hub, db, c, { type: "conversation.members", user_id: who, added: true });
  return { status: 201, body: { participants: detail(db, person.id, c) } };
}

function leave(db: Db, hub: Context["hub"], personId: string, c: ConversationRow): void {
  const before = memberIds(db, c.id);
  db.prepare("DELETE FROM conversation_members WHERE conversation_id = ? AND person_id = ?").run(c.id, personId);
  announce(hub, db, c, { type: "conversation.members", user_id: personId, left: true }, before);
}

function leaveRoute({ db, hub, person, params }: Context) {
  const { conversation: c } = chatFor(db, person.id, params.conversation!);
  if (c.kind !== "group") throw badRequest("Only groups can be left.");
  leave(db, hub, person.id, c);
  return { body: { left: true } };
}

function setPersonal({ db, hub, person, params, body }: Context) {
  const input = object(body);
  const state = input.state;
  if (state !== "archived" && state !== "deleted" && state !== "inbox") throw badRequest('state is "archived", "deleted" or "inbox".');
  const now = new Date().toISOString();
  if (state === "inbox") {
    // A chat one left is no longer readable, so restoring looks at the personal row itself.
    const c = requireConversation(db, params.conversation!);
    const row = personalState(db, c.id, person.id);
    if (!row) {
      chatFor(db, person.id, c.id);
      return { body: { left: false } };
    }
    if (row.left_chat) {
      // Restoring never rejoins: the listing goes back to Archived.
      db.prepare("UPDATE chat_personal_states SET state = 'archived', changed_at = ? WHERE conversation_id = ? AND person_id = ?")
        .run(now, c.id, person.id);
    } else {
      db.prepare("DELETE FROM chat_personal_states WHERE conversation_id = ? AND person_id = ?").run(c.id, person.id);
    }
    hub.toPeople([person.id], { type: "conversation.personal", conversation_id: c.id, project_id: c.workspace_id, state: "inbox" });
    return { body: { left: row.left_chat === 1 } };
  }
  const { conversation: c } = chatFor(db, person.id, params.conversation!);
  let left = false;
  if (state === "deleted") {
    if (c.kind !== "group" && c.kind !== "direct") throw badRequest("Only direct and group chats can be deleted.");
    if (input.leave_confirmed !== true) throw new ApiFailure(409, "leave_confirmation_required", "Deleting this chat leaves it. Confirm to go on.");
    left = true;
  }
  db.prepare(`INSERT INTO chat_personal_states (conversation_id, person_id, state, left_chat, changed_at) VALUES (?, ?, ?, ?, ?)
      ON CONFLICT (conversation_id, person_id) DO UPDATE SET state = excluded.state, left_chat = MAX(left_chat, excluded.left_chat),
        changed_at = excluded.changed_at`).run(c.id, person.id, state, left ? 1 : 0, now);
  if (left) leave(db, hub, person.id, c);
  hub.toPeople([person.id], { type: "conversation.personal", conversation_id: c.id, project_id: c.workspace_id, state, left });
  return { body: { left } };
}

function personalList({ db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const state = query.get("state");
  if (state !== "archived" && state !== "deleted") throw badRequest('state is "archived" or "deleted".');
  const scope = query.get("scope") ?? "all";
  const rows = db.prepare(`SELECT c.*, ps.left_chat, sp.name AS space_name FROM chat_personal_states ps
      JOIN conversations c ON c.id = ps.conversation_id LEFT JOIN spaces sp ON sp.id = c.space_id
      WHERE ps.person_id = ? AND ps.state = ? AND c.workspace_id = ? AND c.merged_into IS NULL ORDER BY ps.changed_at DESC`)
    .all(person.id, state, s.workspace.id) as (ConversationRow & { left_chat: number; space_name: string | null })[];
  const conversations = rows
    .filter((c) => scope === "all" || (scope === "main" ? c.space_id === null : c.space_id === scope.toLowerCase()))
    .map((c) => {
      const left = c.left_chat === 1;
      // A chat one left shows only its name; one still in shows as the list does.
      const view = left ? null : (() => { try { chatFor(db, person.id, c.id); return conversationView(db, person.id, c); } catch { return null; } })();
      return { ...(view ?? { id: c.id, kind: c.kind, name: c.name, sub_project_id: c.space_id, project_id: c.workspace_id }),
        space_name: c.space_name, left, state };
    });
  return { body: { conversations } };
}

function fileInSpace({ db, hub, person, params, body }: Context) {
  const { conversation: c } = chatForChange(db, person.id, params.conversation!);
  if (c.kind !== "group" && c.kind !== "direct") throw badRequest("The team chat and Space chats stay where they are.");
  const input = object(body);
  const target = scopeSpace(db, person.id, c.workspace_id, input.space_id);
  if (target !== null) {
    for (const m of memberIds(db, c.id)) {
      if (!isAgent(db, m) && !mayJoin(db, m, c.workspace_id, target)) {
        throw forbidden("Everyone in this chat must already have access to that Space.");
      }
    }
  }
  db.prepare("UPDATE conversations SET space_id = ? WHERE id = ?").run(target, c.id);
  const moved = findConversation(db, c.id)!;
  announce(hub, db, moved, { type: "conversation.members", moved: true });
  return { body: { conversation: conversationView(db, person.id, moved) } };
}

function callsSection(db: Db, personId: string, rows: ConversationRow[], query: URLSearchParams) {
  const q = (query.get("q") ?? "").trim().toLowerCase();
  const unreadOnly = query.get("unread") === "true";
  const beforeAt = query.get("before_at");
  const beforeId = query.get("before_id");
  const views = rows.filter((c) => (c as ConversationRow & { is_call: number }).is_call === 1)
    .map((c) => conversationView(db, personId, c))
    .filter((c) => (!q || (c.name ?? "").toLowerCase().includes(q)) && (!unreadOnly || c.unread > 0))
    .map((c) => ({ ...c, at: c.last_at ?? c.created_at }))
    .sort((a, b) => (a.at === b.at ? b.id.localeCompare(a.id) : b.at.localeCompare(a.at)))
    .filter((c) => !beforeAt || c.at < beforeAt || (c.at === beforeAt && beforeId !== null && c.id < beforeId));
  const page = views.slice(0, CALL_PAGE);
  const last = page[page.length - 1];
  return { conversations: page.map(({ at: _at, ...c }) => c), next: views.length > CALL_PAGE && last ? { at: last.at, id: last.id } : null };
}

/** The chats section or the calls section of a workspace's list; archived and deleted chats stay out. */
export function conversationsList({ db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const scope = query.get("scope") ?? "all";
  if (scope !== "all" && scope !== "main") spaceFor(db, person.id, scope);
  const section = query.get("section") ?? "chats";
  const personal = new Set((db.prepare("SELECT conversation_id FROM chat_personal_states WHERE person_id = ?").all(person.id) as
    { conversation_id: string }[]).map((r) => r.conversation_id));
  const rows = visibleConversations(db, person.id, s).filter((c) => !personal.has(c.id) &&
    (scope === "all" ? true : scope === "main" ? c.space_id === null : c.space_id === scope.toLowerCase()));
  if (section === "calls") return { body: callsSection(db, person.id, rows, query) };
  if (section !== "chats") throw badRequest('section is "chats" or "calls".');
  const views = rows.map((c) => ({ ...conversationView(db, person.id, c), is_call: (c as ConversationRow & { is_call: number }).is_call === 1 }));
  const calls = views.filter((c) => c.is_call);
  const conversations = views.filter((c) => !c.is_call || c.id === query.get("selected"))
    .sort((a, b) => (b.last_at ?? b.created_at).localeCompare(a.last_at ?? a.created_at));
  return {
    body: {
      conversations,
      calls: { total: calls.length, unread: calls.reduce((n, c) => n + c.unread, 0), unread_chats: calls.filter((c) => c.unread > 0).length },
    },
  };
}

/** Availability of the chat's other readers who set one. */
function chatAvailability({ db, person, params }: Context) {
  const { conversation: c } = chatFor(db, person.id, params.conversation!);
  const others = audience(db, c).filter((id) => id !== person.id);
  const names = new Map((db.prepare("SELECT id, name FROM people WHERE id IN (SELECT value FROM json_each(?))").all(JSON.stringify(others)) as
    { id: string; name: string }[]).map((p) => [p.id, p.name]));
  return { body: { availability: availabilityRows(db, others).map((a) => ({ ...a, name: names.get(a.user_id) ?? "" })) } };
}

export const chatConversationsList: Route = { method: "GET", path: "/projects/:project/conversations", handler: conversationsList };

export const chatManageRoutes: Route[] = [
  { method: "POST", path: "/projects/:project/conversations", handler: create },
  { method: "GET", path: "/projects/:project/conversations/personal", handler: personalList },
  { method: "POST", path: "/conversations/:conversation/members", handler: addMember },
  { method: "POST", path: "/conversations/:conversation/leave", handler: leaveRoute },
  { method: "PUT", path: "/conversations/:conversation/personal-state", handler: setPersonal },
  { method: "PUT", path: "/conversations/:conversation/space", handler: fileInSpace },
  { method: "GET", path: "/conversations/:conversation/availability", handler: chatAvailability },
];

export { detail as participantsOf };
