import { describe, expect, it } from "vitest";
import { feedbackRequestOf } from "./feedbackRequest.js";

const agents = [{ user_id: "bot", name: "Vorpin Assistant" }];

describe("feedbackRequestOf", () => {
  it.each([
    ["Please send a bug report to vorpin", false, { kind: "problem" }],
    ["could you please report this problem to Vorpin support", false, { kind: "problem" }],
    ["@Vorpin Assistant, suggest an idea to vorpin", false, { kind: "idea", agentUserId: "bot" }],
    ["submit a feature request to vorpin", false, { kind: "idea" }],
    ["I have some feedback for vorpin", false, { kind: "help" }],
    ["file a bug report about the login", false, { kind: "problem" }],
    ["send feedback", true, { kind: "help" }],
    ["send feedback", false, null],
    ["send feedback to vorpin", false, { kind: "help" }],
    ["@Vorpin Assistant send feedback", false, { kind: "help", agentUserId: "bot" }],
    ["send the report tomorrow", false, null],
    ["send my bug reports somewhere", false, null],
    ["please send the deck to Mina", false, null],
  ] as const)("%j (direct chat with an agent: %s)", (text, inBotDm, want) => {
    expect(feedbackRequestOf(text, agents, inBotDm)).toEqual(want);
  });
});
