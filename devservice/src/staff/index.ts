import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import type { PersonRoute } from "../router.js";
import { configSpecs } from "./config.js";
import { staffRoutes, type StaffDeps } from "./core.js";
import { feedbackSpecs } from "./feedback.js";
import { moderationSpecs } from "./moderation.js";
import { peopleSpecs } from "./people.js";

export type { StaffDeps } from "./core.js";

/** Every route under "/admin". */
export function adminRoutes(deps: StaffDeps): PersonRoute[] {
  return staffRoutes(deps, [...peopleSpecs(deps), ...moderationSpecs(deps), ...configSpecs(deps), ...feedbackSpecs()]);
}

const num = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 0);

/** Test control: model calls with their tokens and cost, for the AI figures. */
export function staffControls(db: () => Db) {
  return {
    // Gives a workspace the short id a test pastes in its address.
    "POST /staff/short-id": (body: unknown) => {
      const b = (body ?? {}) as Record<string, unknown>;
      if (typeof b.to !== "string" || !/^[0-9a-f]{8}$/.test(b.to)) throw badRequest('"to" is an 8-digit hexadecimal short id.');
      const done = db().prepare("UPDATE workspaces SET short_id = ? WHERE short_id = ?").run(b.to, b.from);
      if (done.changes === 0) throw notFound("There is no such workspace.");
      return { short_id: b.to };
    },
    "POST /staff/ai-usage": (body: unknown) => {
      const b = (body ?? {}) as Record<string, unknown>;
      const w = db().prepare("SELECT id FROM workspaces WHERE short_id = ? OR seed_key = ?").get(b.workspace, b.workspace) as { id: string } | undefined;
      if (!w) throw notFound("There is no such workspace.");
      const entries = Array.isArray(b.entries) ? b.entries : [];
      if (entries.length > 20_000) throw badRequest("At most 20,000 entries at once.");
      const add = db().prepare(`INSERT INTO credit_usage (id, workspace_id, kind, what, model, credits_milli, own_key_cents, at, tokens_in, tokens_out, tokens_cached, feature, cost_micro)
          VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
      db().transaction(() => {
        for (const raw of entries) {
          const e = (raw ?? {}) as Record<string, unknown>;
          if (typeof e.at !== "string" || Number.isNaN(Date.parse(e.at))) throw badRequest("Each entry needs an ISO time in at.");
          const own = e.own === true;
          const cost = num(e.cost_micro);
          add.run(randomUUID(), w.id, typeof e.kind === "string" ? e.kind : "thinking", typeof e.what === "string" ? e.what : null,
            typeof e.model === "string" ? e.model : null, num(e.credits_milli), own ? Math.round(cost / 10_000) : null, e.at,
            num(e.tokens_in), num(e.tokens_out), num(e.tokens_cached), typeof e.feature === "string" ? e.feature : null, own ? null : cost);
        }
      })();
      return { added: entries.length };
    },
  };
}
