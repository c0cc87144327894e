// What each plan allows, and how the team is counted against it.
import type { WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";

export type Plan = WorkspaceRow["plan"];

/** People a plan covers when the workspace sets no limit of its own. */
export const PEOPLE_LIMIT: Record<Plan, number> = { free: 3, basic: 5, pro: 25 };
/** Spaces beside the first one that a plan may hold at once; null is no limit. */
export const SPACE_LIMIT: Record<Plan, number | null> = { free: 0, basic: 10, pro: null };
export const PLAN_LABEL: Record<Plan, string> = { free: "Free", basic: "Basic", pro: "Pro" };
export const PLAN_PRICE_CENTS: Record<Plan, number> = { free: 0, basic: 1000, pro: 3500 };
/** Vorpin AI credits a month: Free's are the owner's, shared by all their Free workspaces. */
export const MONTHLY_CREDITS: Record<Plan, number> = { free: 100, basic: 500, pro: 5000 };
/** Code runs and 3D models included a month. */
export const INCLUDED_MAKES: Record<Plan, number> = { free: 5, basic: 30, pro: 200 };
export const RUN_CREDITS = 10;
export const PICTURE_CREDITS = 20;
export const TOPUP = { credits: 5000, price_cents: 1000 };

export function teamLimit(w: WorkspaceRow): number | null {
  return w.team_limit ?? PEOPLE_LIMIT[w.plan];
}

/** People on the team; agents and Space-only guests hold no seat. */
export function memberPeople(db: Db, workspaceId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM memberships WHERE workspace_id = ?").get(workspaceId) as { n: number }).n;
}

/** Invitations for one person that can still be used hold a seat each. */
export function pendingInvites(db: Db, workspaceId: string, now: number): number {
  return (db.prepare(`SELECT COUNT(*) AS n FROM invites WHERE workspace_id = ? AND multi = 0
      AND used_at IS NULL AND cancelled_at IS NULL AND expires_at > ?`).get(workspaceId, now) as { n: number }).n;
}

/** Members and pending invitations: what counts toward the limit. */
export function teamCount(db: Db, workspaceId: string, now: number): number {
  return memberPeople(db, workspaceId) + pendingInvites(db, workspaceId, now);
}

/** The first day of next month (UTC), when monthly allowances start again. */
export function resetsOn(now: number): string {
  const d = new Date(now);
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + 1, 1)).toISOString().slice(0, 10);
}
