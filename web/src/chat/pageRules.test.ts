import { describe, expect, it } from "vitest";
import { frameBatch } from "../app/realtime/frameBatch.js";
import type { RealtimeFrame } from "../app/realtime/frames.js";
import { chatToOpen, listSteps, subtitleOf, type ListSteps } from "./pageRules.js";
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

describe("the chat list's realtime steps", () => {
  const ctx = { workspace: "w1", open: "open", me: "me" };
  it.each<[string, RealtimeFrame[], ListSteps]>([
    ["a message reloads", [{ type: "message.created", project_id: "w1" }], { invalidate: false, reload: true, go: null }],
    ["another workspace's events do nothing", [{ type: "message.created", project_id: "w2" }, { type: "space.access_changed", project_id: "w2" }], { invalidate: false, reload: false, go: null }],
    ["someone else's read does nothing", [{ type: "read.updated", user_id: "them" }], { invalidate: false, reload: false, go: null }],
    ["my read reloads", [{ type: "read.updated", user_id: "me" }], { invalidate: false, reload: true, go: null }],
    ["an access change clears", [{ type: "space.access_changed", project_id: "w1" }], { invalidate: true, reload: false, go: null }],
    ["leaving the open chat goes to the list", [{ type: "conversation.personal", left: true, conversation_id: "open" }], { invalidate: true, reload: true, go: { to: "list" } }],
    ["leaving another chat stays", [{ type: "conversation.personal", left: true, conversation_id: "other" }], { invalidate: true, reload: true, go: null }],
    ["the later of two moves wins", [
      { type: "conversation.personal", left: true, conversation_id: "open" },
      { type: "conversation.merged", merged_from: "open", merged_into: "new" },
    ], { invalidate: true, reload: true, go: { to: "chat", id: "new" } }],
  ])("%s", (_name, frames, expected) => expect(listSteps(frames, ctx)).toEqual(expected));

  it("a storm within one frame is applied once, with every event seen", () => {
    const runs: (() => void)[] = [];
    const applied: ListSteps[] = [];
    const seen: number[] = [];
    const batch = frameBatch<RealtimeFrame>((frames) => {
      seen.push(frames.length);
      applied.push(listSteps(frames, ctx));
    }, (run) => (runs.push(run), () => undefined));
    for (let i = 0; i < 500; i++) batch.push({ type: "message.created", project_id: "w1", seq: i });
    batch.push({ type: "conversation.merged", project_id: "w1", merged_from: "open", merged_into: "new" });
    batch.push({ type: "space.access_changed", project_id: "w1" });
    expect(runs).toHaveLength(1);
    expect(applied).toEqual([]);
    runs.shift()!();
    expect(seen).toEqual([502]);
    expect(applied).toEqual([{ invalidate: true, reload: true, go: { to: "chat", id: "new" } }]);
    // The next frame's events start a batch of their own.
    batch.push({ type: "message.created", project_id: "w1" });
    runs.shift()!();
    expect(applied[1]).toEqual({ invalidate: false, reload: true, go: null });
  });
});
