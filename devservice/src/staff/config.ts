// The figures tabs (overview, money, AI usage, system), the AI catalogue and the outside apps.
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import { PLAN_PRICE_CENTS } from "../workspaces/plans.js";
import { iso, type StaffCall, type StaffDeps, type StaffRouteSpec } from "./core.js";

const DAY = 86_400_000;
const AGENT_EMAIL = "%@agents.vorpin.invalid";

/** Day texts (year-month-day, UTC) of the last n days, oldest first, today last. */
export function lastDays(now: number, n: number): string[] {
  const today = Date.UTC(new Date(now).getUTCFullYear(), new Date(now).getUTCMonth(), new Date(now).getUTCDate());
  return Array.from({ length: n }, (_, i) => new Date(today - (n - 1 - i) * DAY).toISOString().slice(0, 10));
}

function byDay(db: Db, sql: string, since: string, ...args: unknown[]): Map<string, number> {
  return new Map((db.prepare(sql).all(since, ...args) as { day: string; n: number }[]).map((r) => [r.day, r.n]));
}

const one = (db: Db, sql: string, ...args: unknown[]) => ((db.prepare(sql).get(...args) as { n: number | null }).n ?? 0);

// A credit is a cent; charges are kept in thousandths of a credit, costs in micro-dollars.
const MICRO_PER_MILLI_CREDIT = 10;

function overview(call: StaffCall) {
  const { db } = call;
  const now = call.now();
  const since = (days: number) => iso(now - days * DAY);
  const days = lastDays(now, 30);
  const first = days[0]!;
  const people = `FROM people WHERE email NOT LIKE '${AGENT_EMAIL}'`;
  const active = (d: number) => one(db, `SELECT COUNT(DISTINCT m.author_id) AS n FROM messages m JOIN people p ON p.id = m.author_id
      WHERE m.created_at >= ? AND p.email NOT LIKE '${AGENT_EMAIL}'`, since(d));
  const signups = byDay(db, `SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS n ${people} AND created_at >= ? GROUP BY day`, first);
  const made = byDay(db, "SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS n FROM workspaces WHERE created_at >= ? GROUP BY day", first);
  const messages = byDay(db, "SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS n FROM messages WHERE created_at >= ? GROUP BY day", first);
  const agentMessages = byDay(db, `SELECT substr(m.created_at, 1, 10) AS day, COUNT(*) AS n FROM messages m JOIN people p ON p.id = m.author_id
      WHERE m.created_at >= ? AND p.email LIKE '${AGENT_EMAIL}' GROUP BY day`, first);
  const subs = db.prepare("SELECT plan, status, cancel_at_period_end FROM subscriptions").all() as { plan: "basic" | "pro"; status: string; cancel_at_period_end: number }[];
  const paying = subs.filter((s) => s.status === "active" || s.status === "past_due");
  const plans = (p: string) => one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL AND plan = ?", p);
  const sales = db.prepare(`SELECT COALESCE(SUM(price_cents), 0) AS cents FROM plugin_purchases WHERE status = 'paid' AND created_at >= ?`).get(since(30)) as { cents: number };
  return {
    body: {
      reports_open: one(db, "SELECT COUNT(*) AS n FROM reports WHERE status = 'open'"),
      people: {
        total: one(db, `SELECT COUNT(*) AS n ${people}`), active_1d: active(1), active_7d: active(7), active_30d: active(30),
        new_7d: one(db, `SELECT COUNT(*) AS n ${people} AND created_at >= ?`, since(7)),
        suspended: one(db, `SELECT COUNT(*) AS n ${people} AND suspended_at IS NOT NULL`), closed: one(db, `SELECT COUNT(*) AS n ${people} AND closed_at IS NOT NULL`),
      },
      projects: {
        total: one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL"),
        new_7d: one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL AND created_at >= ?", since(7)),
        public: one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL AND visibility = 'public'"),
        free: plans("free"), basic: plans("basic"), pro: plans("pro"),
        suspended: one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL AND suspended_at IS NOT NULL"),
        read_only: one(db, "SELECT COUNT(*) AS n FROM workspaces WHERE deleted_at IS NULL AND read_only = 1"),
      },
      agents: one(db, "SELECT COUNT(*) AS n FROM chat_agents WHERE removed_at IS NULL"),
      mrr_cents: paying.reduce((sum, s) => sum + PLAN_PRICE_CENTS[s.plan], 0),
      subscriptions: {
        basic: paying.filter((s) => s.plan === "basic").length, pro: paying.filter((s) => s.plan === "pro").length,
        past_due: subs.filter((s) => s.status === "past_due").length, ending: paying.filter((s) => s.cancel_at_period_end === 1).length,
      },
      ai_30d: {
        vorpin_micro: one(db, `SELECT SUM(COALESCE(cost_micro, credits_milli * ${MICRO_PER_MILLI_CREDIT})) AS n FROM credit_usage WHERE own_key_cents IS NULL AND at >= ?`, since(30)),
        calls: one(db, "SELECT COUNT(*) AS n FROM credit_usage WHERE own_key_cents IS NULL AND kind = 'thinking' AND at >= ?", since(30)),
      },
      own_key_30d_micro: one(db, "SELECT SUM(own_key_cents) * 10000 AS n FROM credit_usage WHERE own_key_cents IS NOT NULL AND at >= ?", since(30)),
      meetings_30d: { count: one(db, "SELECT COUNT(*) AS n FROM meetings WHERE created_at >= ?", since(30)), minutes: 0 },
      transcript_minutes_month: 0,
      storage_bytes: one(db, "SELECT SUM(bytes) AS n FROM attachments"),
      topups_30d: {
        count: one(db, "SELECT COUNT(*) AS n FROM checkout_sessions WHERE purpose = 'topup' AND status IN ('paid', 'credited') AND created_at >= ?", since(30)),
        credits: one(db, "SELECT SUM(credits) AS n FROM checkout_sessions WHERE purpose = 'topup' AND status IN ('paid', 'credited') AND created_at >= ?", since(30)),
      },
      days: days.map((day) => ({ day, signups: signups.get(day) ?? 0, projects: made.get(day) ?? 0, messages: messages.get(day) ?? 0, agent_messages: agentMessages.get(day) ?? 0 })),
      activation: activation(db, now),
      sources: [],
      plugin_sales_30d: { cents: sales.cents, vorpin_cents: Math.round(sales.cents * 0.2) },
    },
  };
}

/** New teams per week for 8 weeks: ready once 7 (14) days old; activated with 3 people and any use in the first week. */
function activation(db: Db, now: number) {
  const weekStart = (ms: number) => {
    const d = new Date(ms);
    return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate()) - ((d.getUTCDay() + 6) % 7) * DAY;
  };
  const thisWeek = weekStart(now);
  return Array.from({ length: 8 }, (_, i) => {
    const start = thisWeek - (7 - i) * 7 * DAY;
    const teams = db.prepare(`SELECT id, created_at FROM workspaces WHERE created_at >= ? AND created_at < ?`).all(iso(start), iso(start + 7 * DAY)) as { id: string; created_at: string }[];
    let ready = 0, activated = 0, readyTwo = 0, weekTwo = 0;
    for (const t of teams) {
      const born = Date.parse(t.created_at);
      const used = (from: number, to: number) => one(db, `SELECT COUNT(*) AS n FROM messages m JOIN conversations c ON c.id = m.conversation_id JOIN people p ON p.id = m.author_id
          WHERE c.workspace_id = ? AND m.created_at >= ? AND m.created_at < ? AND p.email NOT LIKE '${AGENT_EMAIL}'`, t.id, iso(from), iso(to)) > 0;
      const team = one(db, `SELECT COUNT(*) AS n FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ? AND p.email NOT LIKE '${AGENT_EMAIL}'`, t.id);
      if (now - born >= 7 * DAY) {
        ready++;
        if (team >= 3 && used(born, born + 7 * DAY)) activated++;
      }
      if (now - born >= 14 * DAY) {
        readyTwo++;
        if (used(born + 7 * DAY, born + 14 * DAY)) weekTwo++;
      }
    }
    return { week: new Date(start).toISOString().slice(0, 10), new: teams.length, ready, activated, ready_two: readyTwo, week_two: weekTwo };
  });
}

function money(call: StaffCall) {
  const { db } = call;
  const now = call.now();
  const since = iso(now - 90 * DAY);
  const subscriptions = db.prepare(`SELECT w.short_id, w.name, (SELECT p.email FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = w.id AND m.role = 'owner') AS customer_email,
      s.plan, s.status, s.cancel_at_period_end = 1 AS cancel_at_period_end, s.current_period_end, s.created_at, s.created_at AS updated_at
      FROM subscriptions s JOIN workspaces w ON w.id = s.workspace_id ORDER BY s.created_at DESC`).all() as { cancel_at_period_end: number }[];
  const topups = db.prepare(`SELECT w.short_id, w.name, c.credits, c.amount_cents AS minor, c.status IN ('paid', 'credited') AS paid, c.created_at
      FROM checkout_sessions c JOIN workspaces w ON w.id = c.workspace_id WHERE c.purpose = 'topup' AND c.created_at >= ? ORDER BY c.created_at DESC`).all(since) as { paid: number; minor: number; created_at: string }[];
  const gifts = db.prepare(`SELECT w.short_id, w.name, g.credits, g.created_at FROM staff_gifts g JOIN workspaces w ON w.id = g.workspace_id ORDER BY g.created_at DESC`).all();
  const sales = db.prepare(`SELECT w.short_id, g.name AS plugin, w.name, p.price_cents AS amount_cents, p.created_at, p.paid_at
      FROM plugin_purchases p JOIN plugins g ON g.id = p.plugin_id JOIN workspaces w ON w.id = p.workspace_id WHERE p.status = 'paid' ORDER BY p.created_at DESC`)
    .all() as { amount_cents: number }[];
  const revenue = new Map<string, number>();
  for (const t of topups) if (t.paid) revenue.set(t.created_at.slice(0, 10), (revenue.get(t.created_at.slice(0, 10)) ?? 0) + t.minor);
  return {
    body: {
      subscriptions: subscriptions.map((s) => ({ ...s, cancel_at_period_end: s.cancel_at_period_end === 1 })),
      prices_cents: { basic: PLAN_PRICE_CENTS.basic, pro: PLAN_PRICE_CENTS.pro },
      paystack: null,
      topups: topups.map((t) => ({ ...t, paid: t.paid === 1 })),
      gifts,
      plugin_sales: sales.map((s) => {
        const vorpin = Math.round(s.amount_cents * 0.2);
        return { ...s, vorpin_cents: vorpin, publisher_cents: s.amount_cents - vorpin, paid_out_at: null };
      }),
      revenue_days: lastDays(now, 90).map((day) => ({ day, cents: revenue.get(day) ?? 0 })),
    },
  };
}

interface UsageRow {
  day: string; model: string | null; feature: string | null; short_id: string; name: string; plan: string; kind: string; what: string | null;
  own: number; tokens_in: number; tokens_out: number; tokens_cached: number; cost: number; charged_milli: number;
}

function aiUsage(call: StaffCall) {
  const asked = Number(call.query.get("days") ?? "30");
  const n = asked === 7 || asked === 90 ? asked : 30;
  const days = lastDays(call.now(), n);
  const rows = call.db.prepare(`SELECT substr(u.at, 1, 10) AS day, u.model, u.feature, w.short_id, w.name, w.plan, u.kind, u.what,
      u.own_key_cents IS NOT NULL AS own, u.tokens_in, u.tokens_out, u.tokens_cached,
      CASE WHEN u.own_key_cents IS NOT NULL THEN u.own_key_cents * 10000 ELSE COALESCE(u.cost_micro, u.credits_milli * ${MICRO_PER_MILLI_CREDIT}) END AS cost,
      u.credits_milli AS charged_milli
      FROM credit_usage u JOIN workspaces w ON w.id = u.workspace_id WHERE u.at >= ?`).all(days[0]!) as UsageRow[];
  const perDay = new Map(days.map((d) => [d, { day: d, live: 0, cached: 0, vorpin: 0, own: 0 }]));
  const group = <T>(items: UsageRow[], key: (r: UsageRow) => string, make: (k: string, r: UsageRow) => T, add: (t: T, r: UsageRow) => void) => {
    const out = new Map<string, T>();
    for (const r of items) {
      const k = key(r);
      if (!out.has(k)) out.set(k, make(k, r));
      add(out.get(k)!, r);
    }
    return [...out.values()];
  };
  for (const r of rows) {
    const d = perDay.get(r.day);
    if (!d) continue;
    d.live += r.tokens_in - r.tokens_cached;
    d.cached += r.tokens_cached;
    if (r.own) d.own += r.cost; else d.vorpin += r.cost;
  }
  const byModel = (own: boolean) => group(rows.filter((r) => !!r.own === own && r.kind === "thinking"), (r) => r.model ?? "unknown",
    (model) => ({ model, calls: 0, tokens_in: 0, tokens_out: 0, tokens_cached: 0, cost: 0, ...(own ? {} : { charged_milli: 0 }) }),
    (t: Record<string, number | string>, r) => {
      t.calls = (t.calls as number) + 1; t.tokens_in = (t.tokens_in as number) + r.tokens_in; t.tokens_out = (t.tokens_out as number) + r.tokens_out;
      t.tokens_cached = (t.tokens_cached as number) + r.tokens_cached; t.cost = (t.cost as number) + r.cost;
      if (!own) t.charged_milli = (t.charged_milli as number) + r.charged_milli;
    });
  const models = new Map((call.db.prepare("SELECT provider, id, name, price_in, price_cached FROM ai_models").all() as
    { provider: string; id: string; name: string; price_in: number; price_cached: number | null }[]).map((m) => [m.id, m]));
  const withTokens = rows.filter((r) => r.tokens_in > 0);
  const saving = (own: boolean, rate: number | null) => Math.round(withTokens.filter((r) => !!r.own === own).reduce((sum, r) => {
    const m = r.model ? models.get(r.model) : undefined;
    const normal = m?.price_in ?? 3;
    const cheap = m?.price_cached ?? normal * 0.1;
    const cached = rate === null ? r.tokens_cached : r.tokens_in * rate;
    return sum + cached * (normal - cheap);
  }, 0));
  return {
    body: {
      days_shown: n,
      days: [...perDay.values()],
      vorpin: byModel(false),
      own: byModel(true),
      cache_models: group(withTokens, (r) => r.model ?? "unknown", (model) => ({ model, name: models.get(model)?.name ?? model, provider: models.get(model)?.provider ?? "", tokens_in: 0, tokens_cached: 0 }),
        (t, r) => { t.tokens_in += r.tokens_in; t.tokens_cached += r.tokens_cached; }),
      cache_features: group(withTokens, (r) => r.feature ?? "", (f) => ({ feature: f || null, tokens_in: 0, tokens_cached: 0 }),
        (t, r) => { t.tokens_in += r.tokens_in; t.tokens_cached += r.tokens_cached; }),
      cache_projects: group(withTokens, (r) => r.short_id, (short_id, r) => ({ short_id, name: r.name, tokens_in: 0, tokens_cached: 0 }),
        (t, r) => { t.tokens_in += r.tokens_in; t.tokens_cached += r.tokens_cached; }),
      saving: { vorpin_micro: saving(false, null), own_micro: saving(true, null), vorpin_at_90_micro: saving(false, 0.9) },
      made: group(rows.filter((r) => r.kind !== "thinking" && !r.own), (r) => r.what ?? r.kind, (what) => ({ what, times: 0, charged_milli: 0 }),
        (t, r) => { t.times++; t.charged_milli += r.charged_milli; }),
      top: group(rows.filter((r) => !r.own), (r) => r.short_id, (short_id, r) => ({ short_id, name: r.name, plan: r.plan, cost: 0 }), (t, r) => { t.cost += r.cost; })
        .sort((a, b) => b.cost - a.cost).slice(0, 10),
    },
  };
}

// ---- AI catalogue

interface ProviderRow { id: string; name: string; kind: string; base_url: string | null; enabled: number; key_sealed: string | null; last_four: string | null; created_at: string; modified_at: string }
interface ModelRow { provider: string; id: string; name: string; tier: string; price_in: number; price_out: number; price_cached: number | null; enabled: number; created_at: string; modified_at: string }

function catalogue(db: Db) {
  const providers = db.prepare("SELECT * FROM ai_providers ORDER BY id").all() as ProviderRow[];
  const models = db.prepare("SELECT * FROM ai_models ORDER BY provider, name").all() as ModelRow[];
  const usable = (m: ModelRow) => {
    const p = providers.find((x) => x.id === m.provider);
    return m.enabled === 1 && m.price_in > 0 && m.price_out > 0 && !!p && p.enabled === 1 && p.key_sealed !== null;
  };
  const chosen = db.prepare("SELECT provider, model FROM ai_default WHERE one = 1").get() as { provider: string; model: string } | undefined;
  const pick = models.find((m) => chosen && m.provider === chosen.provider && m.id === chosen.model && usable(m))
    ?? [...models].filter(usable).sort((a, b) => a.price_in - b.price_in)[0];
  const dates: Record<string, { created_at: string; modified_at: string }> = {};
  for (const p of providers) dates["providers::" + p.id] = { created_at: p.created_at, modified_at: p.modified_at };
  for (const m of models) dates["models:" + m.provider + ":" + m.id] = { created_at: m.created_at, modified_at: m.modified_at };
  return {
    providers: providers.map((p) => ({ id: p.id, name: p.name, kind: p.kind, base_url: p.base_url, enabled: p.enabled === 1, key_set: p.key_sealed !== null, last_four: p.last_four })),
    models: models.map((m) => ({ provider: m.provider, id: m.id, name: m.name, tier: m.tier, in: m.price_in, out: m.price_out, cached: m.price_cached, enabled: m.enabled === 1 })),
    effective_provider: pick?.provider ?? null,
    effective_model: pick?.id ?? null,
    record_dates: dates,
  };
}

function httpsAddress(value: unknown): string {
  if (typeof value !== "string" || value.length > 500) throw badRequest("Give the provider's HTTPS API base URL.");
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw badRequest("Give the provider's HTTPS API base URL.");
  }
  if (url.protocol !== "https:" || url.username || url.password) throw badRequest("The base URL must be an https address without a user name.");
  return url.toString().replace(/\/$/, "");
}

const price = (v: unknown, name: string, nullable = false): number | null => {
  if (nullable && (v === null || v === undefined || v === "")) return null;
  if (typeof v !== "number" || !Number.isFinite(v) || v < 0 || v > 10_000) throw badRequest(`${name} is a price from 0 in US dollars per million tokens.`);
  return v;
};

// ---- Outside apps

interface AppField { key: string; secret?: boolean; required?: boolean }
const APPS: Record<string, AppField[]> = {
  google: [{ key: "client_id", required: true }, { key: "client_secret", secret: true, required: true }, { key: "api_key", secret: true }, { key: "app_id" }],
  microsoft: [{ key: "client_id", required: true }, { key: "client_secret", secret: true, required: true }],
  telegram: [{ key: "token", secret: true, required: true }],
  whatsapp: [{ key: "phone_number_id", required: true }, { key: "token", secret: true, required: true }, { key: "alert_template", required: true }, { key: "code_template" }, { key: "language" }],
};
const APP_SECRETS = [...new Set(Object.values(APPS).flat().filter((f) => f.secret).map((f) => f.key))];

interface AppRow { name: string; fields: string; secrets: string; created_at: string; modified_at: string }

function appState(db: Db, name: string) {
  const row = db.prepare("SELECT * FROM outside_apps WHERE name = ?").get(name) as AppRow | undefined;
  const fields = row ? (JSON.parse(row.fields) as Record<string, string>) : {};
  const secrets = row ? (JSON.parse(row.secrets) as Record<string, { sealed: string; last: string }>) : {};
  return { row, fields, secrets };
}

function appsAnswer(db: Db, webAppOrigin: string) {
  const out: Record<string, unknown> = {};
  for (const [name, spec] of Object.entries(APPS)) {
    const { row, fields, secrets } = appState(db, name);
    const shown: Record<string, string> = {};
    for (const f of spec) {
      // A saved secret shows only its last characters; the secret itself never leaves the service.
      if (f.secret) { if (secrets[f.key]) shown[f.key] = "Saved, ending " + secrets[f.key]!.last; }
      else if (fields[f.key]) shown[f.key] = fields[f.key]!;
    }
    out[name] = {
      configured: spec.filter((f) => f.required).every((f) => (f.secret ? !!secrets[f.key] : !!fields[f.key])),
      shown, created_at: row?.created_at ?? null, modified_at: row?.modified_at ?? null,
    };
  }
  out.redirects = { google: webAppOrigin + "/connect/google", javascript_origin: webAppOrigin, microsoft: webAppOrigin + "/connect/microsoft" };
  return out;
}

const SERVICES: Record<string, string> = {
  anthropic: "Claude models for agents", openai: "GPT models for agents", google: "Gemini models and pictures", search: "Web search for agents",
  meetings: "The media rooms of calls", sandbox: "Code runs of agents", push: "Alerts to phones and browsers", email: "Sign-in links and notices",
  files: "Uploads and downloads", payments: "Plans and top-ups", keys: "Sealing keys and secrets",
};

export function configSpecs(deps: StaffDeps): StaffRouteSpec[] {
  return [
    { method: "GET", path: "/overview", handler: overview },
    { method: "GET", path: "/money", handler: money },
    { method: "GET", path: "/ai", handler: aiUsage },
    { method: "GET", path: "/ai/catalog", handler: (call) => ({ body: catalogue(call.db) }) },
    {
      method: "PUT", path: "/ai/providers/:id", secret: ["key"],
      handler: (call) => {
        const id = call.params.id!;
        if (!/^[a-z0-9-]{1,100}$/.test(id)) throw badRequest("That is not a provider id.");
        const input = call.body as Record<string, unknown>;
        const name = typeof input.name === "string" ? input.name.trim() : "";
        if (!name || name.length > 100) throw badRequest("Give the provider a name of at most 100 characters.");
        const kind = input.kind;
        if (kind !== "anthropic" && kind !== "openai" && kind !== "google" && kind !== "other") throw badRequest("kind is anthropic, openai, google or other.");
        const base = kind === "other" ? httpsAddress(input.base_url) : null;
        const key = typeof input.key === "string" && input.key.trim() ? input.key.trim() : null;
        if (key && (key.length < 8 || key.length > 500)) throw badRequest("That key does not look right.");
        const now = iso(call.now());
        const old = call.db.prepare("SELECT id FROM ai_providers WHERE id = ?").get(id);
        if (old) {
          call.db.prepare("UPDATE ai_providers SET name = ?, kind = ?, base_url = ?, enabled = ?, modified_at = ? WHERE id = ?").run(name, kind, base, input.enabled === true ? 1 : 0, now, id);
        } else {
          call.db.prepare("INSERT INTO ai_providers (id, name, kind, base_url, enabled, created_at, modified_at) VALUES (?, ?, ?, ?, ?, ?, ?)").run(id, name, kind, base, input.enabled === true ? 1 : 0, now, now);
        }
        if (key) call.db.prepare("UPDATE ai_providers SET key_sealed = ?, last_four = ? WHERE id = ?").run(deps.sealer.seal(key), key.slice(-4), id);
        call.log((old ? "Changed" : "Added") + " AI provider " + name, key ? "key replaced" : null, { type: "provider", id });
        return {};
      },
    },
    {
      method: "POST", path: "/ai/providers/:id/discover",
      handler: (call) => {
        const p = call.db.prepare("SELECT * FROM ai_providers WHERE id = ?").get(call.params.id) as ProviderRow | undefined;
        if (!p) throw notFound("There is no such provider.");
        if (!p.key_sealed) throw new ApiFailure(409, "conflict", "Save a key for this provider first.");
        // No provider is reachable from here: discovery answers the ids a provider of this kind lists.
        const ids: Record<string, string[]> = {
          anthropic: ["claude-haiku", "claude-sonnet", "claude-opus"], openai: ["gpt-mini", "gpt-large"], google: ["gemini-flash", "gemini-pro"], other: ["compatible-small", "compatible-large"],
        };
        call.log("Discovered models of " + p.name, null, { type: "provider", id: p.id });
        return { body: { models: (ids[p.kind] ?? []).map((id) => ({ id })) } };
      },
    },
    {
      method: "POST", path: "/ai/models",
      handler: (call) => {
        const input = call.body as Record<string, unknown>;
        const provider = call.db.prepare("SELECT id FROM ai_providers WHERE id = ?").get(input.provider) as { id: string } | undefined;
        if (!provider) throw badRequest("Choose a provider of the catalogue.");
        const id = typeof input.id === "string" ? input.id.trim() : "";
        const name = typeof input.name === "string" ? input.name.trim() : "";
        if (!id || id.length > 256) throw badRequest("Give the model ID (at most 256 characters).");
        if (!name || name.length > 100) throw badRequest("Give a display name of at most 100 characters.");
        if (input.tier !== "low" && input.tier !== "mid" && input.tier !== "premium") throw badRequest("tier is low, mid or premium.");
        const pin = price(input.in, "Input")!, pout = price(input.out, "Output")!, pcached = price(input.cached, "Cached input", true);
        const enabled = input.enabled === true;
        if (enabled && (pin <= 0 || pout <= 0)) throw badRequest("Enabling a model needs positive input and output prices.");
        const now = iso(call.now());
        call.db.prepare(`INSERT INTO ai_models (provider, id, name, tier, price_in, price_out, price_cached, enabled, created_at, modified_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (provider, id) DO UPDATE SET name = excluded.name, tier = excluded.tier, price_in = excluded.price_in,
            price_out = excluded.price_out, price_cached = excluded.price_cached, enabled = excluded.enabled, modified_at = excluded.modified_at`)
          .run(provider.id, id, name, input.tier, pin, pout, pcached, enabled ? 1 : 0, now, now);
        call.log(`Saved model ${provider.id}:${id}`, `${enabled ? "enabled" : "disabled"}, $${pin} in / $${pout} out`, { type: "model", id: provider.id + ":" + id });
        return {};
      },
    },
    {
      method: "POST", path: "/ai/default",
      handler: (call) => {
        const input = call.body as Record<string, unknown>;
        const c = catalogue(call.db);
        const m = c.models.find((x) => x.provider === input.provider && x.id === input.model);
        const p = c.providers.find((x) => x.id === input.provider);
        if (!m || !p || !m.enabled || !p.enabled || !p.key_set || m.in <= 0 || m.out <= 0) throw badRequest("Only an enabled, priced model of a provider with a key can be the default.");
        call.db.prepare("INSERT INTO ai_default (one, provider, model) VALUES (1, ?, ?) ON CONFLICT (one) DO UPDATE SET provider = excluded.provider, model = excluded.model").run(p.id, m.id);
        call.log(`Chose ${p.name} · ${m.name} as the default`, null, { type: "model", id: p.id + ":" + m.id });
        return {};
      },
    },
    {
      method: "GET", path: "/system",
      handler: (call) => {
        const providers = catalogue(call.db).providers;
        const apps = appsAnswer(call.db, deps.webAppOrigin) as Record<string, { configured: boolean }>;
        const on = (key: string): [boolean, string] => {
          const p = providers.find((x) => x.kind === key);
          if (p) return [p.enabled && p.key_set, p.key_set ? "Key saved in the AI catalogue" : "No key saved"];
          return [true, "The local stand-in"];
        };
        const services: Record<string, { on: boolean; how: string }> = {};
        for (const key of Object.keys(SERVICES)) {
          const [isOn, how] = on(key);
          services[key] = { on: isOn, how: SERVICES[key] + ". " + how };
        }
        services.push = { on: apps.telegram?.configured ?? false, how: SERVICES.push + ". " + (apps.telegram?.configured ? "Telegram bot set up" : "No alert app set up") };
        const staff = call.db.prepare("SELECT name, seed_key FROM people WHERE seed_key IS NOT NULL ORDER BY name").all() as { name: string; seed_key: string }[];
        return {
          body: {
            services, version: "local stand-in", started_at: deps.startedAt, database_bytes: deps.databaseBytes(),
            staff: staff.filter((s) => deps.staff.has(s.seed_key)).map((s) => s.name),
          },
        };
      },
    },
    { method: "GET", path: "/apps", handler: (call) => ({ body: appsAnswer(call.db, deps.webAppOrigin) }) },
    {
      method: "PUT", path: "/apps/:name", secret: APP_SECRETS,
      handler: (call) => {
        const name = call.params.name!;
        const spec = APPS[name];
        if (!spec) throw notFound("There is no such outside app.");
        const input = call.body && typeof call.body === "object" && !Array.isArray(call.body) ? (call.body as Record<string, unknown>) : {};
        const { row, fields, secrets } = appState(call.db, name);
        const changed: string[] = [];
        for (const f of spec) {
          if (!(f.key in input)) continue;
          const value = input[f.key];
          if (value !== null && (typeof value !== "string" || value.length > 4000)) throw badRequest(`${f.key} is text of at most 4,000 characters, or null to clear it.`);
          const typed = typeof value === "string" ? value.trim() : null;
          if (f.secret) {
            // An empty secret keeps the saved one; only null (the "Clear" control) removes it.
            if (typed === "") continue;
            if (typed === null) delete secrets[f.key];
            else secrets[f.key] = { sealed: deps.sealer.seal(typed), last: typed.slice(-4) };
          } else if (typed) fields[f.key] = typed;
          else delete fields[f.key];
          changed.push(f.key + (typed === null ? " cleared" : ""));
        }
        if (changed.length === 0) throw badRequest("Nothing was changed.");
        const now = iso(call.now());
        call.db.prepare(`INSERT INTO outside_apps (name, fields, secrets, created_at, modified_at) VALUES (?, ?, ?, ?, ?)
            ON CONFLICT (name) DO UPDATE SET fields = excluded.fields, secrets = excluded.secrets, modified_at = excluded.modified_at`)
          .run(name, JSON.stringify(fields), JSON.stringify(secrets), row?.created_at ?? now, now);
        call.log("Changed outside app " + name, changed.join(", "), { type: "app", id: name });
        return { body: appsAnswer(call.db, deps.webAppOrigin) };
      },
    },
  ];
}
