// The price calculator's arithmetic: what a team pays per person elsewhere
// against Vorpin's one price for the whole team.
import { planPeopleLimits, planPrice, type PlanKey, type PublishedPlans } from "./plans.js";

export const PEOPLE_MIN = 2;
export const PEOPLE_MAX = 60;
export const PER_PERSON_MAX = 1000;

export interface Estimate {
  people: number;
  /** What one person costs elsewhere, in cents. */
  perPersonCents: number;
  perPersonTotalCents: number;
  /** The plan that covers the team; null is Enterprise. */
  plan: PlanKey | null;
  teamPriceCents: number | null;
  savingCents: number;
}

/** The plan for a team of this size, or null when only Enterprise fits. */
export function planForTeam(people: number): PlanKey | null {
  if (people <= planPeopleLimits.free) return "free";
  if (people <= planPeopleLimits.basic) return "basic";
  if (people <= planPeopleLimits.pro) return "pro";
  return null;
}

export function estimate(people: number, perPersonText: string, plans: PublishedPlans): Estimate {
  const typed = Number(perPersonText);
  const perPerson = Number.isNaN(typed) ? 0 : Math.min(Math.max(typed, 0), PER_PERSON_MAX);
  const perPersonCents = Math.round(perPerson * 100);
  const perPersonTotalCents = perPersonCents * people;
  const plan = planForTeam(people);
  const teamPriceCents = plan === null ? null : planPrice(plans, plan);
  const savingCents = teamPriceCents === null ? 0 : Math.max(perPersonTotalCents - teamPriceCents, 0);
  return { people, perPersonCents, perPersonTotalCents, plan, teamPriceCents, savingCents };
}
