// Starting and changing chats: new chats, members, personal states, filing,
// merges, imports, watchers and the calls section, against the real emulator.
import { zipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, newGroup, post, seededChats, signInAll } from "./chatHelpers.js";
import { api, control, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;
let chats: Map<string, string>;
let ids: Record<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  chats = await seededChats(service);
  const me = async (who: string) => (await api(service, "/me", { token: tokens.get(who)! })).body.id as string;
  ids = { mina: await me("mina"), olivia: await me("olivia"), adam: await me("adam"), victor: await me("victor"), sana: await me("sana") };
});
afterAll(async () => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const listed = async (who: string, query = "") =>
  (await as(who, `/projects/5eed0a01/conversations?section=chats${query}`)).body.conversations as { id: string; name: string | null; unread: number }[];

describe("new chats", () => {
  it("makes a group of workspace people, returns the same direct chat twice, and refuses what the rules forbid", async () => {
    const group = await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "group", name: "Copy desk", member_ids: [ids.adam], sub_project_id: null } });
    expect(group.status).toBe(201);
    expect(group.body.conversation).toMatchObject({ kind: "group", name: "Copy desk", member_count: 2 });
    expect((await listed("adam")).some((c) => c.id === group.body.conversation.id)).toBe(true);

    const first = await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "direct", user_id: ids.adam } });
    const again = await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "direct", user_id: ids.adam } });
    expect([first.status, again.status]).toEqual([201, 200]);
    expect(again.body.conversation.id).toBe(first.body.conversation.id);

    for (const [who, body, status] of [
      ["mina", { kind: "group", name: "x".repeat(61), member_ids: [ids.adam] }, 400],
      ["mina", { kind: "group", name: "Nobody", member_ids: [] }, 400],
      ["victor", { kind: "group", name: "Viewers", member_ids: [ids.adam] }, 403],
      // Sana has only the Launch Space.
      ["mina", { kind: "group", name: "Launch talk", member_ids: [ids.olivia], sub_project_id: "no-such-space" }, 404],
    ] as const) {
      expect((await as(who, "/projects/5eed0a01/conversations", { method: "POST", body })).status, JSON.stringify(body)).toBe(status);
    }
  });
});

describe("members and personal states", () => {
  it("adds a member with a history start, refuses a since without a date, and lets a member leave", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const detail = await as("mina", `/conversations/${cid}`);
    expect(detail.body).toMatchObject({ can_add: true, can_leave: true });
    expect((await as("mina", `/conversations/${cid}/members`, { method: "POST", body: { user_id: ids.adam, history: "since" } })).body.message)
      .toBe("Choose the history start date.");
    const added = await as("mina", `/conversations/${cid}/members`, { method: "POST", body: { user_id: ids.adam, history: "since", history_since: "2026-01-02T00:00:00Z" } });
    expect(added.status).toBe(201);
    expect((await as("mina", `/conversations/${cid}/members`, { method: "POST", body: { user_id: ids.adam, history: "all" } })).status).toBe(400);
    expect((await as("adam", `/conversations/${cid}/leave`, { method: "POST" })).body).toEqual({ left: true });
    expect((await as("adam", `/conversations/${cid}`)).status).toBe(404);
  });

  it("archives and restores, and a deleted chat is left: restoring lists it in Archived without rejoining", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const socket = await listen(service, tokens.get("olivia")!);
    try {
      await as("mina", `/conversations/${cid}/personal-state`, { method: "PUT", body: { state: "archived" } });
      expect((await listed("mina")).some((c) => c.id === cid)).toBe(false);
      const archived = await as("mina", "/projects/5eed0a01/conversations/personal?state=archived&scope=all");
      expect(archived.body.conversations).toEqual([expect.objectContaining({ id: cid, left: false })]);
      expect((await as("mina", `/conversations/${cid}/personal-state`, { method: "PUT", body: { state: "inbox" } })).body).toEqual({ left: false });
      expect((await listed("mina")).some((c) => c.id === cid)).toBe(true);

      expect((await as("mina", `/conversations/${cid}/personal-state`, { method: "PUT", body: { state: "deleted" } })).status).toBe(409);
      expect((await as("mina", `/conversations/${cid}/personal-state`, { method: "PUT", body: { state: "deleted", leave_confirmed: true } })).body)
        .toEqual({ left: true });
      await socket.next((f) => f.type === "conversation.members" && f.left === true && f.user_id === ids.mina, "the leave frame");
      expect((await as("mina", `/conversations/${cid}`)).status).toBe(404);
      expect((await as("mina", `/conversations/${cid}/personal-state`, { method: "PUT", body: { state: "inbox" } })).body).toEqual({ left: true });
      const after = await as("mina", "/projects/5eed0a01/conversations/personal?state=archived");
      expect(after.body.conversations).toEqual([expect.objectContaining({ id: cid, left: true })]);
    } finally {
      socket.close();
    }
  });

  it("files a group in a Space only when everyone in it may see the Space", async () => {
    const spaces = (await control(service, "GET", "/seed")).body.spaces as { key: string; id: string }[];
    const launch = spaces.find((s) => s.key.endsWith("launch"))!.id;
    const payroll = spaces.find((s) => s.key.endsWith("payroll"))!.id;
    const cid = await newGroup(service, ["mina", "adam"]);
    expect((await as("mina", `/conversations/${cid}/space`, { method: "PUT", body: { space_id: payroll } })).status).toBe(403);
    const moved = await as("mina", `/conversations/${cid}/space`, { method: "PUT", body: { space_id: launch } });
    expect(moved.body.conversation.sub_project_id).toBe(launch);
    expect((await listed("mina", `&scope=${launch}`)).some((c) => c.id === cid)).toBe(true);
    expect((await as("mina", `/conversations/${chats.get("studio/team")}/space`, { method: "PUT", body: { space_id: launch } })).status).toBe(400);
  });
});

describe("merging", () => {
  it("needs the preview's token, moves the history after the kept chat's, and the old address answers with the kept chat", async () => {
    const from = await newGroup(service, ["mina", "olivia"]);
    const to = await newGroup(service, ["mina", "adam"]);
    await post(service, tokens.get("mina")!, to, "kept first");
    await post(service, tokens.get("olivia")!, from, "moved later");
    const candidates = await as("mina", `/conversations/${from}/merge-candidates?q=test`);
    expect(candidates.body.conversations.map((c: { id: string }) => c.id)).toContain(to);
    const preview = await as("mina", `/conversations/${from}/merge-preview?target=${to}`);
    expect(preview.body).toMatchObject({ can_merge: true, combined_member_count: 3, source: { history: { messages: 1 } }, target: { history: { messages: 1 } } });
    expect((await as("mina", `/conversations/${from}/merge`, { method: "POST", body: { target: to, confirmation: "guess" } })).status).toBe(409);
    const merged = await as("mina", `/conversations/${from}/merge`, { method: "POST", body: { target: to, confirmation: preview.body.confirmation } });
    expect(merged.body).toEqual({ conversation_id: to });
    expect((await as("olivia", `/conversations/${from}`)).body.conversation.id).toBe(to);
    const messages = (await as("olivia", `/conversations/${to}/messages`)).body.messages as { body: string; seq: number }[];
    expect(messages.map((m) => m.body)).toEqual(["kept first", "moved later"]);
    expect((await listed("mina")).some((c) => c.id === from)).toBe(false);
  });
});

describe("imports", () => {
  const slack = (messages: number) => Buffer.from(zipSync({
    "users.json": Buffer.from(JSON.stringify([{ id: "U1", real_name: "Pat Doe" }])),
    "general/2025-01-01.json": Buffer.from(JSON.stringify(Array.from({ length: messages }, (_, i) => ({ ts: String(1735689600 + i), user: "U1", text: `old ${i}` })))),
  })).toString("base64");

  it("previews who can read, imports once per source message, and refuses a changed audience and oversized or bomb archives", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const body = { format: "slack", source_name: "Northstar", file: slack(3) };
    const preview = await as("mina", `/conversations/${cid}/import-preview`, { method: "POST", body });
    expect(preview.body).toMatchObject({ count: 3, warnings: [], sample: expect.arrayContaining([expect.objectContaining({ author: "Pat Doe", body: "old 0" })]) });
    const audience = preview.body.people.map((p: { user_id: string }) => p.user_id);
    expect(audience.sort()).toEqual([ids.mina, ids.olivia].sort());
    expect((await as("mina", `/conversations/${cid}/import`, { method: "POST", body: { ...body, audience: [ids.mina], confirm: true } })).status).toBe(409);
    expect((await as("mina", `/conversations/${cid}/import`, { method: "POST", body: { ...body, audience, confirm: true } })).body).toEqual({ imported: 3 });
    expect((await as("mina", `/conversations/${cid}/import`, { method: "POST", body: { ...body, audience, confirm: true } })).body).toEqual({ imported: 0 });

    const bomb = Buffer.from(zipSync({ "users.json": Buffer.from("[]"), "a/b.json": new Uint8Array(70 * 1024 * 1024) }, { level: 9 })).toString("base64");
    const refused = await as("mina", `/conversations/${cid}/import-preview`, { method: "POST", body: { ...body, file: bomb } });
    expect([refused.status, refused.body.message]).toEqual([400, "This archive is too large or not a ZIP export."]);
    expect((await as("mina", `/conversations/${chats.get("studio/team")}/import-preview`, { method: "POST", body })).status).toBe(400);
  });
});

describe("watchers", () => {
  it("stores actions as sent, templates included, and only their maker or a manager edits them", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const empty = await as("olivia", `/conversations/${cid}/watchers`);
    expect(empty.body).toMatchObject({ watchers: [], agents: [], can_manage: true });
    const rule = { name: "Urgent", condition: "Anything urgent", instructions: "", actions: [] as unknown[] };
    expect((await as("olivia", `/conversations/${cid}/watchers`, { method: "POST", body: { agent_id: ids.adam, rule } })).status).toBe(400);

    const agent = (await control(service, "POST", "/chat/agent-member", { conversation: cid, agent: "Scout" })).body as { id: string };
    const actions = [
      { kind: "create_task", sub_project_id: null, title: "${match.title}", notes: "${match.details}\n\n${message.link}", priority: "${match.priority}" },
      { kind: "reply", body: "Tracked as [#${task.number}](${task.link})." },
    ];
    const made = await as("olivia", `/conversations/${cid}/watchers`, { method: "POST", body: { agent_id: agent.id, rule: { ...rule, actions } } });
    expect(made.status, made.text).toBe(201);
    const listedRules = (await as("mina", `/conversations/${cid}/watchers`)).body;
    expect(listedRules.agents).toEqual([{ id: agent.id, name: "Scout", paused: false }]);
    expect(listedRules.watchers[0]).toMatchObject({ rule: { actions, enabled: true }, can_edit: false });
    const id = made.body.rule.id as string;
    expect((await as("mina", `/conversations/${cid}/watchers/${id}`, { method: "PATCH", body: { agent_id: agent.id, rule } })).status).toBe(403);
    expect((await as("olivia", `/conversations/${cid}/watchers/${id}`, { method: "PATCH", body: { agent_id: agent.id, rule: { ...rule, name: "Renamed", actions } } })).body.rule.name)
      .toBe("Renamed");
    expect((await as("olivia", `/conversations/${cid}/watchers/${id}`, { method: "DELETE" })).status).toBe(204);
    expect((await as("olivia", `/conversations/${cid}/watchers/${id}/retry`, { method: "POST" })).status).toBe(400);
  });
});

describe("notification choices", () => {
  it("are all on until set", async () => {
    const all = { chat: true, team_chat: true, chat_sound: true, transfers: true, tasks: true, meetings: true };
    expect((await as("adam", "/me/notifications")).body).toEqual({ prefs: all });
    await control(service, "PUT", "/chat/notification-prefs", { person: "adam", prefs: { team_chat: false } });
    expect((await as("adam", "/me/notifications")).body).toEqual({ prefs: { ...all, team_chat: false } });
  });
});

describe("the calls section", () => {
  it("pages call chats ten at a time, newest first, and keeps them out of the chats section", async () => {
    const made: string[] = [];
    for (let i = 0; i < 12; i++) {
      const cid = await newGroup(service, ["mina", "olivia"]);
      await control(service, "PUT", "/chat/call-chat", { conversation: cid });
      made.push(cid);
    }
    const first = await as("mina", "/projects/5eed0a01/conversations?section=calls&q=&unread=false");
    expect(first.body.conversations).toHaveLength(10);
    const next = first.body.next as { at: string; id: string };
    const second = await as("mina", `/projects/5eed0a01/conversations?section=calls&q=&unread=false&before_at=${encodeURIComponent(next.at)}&before_id=${next.id}`);
    const all = [...first.body.conversations, ...second.body.conversations].map((c: { id: string }) => c.id);
    expect(new Set(all).size).toBe(all.length);
    expect(made.every((id) => all.includes(id))).toBe(true);
    const chatsAnswer = await as("mina", "/projects/5eed0a01/conversations?section=chats");
    expect(chatsAnswer.body.conversations.some((c: { id: string }) => made.includes(c.id))).toBe(false);
    expect(chatsAnswer.body.calls.total).toBeGreaterThanOrEqual(12);
  });
});
