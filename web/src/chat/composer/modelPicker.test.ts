import { describe, expect, it } from "vitest";
import { type AgentModel, chipState, groupModels, rereadTime, stepPrice, teamCreditsLine } from "./modelPicker.js";

const model = (id: string, provider_name: string, popularity_rank: number | null, extra: Partial<AgentModel> = {}): AgentModel => ({
  id, provider: provider_name.toLowerCase(), provider_name, name: id, premium: false, credits_per_step: 1, popularity_rank, ...extra,
});

describe("the model picker's texts", () => {
  it.each([
    [1, true, "1 credit a step"],
    [1.05, true, "1.05 credit a step"],
    [1.06, true, "1.06 credits a step"],
    [0.04, true, "0.04 credit a step"],
    [0.5, true, "0.5 credit a step"],
    [40, true, "40 credits a step"],
    [1200, true, "1,200 credits a step"],
    [0.04, false, "0.1¢ a step"],
    [0.5, false, "0.1¢ a step"],
    [4, false, "0.4¢ a step"],
    [9.96, false, "1¢ a step"],
    [40, false, "4¢ a step"],
    [null, true, "Price not listed"],
    [null, false, "Price not listed"],
  ])("prices %s credits a step (on credits: %s) as %j", (credits, onCredits, text) => {
    expect(stepPrice(credits, onCredits)).toBe(text);
  });

  it.each([
    [{ paused: true, rereading: true }, true, null, "Reading the workspace…"],
    [{ paused: true, rereading: false }, true, null, "Paused"],
    [{ paused: false, rereading: false }, true, "Claude Sonnet", "Vorpin's Choice"],
    [{ paused: false, rereading: false }, false, "GPT-4o", "GPT-4o"],
    [{ paused: false, rereading: false }, false, null, "No model"],
  ])("shows a chip of %j (default %s, %s) as %j", (agent, isDefault, name, text) => {
    expect(chipState(agent, isDefault, name)).toBe(text);
  });

  it.each([
    [45, "about a minute"],
    [89, "about a minute"],
    [90, "about 2 minutes"],
    [240, "about 4 minutes"],
  ])("says a re-read of %i s takes %j", (seconds, text) => {
    expect(rereadTime(seconds)).toBe(text);
  });

  it("writes the team's credits with the bought ones only when some remain", () => {
    expect(teamCreditsLine({ monthly_left: 4950, monthly_total: 5000, topup_left: 0 })).toBe("Team credits: 4,950 of 5,000 left this month");
    expect(teamCreditsLine({ monthly_left: 0, monthly_total: 500, topup_left: 5000 })).toBe("Team credits: 0 of 500 left this month, plus 5,000 bought");
  });
});

describe("the model list", () => {
  const models = [
    model("zeta", "OpenAI", null),
    model("alpha", "OpenAI", null),
    model("third", "Google", 3),
    model("first", "Anthropic", 1),
    model("mid", "Anthropic", null),
    model("second", "OpenAI", 2),
  ];

  it("puts the ranked under Most popular in rank order, then each provider's models by name", () => {
    const groups = groupModels(models, "");
    expect(groups.map((g) => [g.title, g.note ?? null, g.models.map((m) => m.id)])).toEqual([
      ["Most popular", "Last 30 days", ["first", "second", "third"]],
      ["Anthropic", null, ["mid"]],
      ["OpenAI", null, ["alpha", "zeta"]],
    ]);
  });

  it("finds models by name or provider, ignoring case, and keeps their groups", () => {
    expect(groupModels(models, " ZE").map((g) => g.models.map((m) => m.id))).toEqual([["zeta"]]);
    expect(groupModels(models, "google").map((g) => g.title)).toEqual(["Most popular"]);
    expect(groupModels(models, "nothing like it")).toEqual([]);
  });
});
