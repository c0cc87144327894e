// Plans, subscriptions, credits and their checkouts. A checkout is paid on the
// provider's page (checkoutPages.ts); the workspace is credited only after that,
// now, later or never as the test control says.
import { createHash, randomUUID } from "node:crypto";
import { canManage, hasMainAccess, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { object } from "../routes/input.js";
import {
  INCLUDED_MAKES, MONTHLY_CREDITS, PICTURE_CREDITS, PLAN_PRICE_CENTS, resetsOn, RUN_CREDITS, teamCount, teamLimit, TOPUP, type Plan,
} from "../workspaces/plans.js";

export type CreditMode = "now" | "delay" | "refuse";
export type Purpose = "topup" | "subscribe" | "change" | "manage";

/** What the test control sets about payments; `reset` puts the defaults back. */
export class BillingRuntime {
  paymentsEnabled = true;
  creditMode: CreditMode = "now";
  delayMs = 3000;
  chargedIn: string | null = null;
  /** Where the provider's pages are: the checkout host over TLS, or the API origin. */
  providerOrigin = "";
  private readonly timers = new Set<NodeJS.Timeout>();

  constructor(
    readonly db: () => Db,
    readonly hub: RealtimeHub,
    readonly webAppOrigin: string,
    readonly allowedOrigins: Set<string>,
    readonly now: () => number,
  ) {}

  later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  reset(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.paymentsEnabled = true;
    this.creditMode = "now";
    this.delayMs = 3000;
    this.chargedIn = null;
  }
}

export interface SubscriptionRow {
  id: string; workspace_id: string; plan: "basic" | "pro"; status: string; cancel_at_period_end: number;
  current_period_end: string | null; drop_date: string | null; created_at: string;
}

export interface SessionRow {
  id: string; workspace_id: string; person_id: string; purpose: Purpose; plan: string | null; credits: number; amount_cents: number;
  subscription_id: string | null; success_url: string; cancel_url: string; status: string; created_at: string;
  paid_at: string | null; credited_at: string | null;
}

interface Enterprise { team_limit: number; monthly_credits: number; valid_until: string }

const MONTH_MS = 30 * 86_400_000;
const PAID: Plan[] = ["basic", "pro"];
const DETAIL_FIELDS = [
  "business_name", "registration_number", "vat_number", "billing_email", "address_line1", "address_line2", "city", "region", "postal_code", "country",
] as const;

function member(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s)) throw forbidden("Only the workspace's team can see its plan.");
  return s;
}

function owner(db: Db, personId: string, ref: string): Standing {
  const s = member(db, personId, ref);
  if (s.role !== "owner") throw forbidden("Only the workspace owner can change the plan or pay.");
  return s;
}

const changedFrames = (hub: RealtimeHub, w: WorkspaceRow) => {
  hub.toWorkspace(w.id, { type: "project.changed", project_id: w.id });
  hub.toWorkspace(w.id, { type: "agents.changed", project_id: w.id });
};

/** The newest subscription, after the end of a cancelled one has been applied. */
export function currentSubscription(rt: BillingRuntime, w: WorkspaceRow): SubscriptionRow | null {
  const db = rt.db();
  const row = db.prepare(`SELECT * FROM subscriptions WHERE workspace_id = ? AND status != 'incomplete'
      ORDER BY created_at DESC, rowid DESC LIMIT 1`).get(w.id) as SubscriptionRow | undefined;
  if (!row) return null;
  const ended = row.current_period_end !== null && Date.parse(row.current_period_end) <= rt.now();
  if (row.status !== "canceled" && row.cancel_at_period_end === 1 && ended) {
    db.prepare("UPDATE subscriptions SET status = 'canceled' WHERE id = ?").run(row.id);
    db.prepare("UPDATE workspaces SET plan = 'free' WHERE id = ?").run(w.id);
    return null;
  }
  return row.status === "canceled" ? null : row;
}

function enterpriseOf(w: WorkspaceRow): Enterprise | null {
  const text = (w as WorkspaceRow & { enterprise?: string | null }).enterprise;
  if (!text) return null;
  try {
    return JSON.parse(text) as Enterprise;
  } catch {
    return null;
  }
}

function billingState({ db, person, params }: Context, rt: BillingRuntime) {
  const s = member(db, person.id, params.project!);
  const sub = currentSubscription(rt, s.workspace);
  const w = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(s.workspace.id) as WorkspaceRow;
  const people = teamCount(db, w.id, rt.now());
  return {
    body: {
      plan: w.plan,
      price_cents: PLAN_PRICE_CENTS[w.plan],
      is_owner: s.role === "owner",
      payments_enabled: rt.paymentsEnabled,
      team_limit: teamLimit(w),
      people,
      read_only: w.read_only === 1,
      enterprise: enterpriseOf(w),
      subscription: sub && {
        id: sub.id, plan: sub.plan, status: sub.status, cancel_at_period_end: sub.cancel_at_period_end === 1,
        current_period_end: sub.current_period_end, drop_date: sub.drop_date,
      },
    },
  };
}

/** Where the provider sends the person back: the page that started, else the web app host over https (as the shell knows it). */
function returnOrigin(rt: BillingRuntime, ctx: Context): string {
  const origin = ctx.headers.origin;
  if (typeof origin === "string" && rt.allowedOrigins.has(origin) && /^https?:\/\//.test(origin)) return origin;
  return "https://" + new URL(rt.webAppOrigin).hostname;
}

function openSession(rt: BillingRuntime, ctx: Context, w: WorkspaceRow, s: Omit<SessionRow, "id" | "workspace_id" | "person_id" | "success_url" | "cancel_url" | "status" | "created_at" | "paid_at" | "credited_at">) {
  if (!rt.paymentsEnabled) throw new ApiFailure(409, "payments_off", "Payments aren't switched on yet. Check back soon.");
  const id = randomUUID();
  const kind = s.purpose === "topup" ? "credits" : "billing";
  const page = returnOrigin(rt, ctx) + "/p/" + w.short_id + "/settings?";
  ctx.db.prepare(`INSERT INTO checkout_sessions (id, workspace_id, person_id, purpose, plan, credits, amount_cents, subscription_id,
      success_url, cancel_url, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?)`)
    .run(id, w.id, ctx.person.id, s.purpose, s.plan, s.credits, s.amount_cents, s.subscription_id, page + kind + "=done", page + kind + "=cancelled",
      new Date(rt.now()).toISOString());
  return rt.providerOrigin + "/provider/checkout/" + id;
}

function wantedPlan(value: unknown): "basic" | "pro" {
  if (value !== "basic" && value !== "pro") throw badRequest('plan is "basic" or "pro".');
  return value;
}

function startCheckout(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const plan = wantedPlan(object(ctx.body).plan);
  const sub = currentSubscription(rt, s.workspace);
  if (sub && sub.plan === plan && sub.status === "active" && sub.cancel_at_period_end === 0) {
    throw new ApiFailure(409, "conflict", "This workspace is already on that plan.");
  }
  const subscriptionId = randomUUID();
  ctx.db.prepare(`INSERT INTO subscriptions (id, workspace_id, plan, status, created_at) VALUES (?, ?, ?, 'incomplete', ?)`)
    .run(subscriptionId, s.workspace.id, plan, new Date(rt.now()).toISOString());
  const url = openSession(rt, ctx, s.workspace, { purpose: "subscribe", plan, credits: 0, amount_cents: PLAN_PRICE_CENTS[plan], subscription_id: subscriptionId });
  return { body: { url, subscription_id: subscriptionId } };
}

/** The part of Pro's price over Basic's for the days left in the paid month. */
function changeQuote(rt: BillingRuntime, sub: SubscriptionRow) {
  const end = sub.current_period_end ? Date.parse(sub.current_period_end) : rt.now() + MONTH_MS;
  const left = Math.max(0, Math.min(1, (end - rt.now()) / MONTH_MS));
  return {
    now_usd_cents: Math.round((PLAN_PRICE_CENTS.pro - PLAN_PRICE_CENTS.basic) * left),
    from: new Date(end).toISOString(),
    monthly_usd_cents: PLAN_PRICE_CENTS.pro,
  };
}

function changeable(rt: BillingRuntime, w: WorkspaceRow): SubscriptionRow {
  const sub = currentSubscription(rt, w);
  if (!sub || sub.plan !== "basic" || sub.status !== "active" || sub.cancel_at_period_end === 1) {
    throw new ApiFailure(409, "conflict", "Only a running Basic plan moves to Pro this way.");
  }
  return sub;
}

function quote(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  return { body: changeQuote(rt, changeable(rt, s.workspace)) };
}

function change(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const sub = changeable(rt, s.workspace);
  const url = openSession(rt, ctx, s.workspace, {
    purpose: "change", plan: "pro", credits: 0, amount_cents: changeQuote(rt, sub).now_usd_cents, subscription_id: sub.id,
  });
  return { body: { url } };
}

function manage(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const sub = currentSubscription(rt, s.workspace);
  if (!sub) throw new ApiFailure(409, "conflict", "There is no card on file for a workspace without a paid plan.");
  return { body: { url: openSession(rt, ctx, s.workspace, { purpose: "manage", plan: null, credits: 0, amount_cents: 0, subscription_id: sub.id }) } };
}

function cancel(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const sub = currentSubscription(rt, s.workspace);
  if (!sub) throw new ApiFailure(409, "conflict", "This workspace has no paid plan to cancel.");
  ctx.db.prepare("UPDATE subscriptions SET cancel_at_period_end = 1 WHERE id = ?").run(sub.id);
  changedFrames(ctx.hub, s.workspace);
  return {};
}

function conversion(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const id = object(ctx.body).subscription_id;
  if (typeof id !== "string" || id.length !== 36) throw badRequest("subscription_id names the new subscription.");
  const sub = ctx.db.prepare("SELECT * FROM subscriptions WHERE id = ? AND workspace_id = ?").get(id, s.workspace.id) as SubscriptionRow | undefined;
  if (!sub) throw notFound("We couldn't find that subscription.");
  if (sub.status !== "active") throw new ApiFailure(409, "conflict", "That subscription is not paid yet.");
  const transaction = createHash("sha256").update("vorpin-conversion:" + sub.id).digest("hex");
  ctx.db.prepare("INSERT OR IGNORE INTO subscription_conversions (subscription_id, transaction_id) VALUES (?, ?)").run(sub.id, transaction);
  return { body: { conversion: { transaction_id: transaction } } };
}

function readDetails(ctx: Context) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const row = ctx.db.prepare("SELECT details FROM billing_details WHERE workspace_id = ?").get(s.workspace.id) as { details: string } | undefined;
  const stored = row ? (JSON.parse(row.details) as Record<string, string>) : {};
  return { body: Object.fromEntries(DETAIL_FIELDS.map((f) => [f, stored[f] ?? ""])) };
}

function saveDetails(ctx: Context) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const input = object(ctx.body);
  const details: Record<string, string> = {};
  for (const field of DETAIL_FIELDS) {
    const value = input[field] ?? "";
    if (typeof value !== "string" || value.length > 250) throw badRequest(`${field} is text of at most 250 characters.`);
    details[field] = value.trim();
  }
  if (details.billing_email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(details.billing_email)) throw badRequest("That billing email doesn't look right.");
  ctx.db.prepare(`INSERT INTO billing_details (workspace_id, details) VALUES (?, ?)
      ON CONFLICT (workspace_id) DO UPDATE SET details = excluded.details`).run(s.workspace.id, JSON.stringify(details));
  return { body: details };
}

/** The credits answer of the home and the plan tab. */
function credits(ctx: Context, rt: BillingRuntime) {
  const { db, person, params } = ctx;
  const s = member(db, person.id, params.project!);
  currentSubscription(rt, s.workspace);
  const w = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(s.workspace.id) as WorkspaceRow;
  const at = rt.now();
  const resets = resetsOn(at);
  const paid = w.plan !== "free";
  const ownerRow = db.prepare(`SELECT p.name, p.free_credits_used FROM memberships m JOIN people p ON p.id = m.person_id
      WHERE m.workspace_id = ? AND m.role = 'owner'`).get(w.id) as { name: string; free_credits_used: number } | undefined;
  const monthlyLeft = Math.max(0, MONTHLY_CREDITS[w.plan] - w.credits_used);
  const freeLeft = Math.max(0, MONTHLY_CREDITS.free - (ownerRow?.free_credits_used ?? 0));
  const isOwner = s.role === "owner";
  return {
    body: {
      is_owner: isOwner,
      credits: paid
        ? { monthly_left: monthlyLeft, monthly_total: MONTHLY_CREDITS[w.plan], topup_left: w.topup_left, used_this_month: w.credits_used, resets_on: resets }
        : null,
      free: paid ? null : { left: freeLeft, monthly_total: MONTHLY_CREDITS.free, owner_name: ownerRow?.name ?? null, resets_on: resets },
      making: {
        resets_on: resets, included: INCLUDED_MAKES[w.plan], used: w.makes_used, run_credits: RUN_CREDITS, picture_credits: PICTURE_CREDITS,
        credits_left: (paid ? monthlyLeft : 0) + w.topup_left, topup_left: w.topup_left,
      },
      topup: { can_buy: rt.paymentsEnabled && isOwner, credits: TOPUP.credits, price_cents: TOPUP.price_cents, charged_in: rt.chargedIn },
    },
  };
}

function topup(ctx: Context, rt: BillingRuntime) {
  const s = owner(ctx.db, ctx.person.id, ctx.params.project!);
  const url = openSession(rt, ctx, s.workspace, { purpose: "topup", plan: null, credits: TOPUP.credits, amount_cents: TOPUP.price_cents, subscription_id: null });
  return { body: { url } };
}

interface UsageRow { agent_id: string | null; kind: string; what: string | null; model: string | null; credits_milli: number; own_key_cents: number | null; at: string }

function usage(ctx: Context, rt: BillingRuntime) {
  const { db, person, params } = ctx;
  const s = member(db, person.id, params.project!);
  if (!canManage(s.role)) throw forbidden("Only the workspace's owners and admins can see where the credits went.");
  const at = rt.now();
  const today = Date.UTC(new Date(at).getUTCFullYear(), new Date(at).getUTCMonth(), new Date(at).getUTCDate());
  const since = new Date(today - 29 * 86_400_000).toISOString();
  const monthStart = new Date(Date.UTC(new Date(at).getUTCFullYear(), new Date(at).getUTCMonth(), 1)).toISOString();
  const rows = db.prepare("SELECT * FROM credit_usage WHERE workspace_id = ? AND at >= ? ORDER BY at DESC")
    .all(s.workspace.id, since < monthStart ? since : monthStart) as UsageRow[];
  const agent = (id: string | null) => {
    if (!id) return null;
    return db.prepare(`SELECT p.id, p.name, a.face FROM chat_agents a JOIN people p ON p.id = a.person_id WHERE a.person_id = ? AND a.workspace_id = ?`)
      .get(id, s.workspace.id) as { id: string; name: string; face: number } | undefined;
  };
  const days = new Map<string, number>();
  for (let i = 29; i >= 0; i--) days.set(new Date(today - i * 86_400_000).toISOString().slice(0, 10), 0);
  const month = rows.filter((r) => r.at >= monthStart);
  for (const r of rows) if (days.has(r.at.slice(0, 10))) days.set(r.at.slice(0, 10), days.get(r.at.slice(0, 10))! + r.credits_milli / 1000);
  const byKind = new Map<string, { credits: number; times: number }>();
  const byAgent = new Map<string, number>();
  const ownKeys = new Map<string, number>();
  for (const r of month) {
    const k = byKind.get(r.kind) ?? { credits: 0, times: 0 };
    if (r.own_key_cents === null) {
      k.credits += r.credits_milli / 1000;
      k.times += 1;
      byKind.set(r.kind, k);
      if (r.agent_id) byAgent.set(r.agent_id, (byAgent.get(r.agent_id) ?? 0) + r.credits_milli / 1000);
    } else if (r.agent_id) ownKeys.set(r.agent_id, (ownKeys.get(r.agent_id) ?? 0) + r.own_key_cents);
  }
  const agentEntry = ([id, credits]: [string, number]) => {
    const a = agent(id);
    return { agent_id: id, name: a?.name ?? null, face: a?.face ?? 0, credits };
  };
  return {
    body: {
      days: [...days.entries()].map(([day, c]) => ({ day, credits: Math.round(c) })),
      by_kind: [...byKind.entries()].map(([kind, v]) => ({ kind, credits: Math.round(v.credits), times: v.times })),
      by_agent: [...byAgent.entries()].map(agentEntry).sort((a, b) => b.credits - a.credits),
      recent: month.filter((r) => r.own_key_cents === null).slice(0, 20).map((r) => ({
        at: r.at, agent: r.agent_id ? agent(r.agent_id)?.name ?? null : null, kind: r.what ?? r.kind, model: r.model, credits_milli: r.credits_milli,
      })),
      own_keys_cents: [...ownKeys.entries()].map(agentEntry),
    },
  };
}

/** Applies a paid checkout to its workspace. */
export function credit(rt: BillingRuntime, sessionId: string): void {
  const db = rt.db();
  const s = db.prepare("SELECT * FROM checkout_sessions WHERE id = ?").get(sessionId) as SessionRow | undefined;
  if (!s || s.status !== "paid") return;
  const w = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(s.workspace_id) as WorkspaceRow | undefined;
  if (!w) return;
  const at = new Date(rt.now()).toISOString();
  db.transaction(() => {
    if (s.purpose === "topup") db.prepare("UPDATE workspaces SET topup_left = topup_left + ? WHERE id = ?").run(s.credits, w.id);
    if (s.purpose === "subscribe" && s.subscription_id && s.plan && PAID.includes(s.plan as Plan)) {
      db.prepare("UPDATE subscriptions SET status = 'canceled' WHERE workspace_id = ? AND id != ? AND status != 'incomplete'").run(w.id, s.subscription_id);
      db.prepare("UPDATE subscriptions SET status = 'active', cancel_at_period_end = 0, current_period_end = ? WHERE id = ?")
        .run(new Date(rt.now() + MONTH_MS).toISOString(), s.subscription_id);
      db.prepare("UPDATE workspaces SET plan = ?, read_only = 0 WHERE id = ?").run(s.plan, w.id);
    }
    if (s.purpose === "change" && s.subscription_id) {
      db.prepare("UPDATE subscriptions SET plan = 'pro' WHERE id = ?").run(s.subscription_id);
      db.prepare("UPDATE workspaces SET plan = 'pro', read_only = 0 WHERE id = ?").run(w.id);
    }
    if (s.purpose === "manage" && s.subscription_id) {
      db.prepare("UPDATE subscriptions SET status = 'active', drop_date = NULL WHERE id = ? AND status = 'past_due'").run(s.subscription_id);
    }
    db.prepare("UPDATE checkout_sessions SET status = 'credited', credited_at = ? WHERE id = ?").run(at, s.id);
  })();
  changedFrames(rt.hub, w);
}

export function billingRoutes(rt: BillingRuntime): Route[] {
  const r = (method: string, path: string, handler: (ctx: Context, rt: BillingRuntime) => ReturnType<Route["handler"]>): Route =>
    ({ method, path, handler: (ctx: Context) => handler(ctx, rt) });
  return [
    r("GET", "/projects/:project/billing", billingState),
    r("POST", "/projects/:project/billing/checkout", startCheckout),
    r("GET", "/projects/:project/billing/change", quote),
    r("POST", "/projects/:project/billing/change", change),
    r("POST", "/projects/:project/billing/manage", manage),
    r("POST", "/projects/:project/billing/cancel", cancel),
    r("POST", "/projects/:project/billing/conversion", conversion),
    r("GET", "/projects/:project/billing/details", readDetails),
    r("POST", "/projects/:project/billing/details", saveDetails),
    r("GET", "/projects/:project/credits", credits),
    r("POST", "/projects/:project/credits/topup", topup),
    r("GET", "/projects/:project/credits/usage", usage),
  ];
}
