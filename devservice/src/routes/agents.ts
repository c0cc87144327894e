// A workspace's agents: adding them on the service's AI or on a person's own key, their
// settings, pausing, removal, and the log of what they did with its undo.
import { randomUUID } from "node:crypto";
import { canManage, canWork, hasMainAccess, liveWorkspace, standing, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Answer, Context, Route } from "../router.js";
import { MONTHLY_CREDITS, resetsOn } from "../workspaces/plans.js";
import { agentModelRoutes, DEFAULT_MODEL, modelName } from "./agentModels.js";
import { announceAgents, keyOf } from "./aiKeys.js";
import { object } from "./input.js";

interface AgentRow {
  person_id: string; workspace_id: string; face: number; model: string | null; paused: number; pause_reason: string | null;
  rereading: number; run_mode: string; key_id: string | null; provider: string | null; added_by: string | null;
  private_message_limit: number; spend_cap_cents: number | null; spend_month_cents: number; credits_used_month: number;
  created_at: string | null; removed_at: string | null; name: string; added_by_name: string | null; key_last4: string | null;
}

const AGENT_SELECT = `SELECT a.*, p.name, ab.name AS added_by_name, k.last4 AS key_last4 FROM chat_agents a
    JOIN people p ON p.id = a.person_id LEFT JOIN people ab ON ab.id = a.added_by LEFT JOIN ai_keys k ON k.id = a.key_id`;

export const AREAS = ["tasks", "board", "files", "chat", "time"] as const;

function agentRow(db: Db, id: string): AgentRow | undefined {
  return db.prepare(`${AGENT_SELECT} WHERE a.person_id = ? AND a.removed_at IS NULL`).get(id) as AgentRow | undefined;
}

function entry(a: AgentRow) {
  const mode = a.run_mode === "vorpin" ? "vorpin" : a.provider ?? "other";
  return {
    agent: {
      id: a.person_id, user_id: a.person_id, name: a.name, face: a.face, paused: a.paused === 1, pause_reason: a.pause_reason,
      rereading: a.rereading === 1, run_mode: a.run_mode, provider: a.provider, key_id: a.key_id, added_by: a.added_by,
      added_by_name: a.added_by_name, private_message_limit: a.private_message_limit, spend_cap_cents: a.spend_cap_cents,
    },
    key_last4: a.key_last4,
    credits_used_month: a.credits_used_month,
    model_is_default: a.model === null,
    model_name: modelName(a.model ?? DEFAULT_MODEL[mode] ?? "default"),
  };
}

/** The service's own agents for this workspace: switched on or not, paid credits or the owner's free allowance. */
export function vorpinAgents(db: Db, w: WorkspaceRow, now: number) {
  const paid = w.plan !== "free";
  const owner = db.prepare(`SELECT p.name, p.free_credits_used FROM memberships m JOIN people p ON p.id = m.person_id
      WHERE m.workspace_id = ? AND m.role = 'owner'`).get(w.id) as { name: string; free_credits_used: number } | undefined;
  const monthly = MONTHLY_CREDITS[w.plan];
  return {
    switched_on: w.vorpin_ai === 1,
    pro: w.plan === "pro",
    paid,
    free: paid ? null : {
      model_name: DEFAULT_MODEL.vorpin, owner_name: owner?.name ?? null,
      left: Math.max(0, MONTHLY_CREDITS.free - (owner?.free_credits_used ?? 0)), monthly_total: MONTHLY_CREDITS.free, resets_on: resetsOn(now),
    },
    credits: paid ? { total_left: Math.max(0, monthly - w.credits_used) + w.topup_left, monthly_total: monthly } : null,
  };
}

export function workspaceAgents(db: Db, workspaceId: string): AgentRow[] {
  return db.prepare(`${AGENT_SELECT} WHERE a.workspace_id = ? AND a.removed_at IS NULL ORDER BY a.created_at IS NULL, a.created_at, p.name`)
    .all(workspaceId) as AgentRow[];
}

function list({ db, person, params, query, now }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const scope = query.get("scope");
  let agents = workspaceAgents(db, s.workspace.id);
  if (scope && scope !== "all" && scope !== "main") {
    const space = db.prepare("SELECT id, access_mode FROM spaces WHERE id = ? AND workspace_id = ?").get(scope.toLowerCase(), s.workspace.id) as
      { id: string; access_mode: string } | undefined;
    if (!space) throw notFound("We couldn't find that Space.");
    if (space.access_mode === "restricted") {
      const granted = new Set((db.prepare("SELECT person_id FROM space_grants WHERE space_id = ?").all(space.id) as { person_id: string }[]).map((r) => r.person_id));
      agents = agents.filter((a) => granted.has(a.person_id));
    }
  }
  return { body: { agents: agents.map(entry), plan: s.workspace.plan, vorpin_agents: vorpinAgents(db, s.workspace, now()) } };
}

const RESERVED = "vorbot";

function agentName(value: unknown): string {
  const name = typeof value === "string" ? value.trim() : "";
  if (!/^[A-Za-z0-9_-]{2,20}$/.test(name)) throw badRequest("An agent's name has 2 to 20 letters, digits, _ or -.");
  if (name.toLowerCase() === RESERVED) throw badRequest("VorBot is reserved for Vorpin. Choose a different bot name.");
  return name;
}

function messageLimit(value: unknown): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 100) {
    throw badRequest("private_message_limit is a whole number from 0 to 100.");
  }
  return value;
}

function mayWorkHere(s: Standing): void {
  if (!hasMainAccess(s) || !canWork(s.role)) throw forbidden("Only people who can work in this workspace can do that.");
  if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
}

function add({ db, hub, person, params, body, now }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  mayWorkHere(s);
  const input = object(body);
  const name = agentName(input.name);
  const face = input.face;
  if (typeof face !== "number" || !Number.isInteger(face) || face < 0 || face > 3) throw badRequest("face is 0, 1, 2 or 3.");
  const limit = messageLimit(input.private_message_limit);
  let runMode = "vorpin";
  let keyId: string | null = null;
  let provider: string | null = null;
  let cap: number | null = null;
  if (input.run_mode === "vorpin") {
    if (input.key_id !== undefined) throw badRequest("An agent runs on Vorpin or on a key, not both.");
    const v = vorpinAgents(db, s.workspace, now());
    if (!v.switched_on) throw new ApiFailure(409, "conflict", "Vorpin agents are not switched on for this workspace yet.");
    if (!v.paid && !v.free) throw new ApiFailure(409, "conflict", "Vorpin agents come with Basic and Pro.");
  } else {
    const key = typeof input.key_id === "string" ? keyOf(db, person.id, input.key_id) : undefined;
    if (!key) throw badRequest("key_id names one of your keys.");
    runMode = "key";
    keyId = key.id;
    provider = key.provider;
    const rawCap = input.spend_cap_cents ?? null;
    if (rawCap !== null && (typeof rawCap !== "number" || !Number.isInteger(rawCap) || rawCap < 1 || rawCap > 100_000_000)) {
      throw badRequest("spend_cap_cents is a whole number of cents above 0, or null.");
    }
    cap = rawCap as number | null;
  }
  const taken = workspaceAgents(db, s.workspace.id).some((a) => a.name.toLowerCase() === name.toLowerCase());
  if (taken) throw new ApiFailure(409, "conflict", `There is already an agent called ${name} here. Choose another name.`);
  const id = randomUUID();
  const at = new Date().toISOString();
  db.transaction(() => {
    db.prepare("INSERT INTO people (id, email, name, created_at) VALUES (?, ?, ?, ?)").run(id, `agent-${id}@agents.vorpin.invalid`, name, at);
    db.prepare(`INSERT INTO chat_agents (person_id, workspace_id, face, model, run_mode, key_id, provider, added_by, private_message_limit,
        spend_cap_cents, created_at) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, s.workspace.id, face, runMode, keyId, provider, person.id, limit, cap, at);
  })();
  announceAgents(hub, [s.workspace.id]);
  return { status: 201, body: entry(agentRow(db, id)!) };
}

/** The agent and what the person may do with it. */
function agentFor(db: Db, personId: string, id: string) {
  const agent = agentRow(db, id);
  const workspace = agent && liveWorkspace(db, agent.workspace_id);
  if (!agent || !workspace) throw notFound("We couldn't find that agent.");
  const s = standing(db, personId, workspace);
  if (!hasMainAccess(s)) throw notFound("We couldn't find that agent.");
  // The person who added an agent may change and remove it as if they owned the workspace.
  const isAdder = agent.added_by === personId;
  return { agent, s, mayConfigure: isAdder || canManage(s.role), mayRemove: isAdder || s.role === "owner" };
}

function change({ db, hub, person, params, body }: Context) {
  const { agent, s, mayConfigure } = agentFor(db, person.id, params.agent!);
  mayWorkHere(s);
  const input = object(body);
  if (input.private_message_limit !== undefined) {
    if (!mayConfigure) throw forbidden("Only the workspace's managers and whoever added this agent can change its settings.");
    db.prepare("UPDATE chat_agents SET private_message_limit = ? WHERE person_id = ?").run(messageLimit(input.private_message_limit), agent.person_id);
  } else if (typeof input.paused === "boolean") {
    if (!input.paused) {
      if (!mayConfigure) throw forbidden(`Only the workspace's managers and whoever added ${agent.name} can unpause it.`);
      if (agent.run_mode !== "vorpin" && agent.key_id === null) {
        throw new ApiFailure(409, "conflict", `${agent.name} has no key. Choose a key for it in chat first.`);
      }
    }
    db.prepare("UPDATE chat_agents SET paused = ?, pause_reason = ? WHERE person_id = ?")
      .run(input.paused ? 1 : 0, input.paused ? `Paused by ${person.name}.` : null, agent.person_id);
  } else if (typeof input.key_id === "string") {
    if (!mayConfigure) throw forbidden(`Only the workspace's managers and whoever added ${agent.name} can change its key.`);
    if (agent.run_mode === "vorpin") throw badRequest(`${agent.name} runs on the workspace's credits, not on a key.`);
    const key = keyOf(db, person.id, input.key_id);
    if (!key) throw badRequest("key_id names one of your keys.");
    // Another provider's key cannot run the model chosen for the old one.
    db.prepare("UPDATE chat_agents SET key_id = ?, provider = ?, model = CASE WHEN provider = ? THEN model ELSE NULL END WHERE person_id = ?")
      .run(key.id, key.provider, key.provider, agent.person_id);
  } else {
    throw badRequest("Send private_message_limit, paused or key_id.");
  }
  announceAgents(hub, [agent.workspace_id]);
  return { body: entry(agentRow(db, agent.person_id)!) };
}

function remove({ db, hub, person, params }: Context) {
  const { agent, mayRemove } = agentFor(db, person.id, params.agent!);
  if (!mayRemove) throw forbidden("Only the owner and whoever added this agent can remove it.");
  db.prepare("UPDATE chat_agents SET removed_at = ? WHERE person_id = ?").run(new Date().toISOString(), agent.person_id);
  announceAgents(hub, [agent.workspace_id]);
  return {};
}

interface ActivityRow {
  id: string; agent_id: string; workspace_id: string; area: string; summary: string; reason: string | null; created_at: string;
  undone_at: string | null; undone_by_name: string | null; undo_skipped: string | null; undo_refused: number;
}

const ACTIVITY_SELECT = `SELECT a.*, p.name AS undone_by_name FROM agent_activity a LEFT JOIN people p ON p.id = a.undone_by`;

const activityView = (r: ActivityRow) => ({
  id: r.id, created_at: r.created_at, area: r.area, summary: r.summary, reason: r.reason, undone_at: r.undone_at, undone_by_name: r.undone_by_name,
});

function activity({ db, person, params, query }: Context) {
  const { agent } = agentFor(db, person.id, params.agent!);
  const area = query.get("area");
  if (area !== null && !(AREAS as readonly string[]).includes(area)) throw badRequest(`area is one of ${AREAS.join(", ")}.`);
  const rows = db.prepare(`${ACTIVITY_SELECT} WHERE a.agent_id = ? ${area ? "AND a.area = ?" : ""} ORDER BY a.created_at DESC LIMIT 200`)
    .all(...(area ? [agent.person_id, area] : [agent.person_id])) as ActivityRow[];
  return { body: { agent: entry(agent), entries: rows.map(activityView), spend_month_cents: agent.spend_month_cents } };
}

/** Marks one change undone; answers whether it was and what was left alone. */
function undoOne(db: Db, row: ActivityRow, personId: string): { done: boolean; skipped: string[] } {
  if (row.undo_refused === 1) return { done: false, skipped: [row.undo_skipped ?? "That change can no longer be undone."] };
  db.prepare("UPDATE agent_activity SET undone_at = ?, undone_by = ? WHERE id = ?").run(new Date().toISOString(), personId, row.id);
  return { done: true, skipped: row.undo_skipped ? [row.undo_skipped] : [] };
}

function announceActivity(hub: RealtimeHub, workspaceId: string, agentId: string): void {
  hub.toWorkspace(workspaceId, { type: "activity.changed", project_id: workspaceId, agent_id: agentId });
}

type Handler = (ctx: Context) => Answer | Promise<Answer>;

/** One change undone; `elsewhere` undoes the changes that live on chat messages (the same ids' route). */
const undo = (elsewhere: Handler) => (ctx: Context) => {
  const { db, hub, person, params } = ctx;
  const row = db.prepare(`${ACTIVITY_SELECT} WHERE a.id = ?`).get(params.activity!) as ActivityRow | undefined;
  if (!row) return elsewhere(ctx);
  const { s } = agentFor(db, person.id, row.agent_id);
  mayWorkHere(s);
  if (row.undone_at !== null) throw new ApiFailure(409, "conflict", "That change was already undone.");
  const result = undoOne(db, row, person.id);
  announceActivity(hub, row.workspace_id, row.agent_id);
  return { body: { result } };
};

function undoRecent({ db, hub, person, params, body }: Context) {
  const { agent, s } = agentFor(db, person.id, params.agent!);
  mayWorkHere(s);
  const minutes = object(body).minutes;
  if (typeof minutes !== "number" || !Number.isInteger(minutes) || minutes < 1 || minutes > 1440) throw badRequest("minutes is 1 to 1440.");
  const since = new Date(Date.now() - minutes * 60_000).toISOString();
  const rows = db.prepare(`${ACTIVITY_SELECT} WHERE a.agent_id = ? AND a.undone_at IS NULL AND a.created_at >= ? ORDER BY a.created_at DESC`)
    .all(agent.person_id, since) as ActivityRow[];
  let undone = 0;
  const skipped: string[] = [];
  db.transaction(() => {
    for (const row of rows) {
      const result = undoOne(db, row, person.id);
      if (result.done) undone++;
      skipped.push(...result.skipped);
    }
  })();
  if (rows.length > 0) announceActivity(hub, agent.workspace_id, agent.person_id);
  return { body: { undone, skipped } };
}

export const UNDO_PATH = "/activity/:activity/undo";

/** `undoElsewhere` answers an undo of a change that is not in an agent's change log. */
export function agentRoutes(undoElsewhere: Handler = () => {
  throw notFound("We couldn't find that change.");
}): Route[] {
  return [
    { method: "GET", path: "/projects/:project/agents", handler: list },
    { method: "POST", path: "/projects/:project/agents", handler: add },
    { method: "PATCH", path: "/agents/:agent", handler: change },
    { method: "DELETE", path: "/agents/:agent", handler: remove },
    { method: "GET", path: "/agents/:agent/activity", handler: activity },
    { method: "POST", path: UNDO_PATH, handler: undo(undoElsewhere) },
    { method: "POST", path: "/agents/:agent/undo-recent", handler: undoRecent },
    ...agentModelRoutes(({ db, person, params }) => {
      const { agent, s, mayConfigure } = agentFor(db, person.id, params.agent!);
      return { agent, mayConfigure, mayWork: () => mayWorkHere(s), view: () => entry(agentRow(db, agent.person_id)!) };
    }, (hub, id) => announceAgents(hub, [id])),
  ];
}
