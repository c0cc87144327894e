// The service's published plan list as the public pages show it: one price per
// workspace, with fixed fallbacks whenever the list cannot be read.
import { useEffect, useState } from "react";
import { apiRequest } from "../../app/api/index.js";

export type PlanKey = "free" | "basic" | "pro";

export const planLabels: Record<PlanKey, string> = { free: "Free", basic: "Basic", pro: "Pro" };
/** People each plan covers; 26 and more is Enterprise, by quote. */
export const planPeopleLimits: Record<PlanKey, number> = { free: 3, basic: 5, pro: 25 };
export const FALLBACK_PRICE_CENTS: Record<PlanKey, number> = { free: 0, basic: 1000, pro: 3500 };
const FALLBACK_TOPUP = { credits: 5000, price_cents: 1000 };

export interface PublishedPlans {
  /** Published prices by plan; a plan without one uses its fallback. */
  prices: Partial<Record<PlanKey, number>>;
  currency: string;
  topup: { credits: number; price_cents: number };
}

export const FALLBACK_PLANS: PublishedPlans = { prices: {}, currency: "USD", topup: FALLBACK_TOPUP };

const cents = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

/** A currency code the browser can format, else US dollars. */
export function currencyCode(value: unknown): string {
  if (typeof value !== "string" || !/^[A-Z]{3}$/.test(value)) return "USD";
  try {
    new Intl.NumberFormat("en-US", { style: "currency", currency: value });
    return value;
  } catch {
    return "USD";
  }
}

/** Reads what the service published; anything unreadable falls back. */
export function parsePlans(body: unknown): PublishedPlans {
  if (!body || typeof body !== "object") return FALLBACK_PLANS;
  const answer = body as { plans?: unknown; currency?: unknown; topup?: unknown };
  const prices: PublishedPlans["prices"] = {};
  if (Array.isArray(answer.plans)) {
    for (const plan of answer.plans.slice(0, 20)) {
      if (!plan || typeof plan !== "object") continue;
      const { key, price_cents } = plan as { key?: unknown; price_cents?: unknown };
      if ((key === "free" || key === "basic" || key === "pro") && cents(price_cents) && prices[key] === undefined) prices[key] = price_cents;
    }
  }
  const topup = answer.topup as { credits?: unknown; price_cents?: unknown } | undefined;
  return {
    prices,
    currency: currencyCode(answer.currency),
    topup:
      topup && cents(topup.credits) && topup.credits > 0 && cents(topup.price_cents)
        ? { credits: topup.credits, price_cents: topup.price_cents }
        : FALLBACK_TOPUP,
  };
}

export function planPrice(plans: PublishedPlans, key: PlanKey): number {
  return plans.prices[key] ?? FALLBACK_PRICE_CENTS[key];
}

// One read serves every block of a page; a failure is not kept, so the next page tries again.
let shared: { at: number; plans: Promise<PublishedPlans> } | null = null;
const SHARED_MS = 60_000;

export function loadPublishedPlans(now = Date.now()): Promise<PublishedPlans> {
  if (shared && now - shared.at < SHARED_MS) return shared.plans;
  const plans = apiRequest<unknown>("/plans").then(parsePlans);
  const entry = { at: now, plans };
  shared = entry;
  plans.catch(() => {
    if (shared === entry) shared = null;
  });
  return plans;
}

/** Forgets the shared read (tests). */
export function forgetPublishedPlans(): void {
  shared = null;
}

/** The published plans; the fallbacks while loading and after a failure. */
export function usePublishedPlans(): PublishedPlans {
  const [plans, setPlans] = useState<PublishedPlans>(FALLBACK_PLANS);
  useEffect(() => {
    let live = true;
    loadPublishedPlans().then(
      (published) => live && setPlans(published),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return plans;
}

/** Money as the public site shows it: the currency's own sign, decimals only for cents. */
export function sitePrice(amountCents: number, currency = "USD"): string {
  const whole = amountCents % 100 === 0;
  return new Intl.NumberFormat("en-US", {
    style: "currency",
    currency: currencyCode(currency),
    currencyDisplay: "narrowSymbol",
    minimumFractionDigits: whole ? 0 : 2,
    maximumFractionDigits: whole ? 0 : 2,
  }).format(amountCents / 100);
}

/** The currency's sign alone, for a field that asks for an amount. */
export function currencySign(currency: string): string {
  const parts = new Intl.NumberFormat("en-US", { style: "currency", currency: currencyCode(currency), currencyDisplay: "narrowSymbol" }).formatToParts(0);
  return parts.find((part) => part.type === "currency")?.value ?? currency;
}

const CURRENCY_NAMES: Record<string, string> = {
  USD: "US dollars",
  EUR: "euros",
  GBP: "pounds sterling",
  ZAR: "South African rand",
  NGN: "Nigerian naira",
  GHS: "Ghanaian cedi",
  KES: "Kenyan shillings",
};

export function currencyName(currency: string): string {
  return CURRENCY_NAMES[currency] ?? currency;
}
