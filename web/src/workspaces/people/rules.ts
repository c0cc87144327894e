// The team's numbers: people per plan, links' days left, and a person's local time.

export type Plan = "free" | "basic" | "pro";

export const PLAN_PEOPLE: Record<Plan, number> = { free: 3, basic: 5, pro: 25 };
export const PLAN_LABELS: Record<Plan, string> = { free: "Free", basic: "Basic", pro: "Pro" };
const ORDER: Plan[] = ["free", "basic", "pro"];

/** The first plan that covers one more than `n` people; null beyond Pro (Enterprise). */
export function planForPeople(n: number): Plan | null {
  return ORDER.find((plan) => PLAN_PEOPLE[plan] > n) ?? null;
}

export const planLabel = (plan: string) => PLAN_LABELS[plan as Plan] ?? plan;

export function teamCountLine(count: number, limit: number | null, plan: string): string {
  if (limit === null) return count + " people";
  return count + " of " + limit + " people on the " + planLabel(plan) + " plan";
}

export const isTeamFull = (count: number, limit: number | null) => limit !== null && count >= limit;

/** Whole days left, rounded up, never below 0. */
export function daysLeft(expiresAt: string, now: number): number {
  const ms = Date.parse(expiresAt) - now;
  return Number.isNaN(ms) ? 0 : Math.max(0, Math.ceil(ms / 86_400_000));
}

export function linkEndsText(expiresAt: string, now: number): string {
  const days = daysLeft(expiresAt, now);
  return "Link ends in " + days + " " + (days === 1 ? "day" : "days");
}

/** Minutes a zone is ahead of UTC at `now`; null for a zone the browser does not know. */
function zoneOffsetMinutes(zone: string, now: Date): number | null {
  try {
    const parts = new Intl.DateTimeFormat("en-US", {
      timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric",
    }).formatToParts(now);
    const get = (type: string) => Number(parts.find((p) => p.type === type)?.value);
    const asUtc = Date.UTC(get("year"), get("month") - 1, get("day"), get("hour"), get("minute"));
    return Math.round((asUtc - Math.floor(now.getTime() / 60_000) * 60_000) / 60_000);
  } catch {
    return null;
  }
}

/** "14:05 for them, 2 hours ahead of you"; null when their zone is unknown here. */
export function theirTimeText(theirZone: string | null | undefined, myZone: string, now: Date): string | null {
  if (!theirZone) return null;
  const theirs = zoneOffsetMinutes(theirZone, now);
  const mine = zoneOffsetMinutes(myZone, now);
  if (theirs === null || mine === null) return null;
  const time = new Intl.DateTimeFormat(undefined, { timeZone: theirZone, hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(now);
  const hours = Math.round((theirs - mine) / 60);
  if (hours === 0) return time + " for them, same time as you";
  const n = Math.abs(hours);
  return time + " for them, " + n + " " + (n === 1 ? "hour" : "hours") + " " + (hours > 0 ? "ahead of" : "behind") + " you";
}

const PENDING_INVITE_KEY = "vorpin.pendingInvite";

/** An address to invite once the plan is upgraded. */
export function rememberPendingInvite(address: string): void {
  try {
    sessionStorage.setItem(PENDING_INVITE_KEY, address);
  } catch {
    // Without session storage the address is simply typed again.
  }
}

export function takePendingInvite(): string | null {
  try {
    const address = sessionStorage.getItem(PENDING_INVITE_KEY);
    sessionStorage.removeItem(PENDING_INVITE_KEY);
    return address && address.trim() ? address.trim() : null;
  } catch {
    return null;
  }
}

export function roleChangeToast(name: string, role: string): string {
  if (role === "co-owner") return name + " is now a co-owner.";
  if (role === "viewer") return name + " can now see the workspace but not change it.";
  return name + " is a member.";
}
