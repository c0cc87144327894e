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

export const looksLikeEmail = (address: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address);

export type AddAddress = { ok: true; address: string } | { ok: false; problem: string };

export function addAddress(typed: string, chips: readonly string[]): AddAddress {
  const address = typed.trim().toLowerCase();
  if (!looksLikeEmail(address)) return { ok: false, problem: "That email doesn't look right." };
  if (chips.includes(address)) return { ok: false, problem: "You've already added that one." };
  return { ok: true, address };
}
