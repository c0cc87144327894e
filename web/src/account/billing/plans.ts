// Plans, the billing state and credits as the service sends them.
export type PlanKey = "free" | "basic" | "pro";

export const planLabels: Record<PlanKey, string> = { free: "Free", basic: "Basic", pro: "Pro" };
export const peopleCovered: Record<PlanKey, number> = { free: 3, basic: 5, pro: 25 };
const FALLBACK_PRICE: Record<PlanKey, number> = { free: 0, basic: 1000, pro: 3500 };
const FALLBACK_CREDITS: Record<PlanKey, number> = { free: 100, basic: 500, pro: 5000 };
const FALLBACK_TOPUP = { credits: 5000, price_cents: 1000 };

export interface PlansAnswer {
  plans?: { key: string; price_cents?: number; monthly_credits?: number }[];
  currency?: string;
  topup?: { credits?: number; price_cents?: number };
  billed?: { currency?: string };
}

export interface Subscription {
  plan: PlanKey;
  status: string;
  cancel_at_period_end: boolean;
  current_period_end: string | null;
  drop_date: string | null;
}

export interface BillingState {
  plan: PlanKey;
  price_cents: number;
  is_owner: boolean;
  payments_enabled: boolean;
  team_limit: number | null;
  people: number;
  read_only: boolean;
  enterprise: { team_limit: number; monthly_credits: number; valid_until: string } | null;
  subscription: Subscription | null;
}

export interface ChangeQuote {
  now_usd_cents: number;
  from: string;
  monthly_usd_cents: number;
}

export interface CreditsAnswer {
  is_owner: boolean;
  credits: { monthly_left: number; monthly_total: number; topup_left: number; used_this_month: number; resets_on: string } | null;
  free: { monthly_total: number; left: number; owner_name: string | null; resets_on: string } | null;
  making: { used: number; included: number; run_credits: number; picture_credits: number; resets_on: string; credits_left: number };
  topup: { can_buy: boolean; credits: number; price_cents: number; charged_in: string | null };
}

export const planLabel = (key: string) => planLabels[key as PlanKey] ?? key;

export function planPrice(plans: PlansAnswer | null | undefined, key: PlanKey): number {
  return plans?.plans?.find((p) => p.key === key)?.price_cents ?? FALLBACK_PRICE[key];
}

export function planCredits(plans: PlansAnswer | null | undefined, key: PlanKey): number {
  return plans?.plans?.find((p) => p.key === key)?.monthly_credits ?? FALLBACK_CREDITS[key];
}

export function topupOffer(plans: PlansAnswer | null | undefined): { credits: number; price_cents: number } {
  return { credits: plans?.topup?.credits ?? FALLBACK_TOPUP.credits, price_cents: plans?.topup?.price_cents ?? FALLBACK_TOPUP.price_cents };
}

/** The balance a top-up should raise: bought credits on a paid plan, else what is left to make things with. */
export function watchedBalance(c: CreditsAnswer): number {
  return c.credits ? c.credits.topup_left : c.making.credits_left;
}

/** A paid plan's credits run low under 15 % of the month with nothing bought left; Free's under 15 % of its allowance. */
export function runningLow(c: Pick<CreditsAnswer, "credits" | "free">): boolean {
  if (c.credits) return c.credits.monthly_left < 0.15 * c.credits.monthly_total && c.credits.topup_left === 0;
  if (c.free) return c.free.left < 0.15 * c.free.monthly_total;
  return false;
}

/** Moving to Pro is a change of the running Basic subscription, not a new checkout. */
export function isChange(wanted: PlanKey, s: Subscription | null): boolean {
  return wanted === "pro" && !!s && s.plan === "basic" && s.status === "active" && !s.cancel_at_period_end;
}
