import { describe, expect, it } from "vitest";
import { estimate, planForTeam } from "./calculator.js";
import { FALLBACK_PLANS, parsePlans, planPrice, sitePrice, currencySign } from "./plans.js";
import { planChoice, upgradePath } from "./PricingPage.js";
import type { ProjectSummary } from "../../app/workspaces/index.js";

describe("the calculator", () => {
  it.each<[number, string, { per: number; total: number; plan: string | null; team: number | null; saving: number }]>([
    [2, "20", { per: 2000, total: 4000, plan: "free", team: 0, saving: 4000 }],
    [15, "20", { per: 2000, total: 30000, plan: "pro", team: 3500, saving: 26500 }],
    [26, "20", { per: 2000, total: 52000, plan: null, team: null, saving: 0 }],
    [10, "3", { per: 300, total: 3000, plan: "pro", team: 3500, saving: 0 }],
    [4, "abc", { per: 0, total: 0, plan: "basic", team: 1000, saving: 0 }],
    [4, "2000", { per: 100000, total: 400000, plan: "basic", team: 1000, saving: 399000 }],
    [4, "-5", { per: 0, total: 0, plan: "basic", team: 1000, saving: 0 }],
    [3, "9.996", { per: 1000, total: 3000, plan: "free", team: 0, saving: 3000 }],
    [5, "", { per: 0, total: 0, plan: "basic", team: 1000, saving: 0 }],
  ])("%s people at %j", (people, text, want) => {
    const e = estimate(people, text, FALLBACK_PLANS);
    expect({ per: e.perPersonCents, total: e.perPersonTotalCents, plan: e.plan, team: e.teamPriceCents, saving: e.savingCents }).toEqual(want);
  });

  it("puts teams on the plan that covers them", () => {
    expect([3, 4, 5, 6, 25, 26].map(planForTeam)).toEqual(["free", "basic", "basic", "pro", "pro", null]);
  });
});

describe("the published plans", () => {
  it("takes prices and currency from the list and falls back per plan", () => {
    const plans = parsePlans({ plans: [{ key: "basic", price_cents: 900 }, { key: "pro", price_cents: -1 }, { key: "team", price_cents: 5 }, "x"], currency: "EUR" });
    expect([planPrice(plans, "free"), planPrice(plans, "basic"), planPrice(plans, "pro")]).toEqual([0, 900, 3500]);
    expect(plans.currency).toBe("EUR");
  });

  it.each([undefined, null, "x", { currency: "euros" }, { currency: 978 }])("reads %j as US dollars with the fallback prices", (body) => {
    const plans = parsePlans(body);
    expect(plans.currency).toBe("USD");
    expect(planPrice(plans, "pro")).toBe(3500);
  });

  it.each([
    [0, "USD", "$0"],
    [1000, "USD", "$10"],
    [3250, "USD", "$32.50"],
    [100000, "USD", "$1,000"],
    [900, "EUR", "€9"],
    [26750, "EUR", "€267.50"],
    [1000, "GBP", "£10"],
  ])("shows %s cents in %s as %s", (cents, currency, text) => {
    expect(sitePrice(cents, currency)).toBe(text);
  });

  it("names the sign of the published currency for the calculator's field", () => {
    expect([currencySign("USD"), currencySign("EUR"), currencySign("nope")]).toEqual(["$", "€", "$"]);
  });
});

describe("choosing a plan", () => {
  const workspace = (id: string, name: string, role: ProjectSummary["role"]): ProjectSummary => ({ id, short_id: id, name, role });

  it("sends the signed out to sign in", () => {
    expect(planChoice("basic", false, [workspace("ab12cd34", "Mine", "owner")])).toEqual({ go: "/signin" });
  });

  it("takes an owner of exactly one workspace to its upgrade page", () => {
    const projects = [workspace("ab12cd34", "Café & Co — Team", "owner"), workspace("ff00ee11", "Theirs", "admin")];
    expect(planChoice("pro", true, projects)).toEqual({ go: "/p/ab12cd34-cafe-co-team/upgrade?plan=pro" });
  });

  it("starts a new workspace for someone who owns none", () => {
    expect(planChoice("basic", true, [workspace("ff00ee11", "Theirs", "member")])).toEqual({ go: "/new" });
  });

  it("asks which one when several are owned", () => {
    const owned = [workspace("ab12cd34", "One", "owner"), workspace("cd34ef56", "Two", "owner")];
    expect(planChoice("basic", true, [...owned, workspace("x", "Not mine", "viewer")])).toEqual({ choose: owned });
    expect(upgradePath(owned[1]!, "basic")).toBe("/p/cd34ef56-two/upgrade?plan=basic");
  });
});
