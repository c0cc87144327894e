import { describe, expect, it } from "vitest";
import { canChangeRole, canLeave, canManage, canOfferCoOwner, canRemoveMember, canRunBilling, canWork, type Role } from "./roles.js";

const roles: Role[] = ["owner", "co-owner", "admin", "member", "viewer"];

describe("workspace rights by role", () => {
  it.each([
    // role, manage, work, billing, leave
    ["owner", true, true, true, false],
    ["co-owner", true, true, false, true],
    ["admin", true, true, false, true],
    ["member", false, true, false, true],
    ["viewer", false, false, false, true],
  ] as const)("%s: manage %s, work %s, billing %s, leave %s", (role, manage, work, billing, leave) => {
    expect([canManage(role), canWork(role), canRunBilling(role), canLeave(role)]).toEqual([manage, work, billing, leave]);
  });

  it("gives a visitor without a role nothing", () => {
    for (const none of [null, undefined]) {
      expect([canManage(none), canWork(none), canRunBilling(none), canLeave(none)]).toEqual([false, false, false, false]);
      expect(roles.some((target) => canChangeRole(none, target) || canRemoveMember(none, target) || canOfferCoOwner(none, target))).toBe(false);
    }
  });

  it.each([
    // actor, the roles whose holders it may change
    ["owner", ["co-owner", "admin", "member", "viewer"]],
    ["co-owner", ["admin", "member", "viewer"]],
    ["admin", []],
    ["member", []],
    ["viewer", []],
  ] as const)("%s changes the roles of %j", (actor, allowed) => {
    expect(roles.filter((target) => canChangeRole(actor, target))).toEqual(allowed);
  });

  it("lets a co-owner change their own role but not another co-owner's", () => {
    expect(canChangeRole("co-owner", "co-owner", true)).toBe(true);
    expect(canChangeRole("co-owner", "co-owner", false)).toBe(false);
    expect(canChangeRole("owner", "owner", true)).toBe(false);
  });

  it.each([
    ["owner", ["co-owner", "admin", "member", "viewer"]],
    ["co-owner", ["co-owner"]],
    ["admin", []],
  ] as const)("%s offers the co-owner role to holders of %j", (actor, allowed) => {
    expect(roles.filter((current) => canOfferCoOwner(actor, current))).toEqual(allowed);
  });

  it.each([
    ["owner", ["co-owner", "admin", "member", "viewer"]],
    ["co-owner", ["co-owner", "admin", "member", "viewer"]],
    ["admin", ["member", "viewer"]],
    ["member", []],
    ["viewer", []],
  ] as const)("%s removes %j", (actor, allowed) => {
    expect(roles.filter((target) => canRemoveMember(actor, target))).toEqual(allowed);
  });
});
