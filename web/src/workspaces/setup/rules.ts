// The new-workspace form's rules: colours, initials, starters and the team step's addresses.

export const workspaceColours = ["marmalade", "mint", "vor", "neutral"] as const;
export type WorkspaceColour = (typeof workspaceColours)[number];
export const workspaceColourLabels: Record<WorkspaceColour, string> = { marmalade: "Marmalade", mint: "Mint", vor: "Vor", neutral: "Grey" };

export const NAME_PLACEHOLDERS = ["Moonshot", "Side Quest", "Night Shift", "Big Idea", "Launch Pad", "Prototype One"];

export const isWorkspaceColour = (c: unknown): c is WorkspaceColour => (workspaceColours as readonly unknown[]).includes(c);

/** The first letters of the first two words, in upper case. */
export function initialsOf(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => [...word][0]!.toUpperCase())
    .join("");
}

export const cleanInitials = (typed: string) => [...typed.toUpperCase()].slice(0, 3).join("");

export interface Starter {
  key: string;
  name: string;
  blurb: string;
  description: string;
  color: string;
  sections: string[];
  labels: string[];
  tasks: string[];
}

export function starterSummary(s: Starter): string {
  return (
    "Comes with the sections " + s.sections.join(", ") + "; labels for " + s.labels.join(", ") + "; and " + s.tasks.length +
    " tasks to begin with, such as " + s.tasks.slice(0, 2).join(" and ") + ". Change or delete any of it later."
  );
}

export interface Draft {
  name: string;
  description: string;
  color: WorkspaceColour;
}

/** Choosing a starter replaces what is still empty or still the previous starter's. */
export function applyStarter(draft: Draft, previous: Starter | null, next: Starter | null): Draft {
  const replaceable = (value: string, old: string | undefined) => value.trim() === "" || (old !== undefined && value === old);
  return {
    name: next && replaceable(draft.name, previous?.name) ? next.name : draft.name,
    description: next && replaceable(draft.description, previous?.description) ? next.description : draft.description,
    color: next && isWorkspaceColour(next.color) ? next.color : draft.color,
  };
}

/** How many addresses the team step takes on each plan. */
export function inviteLimit(plan: string): number {
  return plan === "free" ? 4 : plan === "basic" ? 9 : 30;
}

const PLAN_NAMES: Record<string, string> = { free: "Free", basic: "Basic", pro: "Pro" };

/**
 * How many addresses the team step offers: the plan's address limit, but never more than
 * the seats the team has left (`counted` holds members and pending invitations), with the reason
 * to show once the seats are what stops it.
 */
export function teamRoom(plan: string, counted: number, limit: number | null): { seats: number; addresses: number; why: string | null } {
  const byPlan = inviteLimit(plan);
  const seats = limit === null ? Infinity : Math.max(0, limit - counted);
  if (seats >= byPlan) return { seats, addresses: byPlan, why: null };
  const label = PLAN_NAMES[plan] ?? plan;
  const why = seats === 0
    ? `The team is full: ${counted} of ${limit} people on the ${label} plan. Upgrade the plan from Team to invite more.`
    : `That fills the team: ${limit} people on the ${label} plan, you included. Upgrade the plan from Team to invite more.`;
  return { seats, addresses: seats, why };
}

export const looksLikeEmail = (address: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address);

export type AddAddress = { ok: true; address: string } | { ok: false; problem: string };

export function addAddress(typed: string, chips: readonly string[]): AddAddress {
  const address = typed.trim().toLowerCase();
  if (!looksLikeEmail(address)) return { ok: false, problem: "That email doesn't look right." };
  if (chips.includes(address)) return { ok: false, problem: "You've already added that one." };
  return { ok: true, address };
}
