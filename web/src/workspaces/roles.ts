// What each role may do, as the client offers it; the service enforces the same.
import type { Role } from "../app/workspaces/index.js";

export type { Role };

/** A Space grant may also make someone the Space's manager. */
export type SpaceRole = Role | "manager";

export const roleLabels: Record<SpaceRole, string> = {
  owner: "Owner",
  "co-owner": "Co-owner",
  admin: "Admin",
  member: "Member",
  viewer: "Viewer",
  manager: "Space manager",
};

type Someone = Role | null | undefined;

export function canManage(role: Someone): boolean {
  return role === "owner" || role === "co-owner" || role === "admin";
}

export function canWork(role: Someone): boolean {
  return role !== null && role !== undefined && role !== "viewer";
}

/**
 * Whether `actor` may change the role of someone who holds `target`; `self`
 * when it is the actor's own role.
 */
export function canChangeRole(actor: Someone, target: Role, self = false): boolean {
  if (target === "owner") return false;
  if (actor === "owner") return true;
  if (actor === "co-owner") return target !== "co-owner" || self;
  return false;
}

/** Whether `actor` may give the co-owner role to someone who now holds `current`. */
export function canOfferCoOwner(actor: Someone, current: Role): boolean {
  if (actor === "owner") return current !== "owner";
  // A co-owner only keeps another co-owner where they are.
  if (actor === "co-owner") return current === "co-owner";
  return false;
}

export function canRemoveMember(actor: Someone, target: Role): boolean {
  if (target === "owner") return false;
  if (actor === "owner" || actor === "co-owner") return true;
  if (actor === "admin") return target === "member" || target === "viewer";
  return false;
}

/** Plan, payment card, credits, handing over, deleting the workspace and removing any agent. */
export function canRunBilling(actor: Someone): boolean {
  return actor === "owner";
}

/** The owner hands the workspace over before leaving. */
export function canLeave(actor: Someone): boolean {
  return actor !== null && actor !== undefined && actor !== "owner";
}
