import { describe, expect, it } from "vitest";
import { cleanAgentName, isValidAgentName, parseMessageLimit, parseSpendCap } from "./rules.js";
import { vorpinAvailable, vorpinTag } from "./wizardTexts.js";

describe("an agent's name", () => {
  it.each([
    ["Team Bot!", "TeamBot"],
    ["ümlaut_bot-2", "mlaut_bot-2"],
    ["x".repeat(25), "x".repeat(20)],
  ])("keeps %j as %j while typing", (typed, kept) => {
    expect(cleanAgentName(typed)).toBe(kept);
  });

  it.each([
    ["TeamBot", true],
    ["T", false],
    ["VorBot", false],
    ["vORbOT", false],
    ["Vorbot2", true],
  ])("%j is valid: %s", (name, valid) => {
    expect(isValidAgentName(name)).toBe(valid);
  });
});

describe("the private-message limit", () => {
  it.each([
    ["5", 5],
    ["0", 0],
    ["100", 100],
    ["101", null],
    ["5.5", null],
    ["-1", null],
    ["", null],
    [" 5", null],
  ])("%j reads as %s", (typed, limit) => {
    expect(parseMessageLimit(typed)).toBe(limit);
  });
});

describe("the spend cap", () => {
  it.each([
    ["$20 a month", { ok: true, cents: 2000 }],
    ["12.50", { ok: true, cents: 1250 }],
    ["0.005", { ok: true, cents: 1 }],
    ["0", { ok: true, cents: null }],
    ["", { ok: true, cents: null }],
    ["20.5.3", { ok: false }],
    ["..", { ok: false }],
  ])("%j becomes %j", (typed, cap) => {
    expect(parseSpendCap(typed)).toEqual(cap);
  });
});

describe("the service's AI as a run mode", () => {
  const free = { model_name: "m", owner_name: "Omar", left: 10, monthly_total: 100, resets_on: "2031-02-01" };
  it.each([
    [{ switched_on: true, pro: false, paid: false, free, credits: null }, true, "Free allowance"],
    [{ switched_on: true, pro: false, paid: false, free: null, credits: null }, false, "Workspace credits"],
    [{ switched_on: false, pro: true, credits: null }, false, "Workspace credits"],
    // paid wins over pro when the service says
    [{ switched_on: true, pro: true, paid: false, free: null, credits: null }, false, "Workspace credits"],
    [{ switched_on: true, pro: false, credits: null }, false, "Workspace credits"],
    [{ switched_on: true, pro: true, credits: { total_left: 1, monthly_total: 5 } }, true, "Workspace credits"],
  ])("%j: available %s, tagged %s", (vorpin, available, tag) => {
    expect(vorpinAvailable(vorpin)).toBe(available);
    expect(vorpinTag(vorpin)).toBe(tag);
  });
});
