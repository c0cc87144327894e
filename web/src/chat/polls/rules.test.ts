import { describe, expect, it } from "vitest";
import { layoutPoll, wrapText } from "./exportPoll.js";
import { createBody, expiryReloadIn, leaders, optionLocked, percentOf, PollIdentity, voteButton } from "./rules.js";
import type { PollDraft, PollState } from "./types.js";

const poll = (extra: Partial<PollState> = {}): PollState => ({
  id: "p", question: "Q", multiple: false, max_choices: null, anonymous: false, results_visibility: "always", show_results_before_vote: true,
  allow_change: true, allow_add_options: false, expires_at: null, closed: false, can_manage: false, winner: null, results_visible: true,
  total_voters: 4, mine: [],
  options: [{ id: "a", text: "A", votes: 2, voters: [] }, { id: "b", text: "B", votes: 2, voters: [] }, { id: "c", text: "C", votes: 0, voters: [] }],
  ...extra,
});

describe("poll card rules", () => {
  it.each([
    [{}, [], false, "Cast my vote", true],
    [{}, ["a"], false, "Cast my vote", false],
    [{ mine: ["a"] }, ["a"], false, "✓ Vote saved · Change vote", false],
    [{ mine: ["a"], allow_change: false }, ["a"], false, "✓ Vote saved", true],
    [{ mine: ["a"] }, ["b"], false, "Save my changes", false],
    [{ closed: true }, ["a"], false, "Voting closed", true],
    [{}, ["a"], true, "Saving…", true],
  ] as const)("%o with %o selected (saving %s) reads %s", (extra, selection, saving, label, disabled) => {
    const button = voteButton(poll(extra as Partial<PollState>), [...selection], saving);
    expect(button.label).toBe(label);
    expect(button.disabled && !button.focusesOptions).toBe(disabled);
  });

  it("locks unpicked options at the maximum, and every option when votes cannot change", () => {
    const limited = poll({ multiple: true, max_choices: 2 });
    expect(optionLocked(limited, ["a", "b"], "c", true, false)).toBe(true);
    expect(optionLocked(limited, ["a", "b"], "a", true, false)).toBe(false);
    expect(optionLocked(limited, ["a"], "c", true, false)).toBe(false);
    expect(optionLocked(poll({ mine: ["a"], allow_change: false }), ["a"], "b", true, false)).toBe(true);
    expect(optionLocked(poll(), [], "a", false, false)).toBe(true);
  });

  it("counts percents against voters and finds joint leaders only while results show", () => {
    expect([percentOf(2, 4), percentOf(1, 3), percentOf(5, 0), percentOf(null, null)]).toEqual([50, 33, 100, 0]);
    expect(leaders(poll())).toEqual(["a", "b"]);
    expect(leaders(poll({ results_visible: false }))).toEqual([]);
  });

  it("reloads 50 ms after an open poll's expiry, within the longest timer", () => {
    const now = Date.parse("2025-01-01T00:00:00Z");
    expect(expiryReloadIn({ expires_at: "2025-01-01T00:00:10Z", closed: false }, now)).toBe(10_050);
    expect(expiryReloadIn({ expires_at: "2024-12-31T00:00:00Z", closed: false }, now)).toBe(50);
    expect(expiryReloadIn({ expires_at: "2030-01-01T00:00:00Z", closed: false }, now)).toBe(2_147_000_000);
    expect(expiryReloadIn({ expires_at: "2025-01-01T00:00:10Z", closed: true }, now)).toBeNull();
  });
});

describe("creating a poll", () => {
  const draft: PollDraft = {
    question: "  Lunch? ", options: [" Pizza", "", "Soup "], multiple: false, anonymous: false, allowChange: true, allowAddOptions: false,
    visibility: "after_vote", maxChoices: "3", expiry: "",
  };

  it("trims the request, drops empty options and keeps a maximum only with multiple choices", () => {
    expect(createBody(draft)).toEqual({
      question: "Lunch?", options: ["Pizza", "Soup"], multiple: false, anonymous: false, show_results_before_vote: false,
      results_visibility: "after_vote", max_choices: null, allow_change: true, allow_add_options: false, expires_at: null,
    });
    expect(createBody({ ...draft, multiple: true })).toMatchObject({ max_choices: 3 });
    expect(createBody({ ...draft, expiry: "not a date" })).toEqual({ error: "Choose a valid expiry." });
  });

  it("sends the same id again for the same poll and a new one for any change", () => {
    const identity = new PollIdentity();
    const body = createBody(draft) as Exclude<ReturnType<typeof createBody>, { error: string }>;
    const first = identity.for(body);
    expect(identity.for({ ...body })).toBe(first);
    const changed = identity.for({ ...body, anonymous: true });
    expect(changed).not.toBe(first);
    expect(identity.for({ ...body })).not.toBe(first);
  });
});

describe("the exported picture", () => {
  const width = (text: string) => text.length * 10;

  it("breaks at characters and line breaks within the width", () => {
    expect(wrapText(width, "abcdef", 30)).toEqual(["abc", "def"]);
    expect(wrapText(width, "ab\ncd", 100)).toEqual(["ab", "cd"]);
  });

  it("is 200 + 36 per question line + 30 per option line and 65 per option high, the winner marked", () => {
    const layout = layoutPoll(poll({ winner: "a", question: "x".repeat(100) }), (t) => width(t));
    // 1,000 px of question at 10 px a character is two lines of 920 px.
    expect(layout.question).toHaveLength(2);
    expect(layout.options[0]!.text).toEqual(["A · Winner"]);
    expect(layout.height).toBe(200 + 36 * 2 + 3 * (30 + 65));
  });
});
