// The models an agent can run on, what a step costs, and switching between them: a switch to
// another provider's model makes a credits agent re-read the workspace, which takes time and credits.
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { MONTHLY_CREDITS } from "../workspaces/plans.js";
import type { Provider } from "./aiKeys.js";
import { object } from "./input.js";

export interface CatalogModel {
  id: string; provider: Provider; name: string; tier: "low" | "mid" | "premium";
  /** Credits a step on the workspace's credits; null when the price is not listed. */
  credits_per_step: number | null;
  /** Rank by use over the last 30 days; null when unranked. */
  popularity_rank: number | null;
}

export const CATALOG: readonly CatalogModel[] = [
  { id: "claude-sonnet", provider: "anthropic", name: "Claude Sonnet", tier: "mid", credits_per_step: 4, popularity_rank: 1 },
  { id: "claude-opus", provider: "anthropic", name: "Claude Opus", tier: "premium", credits_per_step: 40, popularity_rank: 3 },
  { id: "claude-haiku", provider: "anthropic", name: "Claude Haiku", tier: "low", credits_per_step: 1, popularity_rank: null },
  { id: "gpt-4o-mini", provider: "openai", name: "GPT-4o mini", tier: "low", credits_per_step: 0.5, popularity_rank: 2 },
  { id: "gpt-4o", provider: "openai", name: "GPT-4o", tier: "mid", credits_per_step: 5, popularity_rank: null },
  { id: "gemini-flash", provider: "google", name: "Gemini Flash", tier: "low", credits_per_step: 0.04, popularity_rank: null },
  { id: "gemini-pro", provider: "google", name: "Gemini Pro", tier: "premium", credits_per_step: 30, popularity_rank: null },
  { id: "gemini-preview", provider: "google", name: "Gemini Preview", tier: "mid", credits_per_step: null, popularity_rank: null },
  { id: "default", provider: "other", name: "Your provider's model", tier: "mid", credits_per_step: null, popularity_rank: null },
];

/** What "Vorpin's Choice" runs on for each way of running. */
export const DEFAULT_MODEL: Record<string, string> = {
  vorpin: "claude-sonnet", anthropic: "claude-sonnet", openai: "gpt-4o-mini", google: "gemini-flash", other: "default",
};

export const PROVIDER_NAME: Record<Provider, string> = { anthropic: "Anthropic", openai: "OpenAI", google: "Google", other: "Your provider" };

export const modelName = (id: string): string => CATALOG.find((m) => m.id === id)?.name ?? id;

export interface ModelAgent {
  person_id: string; workspace_id: string; name: string; model: string | null; run_mode: string; provider: string | null;
}

export interface AgentAccess {
  agent: ModelAgent;
  mayConfigure: boolean;
  /** Throws when the person may not work in the agent's workspace. */
  mayWork(): void;
  /** The agent as the lists show it, read again. */
  view(): unknown;
}

const runsOnCredits = (a: ModelAgent) => a.run_mode === "vorpin";

/** Credits agents choose from every provider; an agent on a key only from its key's provider. */
function choices(a: ModelAgent): CatalogModel[] {
  return runsOnCredits(a) ? CATALOG.filter((m) => m.provider !== "other") : CATALOG.filter((m) => m.provider === (a.provider ?? "other"));
}

function currentModel(a: ModelAgent): CatalogModel | undefined {
  const id = a.model ?? DEFAULT_MODEL[runsOnCredits(a) ? "vorpin" : a.provider ?? "other"]!;
  return CATALOG.find((m) => m.id === id);
}

interface Credits { monthly_left: number; topup_left: number; total_left: number }

function creditsOf(db: Db, workspaceId: string): Credits {
  const w = db.prepare("SELECT plan, credits_used, topup_left FROM workspaces WHERE id = ?").get(workspaceId) as
    { plan: keyof typeof MONTHLY_CREDITS; credits_used: number; topup_left: number };
  const monthly = w.plan === "free" ? 0 : Math.max(0, MONTHLY_CREDITS[w.plan] - w.credits_used);
  return { monthly_left: monthly, topup_left: w.topup_left, total_left: monthly + w.topup_left };
}

/** What switching to `model` takes: a re-read only when a credits agent changes provider. */
function preview(db: Db, a: ModelAgent, model: CatalogModel | null) {
  const from = currentModel(a);
  const to = model ?? CATALOG.find((m) => m.id === DEFAULT_MODEL.vorpin)!;
  const reread = runsOnCredits(a) && from !== undefined && from.provider !== to.provider;
  if (!reread) return { reread: false, reread_seconds: 0, cost_credits: 0, credits_left_after: null };
  const premium = to.tier === "premium";
  const cost = premium ? 200 : 50;
  const left = creditsOf(db, a.workspace_id).total_left;
  return { reread: true, reread_seconds: premium ? 240 : 60, cost_credits: cost, credits_left_after: left - cost };
}

function chosen(a: ModelAgent, body: unknown): CatalogModel | null {
  const value = object(body).model;
  if (value === null) return null;
  const model = typeof value === "string" ? choices(a).find((m) => m.id === value) : undefined;
  if (!model) throw badRequest("model names one of the models this agent can run on, or null for Vorpin's Choice.");
  return model;
}

function mayChoose(access: AgentAccess): void {
  access.mayWork();
  if (!access.mayConfigure) throw forbidden(`Only the workspace's managers and whoever added ${access.agent.name} can change its model.`);
}

/** Takes the re-read's cost from this month's credits first, then from bought ones. */
function charge(db: Db, workspaceId: string, cost: number): void {
  const c = creditsOf(db, workspaceId);
  const fromMonthly = Math.min(cost, c.monthly_left);
  db.prepare("UPDATE workspaces SET credits_used = credits_used + ?, topup_left = topup_left - ? WHERE id = ?")
    .run(fromMonthly, cost - fromMonthly, workspaceId);
}

export function agentModelRoutes(accessOf: (ctx: Context) => AgentAccess, announce: (hub: RealtimeHub, workspaceId: string) => void): Route[] {
  return [
    {
      method: "GET", path: "/agents/:agent/models",
      handler: (ctx) => {
        const { agent } = accessOf(ctx);
        const models = choices(agent).map((m) => ({
          id: m.id, provider: m.provider, provider_name: PROVIDER_NAME[m.provider], name: m.name, premium: m.tier === "premium",
          credits_per_step: m.credits_per_step, popularity_rank: m.popularity_rank,
        }));
        return { body: { models, current: agent.model, runs_on_credits: runsOnCredits(agent) } };
      },
    },
    {
      method: "POST", path: "/agents/:agent/model/preview",
      handler: (ctx) => {
        const access = accessOf(ctx);
        mayChoose(access);
        return { body: preview(ctx.db, access.agent, chosen(access.agent, ctx.body)) };
      },
    },
    {
      method: "POST", path: "/agents/:agent/model",
      handler: (ctx) => {
        const access = accessOf(ctx);
        mayChoose(access);
        const { agent } = access;
        const model = chosen(agent, ctx.body);
        const plan = preview(ctx.db, agent, model);
        if (plan.reread) {
          if (object(ctx.body).confirm !== true) {
            throw new ApiFailure(409, "conflict", `Switching makes ${agent.name} re-read the workspace. Confirm the switch to go on.`);
          }
          if (plan.credits_left_after! < 0) throw new ApiFailure(409, "conflict", "There aren't enough credits left for this switch.");
        }
        ctx.db.transaction(() => {
          ctx.db.prepare("UPDATE chat_agents SET model = ?, rereading = ? WHERE person_id = ?").run(model?.id ?? null, plan.reread ? 1 : 0, agent.person_id);
          if (plan.reread) charge(ctx.db, agent.workspace_id, plan.cost_credits);
        })();
        if (plan.reread) {
          // The stand-in has nothing to read: the re-read simply ends after its time.
          setTimeout(() => {
            try {
              const done = ctx.db.prepare("UPDATE chat_agents SET rereading = 0 WHERE person_id = ? AND rereading = 1").run(agent.person_id);
              if (done.changes > 0) announce(ctx.hub, agent.workspace_id);
            } catch {
              // The store closed meanwhile.
            }
          }, plan.reread_seconds * 1000).unref();
        }
        announce(ctx.hub, agent.workspace_id);
        return { body: { agent: access.view() } };
      },
    },
  ];
}
