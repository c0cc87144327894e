// The rights table of workspace roles, as the service enforces it.
import type { Role } from "../access.js";
import { forbidden } from "../errors.js";

const ROLES: readonly Role[] = ["owner", "co-owner", "admin", "member", "viewer"];
export const isRole = (value: unknown): value is Role => typeof value === "string" && (ROLES as readonly string[]).includes(value);

/** Whether `actor` may give `target` (currently `from`) the role `to`; `self` when the target is the actor. */
export function mayChangeRole(actor: Role | null, from: Role, to: Role, self: boolean): boolean {
  if (to === "owner" || from === "owner") return false;
  if (actor === "owner") return true;
  if (actor === "co-owner") {
    if (from === "co-owner" && !self) return false;
    // A co-owner offers the co-owner role only to keep a co-owner one.
    return to !== "co-owner" || from === "co-owner";
  }
  return false;
}

export function mayRemoveMember(actor: Role | null, target: Role): boolean {
  if (target === "owner") return false;
  if (actor === "owner" || actor === "co-owner") return true;
  return actor === "admin" && (target === "member" || target === "viewer");
}

export const mayLeave = (role: Role | null) => role !== null && role !== "owner";

export function requireOwner(role: Role | null, what: string): void {
  if (role !== "owner") throw forbidden(`Only the owner can ${what}.`);
}
