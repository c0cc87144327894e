import { describe, expect, it } from "vitest";
import { chatToOpen, subtitleOf } from "./pageRules.js";
import type { Conversation } from "./types.js";

const chat = (id: string, kind: Conversation["kind"], extra: Partial<Conversation> = {}) =>
  ({ id, kind, name: id, sub_project_id: null, member_count: 3, ...extra }) as Conversation;
const list = [chat("team", "project"), chat("launch", "space", { sub_project_id: "s1" }), chat("group", "group")];

describe("the chat to open", () => {
  it.each([
    ["the remembered chat when listed", "group", null, "group"],
    ["the team chat when the remembered one is gone", "gone", null, "team"],
    ["the Space chat in a Space scope", null, "s1", "launch"],
    ["the team chat in main", null, "main", "team"],
  ])("%s", (_name, remembered, scope, expected) => expect(chatToOpen(list, remembered, scope)).toBe(expected));
});

describe("subtitles", () => {
  const none = { participants: null, online: 0, otherOnline: false, availability: [] };
  it.each([
    ["a Space chat before its participants are known", chat("s", "space"), none, "View Space members"],
    ["a Space chat with two online", chat("s", "space"), { ...none, participants: 5, online: 2 }, "View 5 members · 2 online"],
    ["the team chat of one", chat("t", "project", { member_count: 1 }), none, "View 1 member"],
    ["a group with availability of three", chat("g", "group"), {
      ...none, availability: [{ user_id: "a", name: "Ada", text: "AFK" }, { user_id: "b", name: "Bo", text: "In a Call" }, { user_id: "c", name: "Cy", text: "AFK" }],
    }, "View 3 members · Ada: AFK · Bo: In a Call +1 more"],
    ["a direct chat with the other online", chat("d", "direct", { other_id: "o" }), { ...none, otherOnline: true }, "Online"],
    ["a direct chat offline", chat("d", "direct", { other_id: "o" }), none, "Only the two of you can read this"],
    ["a direct chat with their availability", chat("d", "direct", { other_id: "o" }), { ...none, otherOnline: true, availability: [{ user_id: "o", name: "O", text: "Out of Office" }] }, "Out of Office"],
  ])("%s", (_name, c, opts, expected) => expect(subtitleOf(c, opts)).toBe(expected));
});
