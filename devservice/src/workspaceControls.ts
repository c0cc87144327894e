import { randomUUID } from "node:crypto";
import { personId, type ControlHandler } from "./control.js";
import type { Db } from "./db.js";
import { badRequest, notFound } from "./errors.js";
import type { Sealer } from "./keys.js";
import { workspaceRow } from "./realtime/controls.js";
import { isoOrNull, setAvailability, STATUSES, type Status } from "./routes/availability.js";
import { AREAS } from "./routes/agents.js";
import { recordSpaceActivity } from "./workspaces/spaceViews.js";

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

const PLAN_FIELDS = ["credits_used", "topup_left", "makes_used"] as const;

function wholeNumber(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) throw badRequest(`${name} is a whole number.`);
  return value;
}

function agentId(db: Db, b: Record<string, unknown>): string {
  const ref = b.agent;
  const row = typeof ref === "string"
    ? db.prepare(`SELECT a.person_id FROM chat_agents a JOIN people p ON p.id = a.person_id
        WHERE a.removed_at IS NULL AND (a.person_id = ? OR (p.name = ? AND a.workspace_id = ?))`)
      .get(ref, ref, b.workspace === undefined ? null : workspaceRow(db, b.workspace).id) as { person_id: string } | undefined
    : undefined;
  if (!row) throw notFound('"agent" names an agent by id, or by name with its "workspace".');
  return row.person_id;
}

/** Controls for what people set or send about a workspace, and what the stand-in keeps about its plan and agents. */
export function workspaceControls(db: () => Db, sealer: Sealer): Record<string, ControlHandler> {
  return {
    "PUT /availability": (body) => {
      const b = input(body);
      const status = b.status as Status;
      if (!STATUSES.includes(status)) throw badRequest(`status is one of ${STATUSES.join(", ")}.`);
      return {
        availability: setAvailability(db(), personId(db(), b.person), {
          status, ends_at: isoOrNull(b, "ends_at"), in_call_until: isoOrNull(b, "in_call_until"), auto: b.auto === true,
        }),
      };
    },
    "GET /reports": () => ({
      reports: db().prepare(`SELECT id, reporter_id, workspace_id, target_type, target_id, reason, note, created_at
          FROM reports ORDER BY created_at, rowid`).all(),
    }),
    // The plan, team limit and credits that billing would set.
    "PUT /workspaces/member": (body) => {
      // A person's role in a workspace, for tests that sign in a new person and need them to manage it.
      const b = body && typeof body === "object" ? (body as Record<string, unknown>) : {};
      const workspace = workspaceRow(db(), b.workspace);
      const role = b.role;
      if (!["owner", "co-owner", "admin", "member", "viewer"].includes(role as string)) throw badRequest('"role" is a workspace role.');
      const person = personId(db(), b.person);
      db().prepare(`INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, ?, ?)
          ON CONFLICT (workspace_id, person_id) DO UPDATE SET role = excluded.role`).run(workspace.id, person, role, new Date().toISOString());
      return { role };
    },
    "PUT /workspaces/plan": (body) => {
      const b = input(body);
      const d = db();
      const w = workspaceRow(d, b.workspace);
      if (b.plan !== undefined) {
        if (b.plan !== "free" && b.plan !== "basic" && b.plan !== "pro") throw badRequest('plan is "free", "basic" or "pro".');
        d.prepare("UPDATE workspaces SET plan = ? WHERE id = ?").run(b.plan, w.id);
      }
      if (b.team_limit !== undefined) {
        d.prepare("UPDATE workspaces SET team_limit = ? WHERE id = ?").run(b.team_limit === null ? null : wholeNumber(b.team_limit, "team_limit"), w.id);
      }
      if (b.read_only !== undefined) d.prepare("UPDATE workspaces SET read_only = ? WHERE id = ?").run(b.read_only === true ? 1 : 0, w.id);
      if (b.vorpin_ai !== undefined) d.prepare("UPDATE workspaces SET vorpin_ai = ? WHERE id = ?").run(b.vorpin_ai === true ? 1 : 0, w.id);
      for (const field of PLAN_FIELDS) {
        if (b[field] !== undefined) d.prepare(`UPDATE workspaces SET ${field} = ? WHERE id = ?`).run(wholeNumber(b[field], field), w.id);
      }
      return { workspace: d.prepare("SELECT id, short_id, plan, team_limit, read_only, vorpin_ai, credits_used, topup_left, makes_used FROM workspaces WHERE id = ?").get(w.id) };
    },
    // An agent's entry in its change log, as if it had done something.
    "POST /agents/activity": (body) => {
      const b = input(body);
      const d = db();
      const agent = agentId(d, b);
      const area = b.area ?? "tasks";
      if (!(AREAS as readonly unknown[]).includes(area)) throw badRequest(`area is one of ${AREAS.join(", ")}.`);
      if (typeof b.summary !== "string" || b.summary === "") throw badRequest('"summary" says what the agent did.');
      const workspace = (d.prepare("SELECT workspace_id FROM chat_agents WHERE person_id = ?").get(agent) as { workspace_id: string }).workspace_id;
      const minutesAgo = b.minutes_ago === undefined ? 0 : wholeNumber(b.minutes_ago, "minutes_ago");
      const entry = {
        id: randomUUID(), agent_id: agent, workspace_id: workspace, area, summary: b.summary,
        reason: typeof b.reason === "string" ? b.reason : null,
        created_at: new Date(Date.now() - minutesAgo * 60_000).toISOString(),
        undo_skipped: typeof b.undo_skipped === "string" ? b.undo_skipped : null,
        undo_refused: b.undo_refused === true ? 1 : 0,
      };
      d.prepare(`INSERT INTO agent_activity (id, agent_id, workspace_id, area, summary, reason, created_at, undo_skipped, undo_refused)
          VALUES (@id, @agent_id, @workspace_id, @area, @summary, @reason, @created_at, @undo_skipped, @undo_refused)`).run(entry);
      return { entry };
    },
    // What the stand-in keeps of the keys: only sealed text and the last four characters.
    "GET /ai-keys": (_body, query) => {
      const d = db();
      const person = query.get("person");
      const rows = (person ? d.prepare("SELECT * FROM ai_keys WHERE person_id = ?").all(personId(d, person)) : d.prepare("SELECT * FROM ai_keys").all()) as
        { id: string; key_sealed: string; last4: string; provider: string; person_id: string }[];
      return { keys: rows.map((r) => ({ ...r, opens_to_last4: sealer.open(r.key_sealed).endsWith(r.last4) })) };
    },
    // Lines of a Space's recent activity, oldest first.
    "POST /spaces/activity": (body) => {
      const b = input(body);
      const d = db();
      const space = d.prepare("SELECT id FROM spaces WHERE id = ? OR seed_key = ?").get(b.space, b.space) as { id: string } | undefined;
      if (!space) throw notFound('"space" names a Space by id or seed key.');
      const count = b.count === undefined ? 1 : wholeNumber(b.count, "count");
      const actor = b.person === undefined ? null : personId(d, b.person);
      const start = Date.now() - count * 60_000;
      d.transaction(() => {
        for (let i = 0; i < count; i++) recordSpaceActivity(d, space.id, actor, `${typeof b.summary === "string" ? b.summary : "changed something"} ${i + 1}`, new Date(start + i * 60_000).toISOString());
      })();
      return { count };
    },
  };
}
