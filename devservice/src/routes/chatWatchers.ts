// An agent's standing watch rules on a chat. Actions are stored exactly as
// sent: their placeholders are filled when a rule runs, never here.
import { randomUUID } from "node:crypto";
import { canManage } from "../access.js";
import { chatFor, type ChatAccess } from "../chat/access.js";
import { announce, chatForChange } from "../chat/manage.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

const LIMITS = { name: 80, condition: 3_000, instructions: 3_000 };
const ACTIONS = 10;
const ACTION_BYTES = 8_000;

interface WatcherRow {
  id: string; conversation_id: string; agent_id: string; created_by: string; name: string; condition: string; instructions: string;
  actions: string; enabled: number; last_error: string | null; last_processed_at: string | null; processed: number; pending: number; failed: number;
}

/** Agents come into a chat by being added to it or by having written in it. */
function agentsOf(db: Db, access: ChatAccess) {
  const cid = access.conversation.id;
  return (db.prepare(`SELECT p.id, p.name FROM chat_agents a JOIN people p ON p.id = a.person_id
      WHERE a.workspace_id = ? AND (a.person_id IN (SELECT person_id FROM conversation_members WHERE conversation_id = ?)
        OR a.person_id IN (SELECT author_id FROM messages WHERE conversation_id = ?)) ORDER BY p.name`)
    .all(access.conversation.workspace_id, cid, cid) as { id: string; name: string }[])
    .map((a) => ({ id: a.id, name: a.name, paused: false }));
}

const mayManage = (access: ChatAccess) => access.canPost;
const mayEdit = (access: ChatAccess, row: WatcherRow, me: string) => access.canPost && (row.created_by === me || canManage(access.standing.role));

function view(row: WatcherRow, access: ChatAccess, me: string) {
  return {
    rule: {
      id: row.id, name: row.name, condition: row.condition, instructions: row.instructions, actions: JSON.parse(row.actions) as unknown[],
      enabled: row.enabled === 1, agent_id: row.agent_id, last_error: row.last_error, last_processed_at: row.last_processed_at,
    },
    stats: { processed: row.processed, pending: row.pending, failed: row.failed },
    can_edit: mayEdit(access, row, me),
  };
}

function list({ db, person, params }: Context) {
  const access = chatFor(db, person.id, params.conversation!);
  const rows = db.prepare("SELECT * FROM chat_watchers WHERE conversation_id = ? ORDER BY created_at").all(access.conversation.id) as WatcherRow[];
  const latest = db.prepare(`SELECT id, body FROM messages WHERE conversation_id = ? AND deleted_at IS NULL ORDER BY seq DESC LIMIT 1`)
    .get(access.conversation.id) as { id: string; body: string } | undefined;
  const spaces = db.prepare("SELECT id, name FROM spaces WHERE workspace_id = ? AND archived_at IS NULL ORDER BY name")
    .all(access.conversation.workspace_id);
  return {
    body: {
      watchers: rows.map((r) => view(r, access, person.id)),
      agents: agentsOf(db, access),
      sub_projects: spaces,
      can_manage: mayManage(access),
      latest_message: latest ? { id: latest.id, preview: latest.body.slice(0, 120) } : null,
    },
  };
}

function ruleInput(db: Db, access: ChatAccess, body: unknown) {
  const input = object(body);
  const agentId = typeof input.agent_id === "string" ? input.agent_id.toLowerCase() : "";
  if (!agentsOf(db, access).some((a) => a.id === agentId)) throw badRequest("Mention an agent in this conversation first to bring it in.");
  const rule = object(input.rule);
  const field = (name: keyof typeof LIMITS, required: boolean) => {
    const value = typeof rule[name] === "string" ? (rule[name] as string).trim() : "";
    if ((required && !value) || value.length > LIMITS[name]) throw badRequest(`${name} is ${required ? "1" : "0"} to ${LIMITS[name]} characters.`);
    return value;
  };
  const actions = rule.actions;
  if (!Array.isArray(actions) || actions.length > ACTIONS || actions.some((a) => !a || typeof a !== "object" || typeof (a as { kind?: unknown }).kind !== "string")) {
    throw badRequest(`actions lists up to ${ACTIONS} actions, each with a kind.`);
  }
  const stored = JSON.stringify(actions);
  if (stored.length > ACTION_BYTES) throw badRequest("The actions are too long.");
  const from = typeof input.from_message_id === "string" ? input.from_message_id : null;
  return { agentId, name: field("name", true), condition: field("condition", true), instructions: field("instructions", false), actions: stored, from };
}

function rowFor(db: Db, access: ChatAccess, id: string): WatcherRow {
  const row = db.prepare("SELECT * FROM chat_watchers WHERE id = ? AND conversation_id = ?").get(id, access.conversation.id) as WatcherRow | undefined;
  if (!row) throw notFound("We couldn't find that watcher.");
  return row;
}

function changed(ctx: Context, access: ChatAccess) {
  announce(ctx.hub, ctx.db, access.conversation, { type: "watcher.changed" });
}

function create(ctx: Context) {
  const { db, person, params, body } = ctx;
  const access = chatForChange(db, person.id, params.conversation!);
  const r = ruleInput(db, access, body);
  const id = randomUUID();
  db.prepare(`INSERT INTO chat_watchers (id, conversation_id, agent_id, created_by, name, condition, instructions, actions, from_message_id,
      pending, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, access.conversation.id, r.agentId, person.id, r.name, r.condition, r.instructions, r.actions, r.from, r.from ? 1 : 0, new Date().toISOString());
  changed(ctx, access);
  return { status: 201, body: view(rowFor(db, access, id), access, person.id) };
}

function edit(ctx: Context) {
  const { db, person, params, body } = ctx;
  const access = chatForChange(db, person.id, params.conversation!);
  const row = rowFor(db, access, params.rule!);
  if (!mayEdit(access, row, person.id)) throw forbidden("Only the person who set up this watcher or a workspace manager can change it.");
  const r = ruleInput(db, access, body);
  // Queued work of the old rule is cancelled; a stopped rule stays stopped.
  db.prepare("UPDATE chat_watchers SET agent_id = ?, name = ?, condition = ?, instructions = ?, actions = ?, pending = 0 WHERE id = ?")
    .run(r.agentId, r.name, r.condition, r.instructions, r.actions, row.id);
  changed(ctx, access);
  return { body: view(rowFor(db, access, row.id), access, person.id) };
}

function stop(ctx: Context) {
  const { db, person, params } = ctx;
  const access = chatForChange(db, person.id, params.conversation!);
  const row = rowFor(db, access, params.rule!);
  db.prepare("UPDATE chat_watchers SET enabled = 0, pending = 0 WHERE id = ?").run(row.id);
  changed(ctx, access);
  return {};
}

function retry(ctx: Context) {
  const { db, person, params } = ctx;
  const access = chatForChange(db, person.id, params.conversation!);
  const row = rowFor(db, access, params.rule!);
  if (row.enabled !== 1) throw badRequest("A stopped watcher retries nothing.");
  db.prepare("UPDATE chat_watchers SET pending = pending + failed, failed = 0, last_error = NULL WHERE id = ?").run(row.id);
  changed(ctx, access);
  return { body: view(rowFor(db, access, row.id), access, person.id) };
}

export const chatWatcherRoutes: Route[] = [
  { method: "GET", path: "/conversations/:conversation/watchers", handler: list },
  { method: "POST", path: "/conversations/:conversation/watchers", handler: create },
  { method: "PATCH", path: "/conversations/:conversation/watchers/:rule", handler: edit },
  { method: "DELETE", path: "/conversations/:conversation/watchers/:rule", handler: stop },
  { method: "POST", path: "/conversations/:conversation/watchers/:rule/retry", handler: retry },
];

const PREF_KEYS = ["chat", "team_chat", "chat_sound", "transfers", "tasks", "meetings"];

function readPrefs(db: Context["db"], personId: string): Record<string, boolean> {
  const row = db.prepare("SELECT prefs FROM notification_prefs WHERE person_id = ?").get(personId) as { prefs: string } | undefined;
  const stored = row ? (JSON.parse(row.prefs) as Record<string, unknown>) : {};
  return Object.fromEntries(PREF_KEYS.map((k) => [k, stored[k] !== false]));
}

/** The person's notification choices; everything is on until they choose. */
export const notificationRoutes: Route[] = [
  { method: "GET", path: "/me/notifications", handler: ({ db, person }) => ({ body: { prefs: readPrefs(db, person.id) } }) },
  {
    method: "PUT", path: "/me/notifications", handler: ({ db, person, body }) => {
      const input = body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
      const prefs = input && typeof input.prefs === "object" && input.prefs !== null ? (input.prefs as Record<string, unknown>) : input;
      if (!prefs) throw badRequest("Send the choices as a JSON object.");
      const next = readPrefs(db, person.id);
      for (const [key, value] of Object.entries(prefs)) {
        if (!PREF_KEYS.includes(key) || typeof value !== "boolean") throw badRequest(`${key} is not a notification choice of true or false.`);
        next[key] = value;
      }
      db.prepare(`INSERT INTO notification_prefs (person_id, prefs) VALUES (?, ?)
          ON CONFLICT (person_id) DO UPDATE SET prefs = excluded.prefs`).run(person.id, JSON.stringify(next));
      return { body: { prefs: next } };
    },
  },
];
