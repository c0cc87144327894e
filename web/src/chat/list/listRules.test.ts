import { beforeEach, describe, expect, it } from "vitest";
import type { Conversation } from "../types.js";
import {
  badgeText, clampWidth, listRows, previewOf, rememberChat, rememberedChat, storedWidth, storeWidth, unreadFilterCount, unreadSignature,
} from "./listRules.js";

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, kind: "group", name: id, project_id: "w", sub_project_id: null, unread: 0, last_at: null, last_body: null, last_author: null,
  last_deleted: false, is_call: false, member_count: 3, created_at: "2026-01-01T00:00:00Z", ...extra,
});

beforeEach(() => localStorage.clear());

describe("list rows", () => {
  const rows = [
    chat("b", { last_at: "2026-02-01T10:00:00Z", unread: 2 }),
    chat("a", { last_at: "2026-02-01T10:00:00Z" }),
    chat("d", { kind: "direct", other_name: "Olivia Hart", last_body: "Roadmap **later**", last_at: "2026-01-05T00:00:00Z" }),
    chat("c", { created_at: "2026-03-01T00:00:00Z" }),
    chat("call", { is_call: true, last_at: "2026-04-01T00:00:00Z", unread: 5 }),
  ];
  it.each([
    ["all, newest first by last_at else created_at, ties by id, calls left out", "all", "", ["c", "a", "b", "d"]],
    ["unread", "unread", "", ["b"]],
    ["groups hide direct chats", "groups", "", ["c", "a", "b"]],
    ["search matches the title, any case", "all", "OLIVIA", ["d"]],
    ["search matches the preview", "all", "roadmap", ["d"]],
  ] as const)("%s", (_name, filter, search, ids) => {
    expect(listRows(rows, filter, search, "Studio").map((c) => c.id)).toEqual(ids);
  });

  it("counts unread chats with the calls' unread chats, or 1 when only the calls' unread is set", () => {
    const calls = (unread: number, unread_chats: number) => ({ total: 1, unread, unread_chats });
    expect(unreadFilterCount({ conversations: rows, calls: calls(5, 1) })).toBe(2);
    expect(unreadFilterCount({ conversations: [], calls: calls(4, 0) })).toBe(1);
    expect(unreadFilterCount({ conversations: [], calls: calls(0, 0) })).toBe(0);
  });
});

describe("previews and badges", () => {
  it.each([
    ["a deleted last message", { last_deleted: true, last_body: "" }, { author: null, icon: null, text: "This message was deleted" }],
    ["no message", {}, { author: null, icon: null, text: "No messages yet" }],
    ["a group message by someone, first name only", { last_body: "See **this** [link](https://x)", last_author: "Adam Reyes", last_at: "x" },
      { author: "Adam: ", icon: null, text: "See this link" }],
    ["a photo of mine", { last_body: "Photo", last_author: "You", last_at: "x" }, { author: "You: ", icon: "photo", text: "Photo" }],
    ["the other person in a direct chat has no author prefix", { kind: "direct" as const, last_body: "Voice note", last_author: "Olivia Hart", last_at: "x" },
      { author: null, icon: "voice", text: "Voice note" }],
  ])("%s", (_name, extra, expected) => {
    expect(previewOf(chat("x", extra))).toEqual(expected);
  });

  it.each([[0, "0"], [99, "99"], [100, "99+"], [101, "99+"]])("badge of %i is %s", (n, text) => expect(badgeText(n)).toBe(text));
});

describe("stored choices", () => {
  it("reads a stored width back clamped into 240 to 560, and the drag clamp also keeps 45% of the window", () => {
    for (const [stored, read] of [[900, 560], [100, 240], [400, 400]] as const) {
      localStorage.setItem("vorpin.chat-panel-width.p1", JSON.stringify(stored));
      expect(storedWidth("p1")).toBe(read);
    }
    localStorage.setItem("vorpin.chat-panel-width.p1", "{bad");
    expect(storedWidth("p1")).toBe(320);
    expect(clampWidth(600, 1000)).toBe(450);
    expect(clampWidth(600, 400)).toBe(240);
    storeWidth("p2", 999);
    expect(localStorage.getItem("vorpin.chat-panel-width.p2")).toBe("560");
  });

  it("remembers the last chat per workspace and scope", () => {
    rememberChat("w1", null, "c-all");
    rememberChat("w1", "space-1", "c-space");
    expect([rememberedChat("w1", null), rememberedChat("w1", "all"), rememberedChat("w1", "space-1"), rememberedChat("w2", null)])
      .toEqual(["c-all", "c-all", "c-space", null]);
    expect(localStorage.getItem("vorpin.lastChat.w1.all")).toBe("c-all");
  });
});

describe("unread signature", () => {
  it("changes with a count and not with anything else", () => {
    const calls = { total: 0, unread: 0, unread_chats: 0 };
    const base = unreadSignature("k", { conversations: [chat("a", { unread: 1 }), chat("b", { unread: 2 })], calls });
    expect(unreadSignature("k", { conversations: [chat("b", { unread: 2, last_body: "new" }), chat("a", { unread: 1 }), chat("c")], calls })).toBe(base);
    expect(unreadSignature("k", { conversations: [chat("a", { unread: 1 }), chat("b", { unread: 3 })], calls })).not.toBe(base);
    expect(unreadSignature("k", { conversations: [chat("a", { unread: 1 }), chat("b", { unread: 2 })], calls: { ...calls, unread: 1 } })).not.toBe(base);
  });
});
