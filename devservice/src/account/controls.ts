// Test controls of payments: how and when a paid checkout is credited, whether
// payments are on, and the billing facts tests start from.
import { randomUUID } from "node:crypto";
import type { ControlHandler } from "../control.js";
import { personId } from "../control.js";
import { badRequest } from "../errors.js";
import { workspaceRow } from "../realtime/controls.js";
import type { BillingRuntime } from "./billing.js";

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;
const KINDS = ["thinking", "making", "pictures", "transcripts"];

export function billingControls(rt: BillingRuntime): Record<string, ControlHandler> {
  const db = () => rt.db();
  return {
    // "now" credits as the provider's page is paid, "delay" after delay_ms, "refuse" never.
    "POST /billing/credit-mode": (body) => {
      const b = input(body);
      if (b.mode !== "now" && b.mode !== "delay" && b.mode !== "refuse") throw badRequest('mode is "now", "delay" or "refuse".');
      rt.creditMode = b.mode;
      if (typeof b.delay_ms === "number" && Number.isInteger(b.delay_ms) && b.delay_ms >= 0) rt.delayMs = b.delay_ms;
      return { mode: rt.creditMode, delay_ms: rt.delayMs };
    },
    "POST /billing/payments": (body) => {
      const b = input(body);
      if (typeof b.enabled === "boolean") rt.paymentsEnabled = b.enabled;
      if (b.charged_in === null || typeof b.charged_in === "string") rt.chargedIn = b.charged_in as string | null;
      return { enabled: rt.paymentsEnabled, charged_in: rt.chargedIn };
    },
    "GET /billing/sessions": (_body, query) => {
      const ref = query.get("workspace");
      const rows = ref
        ? db().prepare("SELECT * FROM checkout_sessions WHERE workspace_id = ? ORDER BY created_at").all(workspaceRow(db(), ref).id)
        : db().prepare("SELECT * FROM checkout_sessions ORDER BY created_at").all();
      return { sessions: rows };
    },
    "POST /billing/subscription": (body) => {
      const b = input(body);
      const w = workspaceRow(db(), b.workspace);
      if (b.plan !== "basic" && b.plan !== "pro") throw badRequest('plan is "basic" or "pro".');
      const id = randomUUID();
      const end = typeof b.current_period_end === "string" ? b.current_period_end : new Date(rt.now() + 20 * 86_400_000).toISOString();
      db().prepare("UPDATE subscriptions SET status = 'canceled' WHERE workspace_id = ? AND status != 'incomplete'").run(w.id);
      db().prepare(`INSERT INTO subscriptions (id, workspace_id, plan, status, cancel_at_period_end, current_period_end, drop_date, created_at)
          VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
        .run(id, w.id, b.plan, typeof b.status === "string" ? b.status : "active", b.cancel_at_period_end === true ? 1 : 0, end,
          typeof b.drop_date === "string" ? b.drop_date : null, new Date(rt.now()).toISOString());
      db().prepare("UPDATE workspaces SET plan = ? WHERE id = ?").run(b.plan, w.id);
      return { subscription_id: id };
    },
    // Hands a workspace to a person (the owner before becomes a co-owner), for tests whose person signs up anew.
    "POST /billing/owner": (body) => {
      const b = input(body);
      const w = workspaceRow(db(), b.workspace);
      const person = personId(db(), b.person);
      db().transaction(() => {
        db().prepare("UPDATE memberships SET role = 'co-owner' WHERE workspace_id = ? AND role = 'owner'").run(w.id);
        db().prepare(`INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, 'owner', ?)
            ON CONFLICT (workspace_id, person_id) DO UPDATE SET role = 'owner'`).run(w.id, person, new Date(rt.now()).toISOString());
      })();
      rt.hub.toWorkspace(w.id, { type: "project.changed", project_id: w.id });
      return {};
    },
    "POST /billing/enterprise": (body) => {
      const b = input(body);
      const w = workspaceRow(db(), b.workspace);
      db().prepare("UPDATE workspaces SET enterprise = ? WHERE id = ?").run(b.enterprise ? JSON.stringify(b.enterprise) : null, w.id);
      return {};
    },
    // Credit use as agents and meetings would record it.
    "POST /billing/usage": (body) => {
      const b = input(body);
      const w = workspaceRow(db(), b.workspace);
      const entries = Array.isArray(b.entries) ? b.entries : [];
      for (const raw of entries) {
        const e = input(raw);
        if (!KINDS.includes(e.kind as string)) throw badRequest(`kind is one of ${KINDS.join(", ")}.`);
        if (typeof e.credits_milli !== "number" || !Number.isInteger(e.credits_milli) || e.credits_milli < 0) throw badRequest("credits_milli is a whole number.");
        db().prepare(`INSERT INTO credit_usage (id, workspace_id, agent_id, kind, what, model, credits_milli, own_key_cents, at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`)
          .run(randomUUID(), w.id, typeof e.agent_id === "string" ? e.agent_id : null, e.kind, typeof e.what === "string" ? e.what : null,
            typeof e.model === "string" ? e.model : null, e.credits_milli, typeof e.own_key_cents === "number" ? e.own_key_cents : null,
            typeof e.at === "string" ? e.at : new Date(rt.now()).toISOString());
      }
      return { added: entries.length };
    },
  };
}
