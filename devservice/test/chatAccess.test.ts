import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { post, seededChats, signInAll } from "./chatHelpers.js";
import { api, startTestService } from "./helpers.js";

// Studio: olivia owner, cass co-owner, adam admin, mina member, victor viewer; sana holds only a
// member grant on Launch; Payroll is restricted with mina as its manager; Design crew is olivia,
// mina and adam; the direct chat is olivia and mina. omar is an outsider who owns Open Garden.
let service: DevService;
let tokens: Map<string, string>;
let chats: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  chats = await seededChats(service);
});
afterAll(() => service?.stop());

const chat = (label: string) => chats.get(`studio/${label}`)!;

describe("who may read and write which chat", () => {
  it.each([
    // who, chat, reads, writes
    ["olivia", "payroll", 200, 201],
    ["cass", "payroll", 200, 201],
    ["mina", "payroll", 200, 201],
    ["adam", "payroll", 404, 404],
    ["victor", "payroll", 404, 404],
    ["sana", "payroll", 404, 404],
    ["victor", "team", 200, 403],
    ["victor", "launch", 200, 403],
    ["sana", "team", 404, 404],
    ["sana", "launch", 200, 201],
    ["adam", "design", 200, 201],
    ["cass", "design", 404, 404],
    ["adam", "direct", 404, 404],
    ["mina", "direct", 200, 201],
    ["omar", "team", 404, 404],
  ] as const)("%s in %s: reading %i, writing %i", async (who, label, reads, writes) => {
    const token = tokens.get(who)!;
    const cid = chat(label);
    const page = await api(service, `/conversations/${cid}/messages?limit=50`, { token });
    expect(page.status).toBe(reads);
    expect((await api(service, `/conversations/${cid}`, { token })).status).toBe(reads);
    expect((await api(service, `/conversations/${cid}/sync`, { token })).status).toBe(reads);
    const sent = await post(service, token, cid, `from ${who}`);
    expect(sent.status).toBe(writes);
    if (writes === 403) expect(sent.body.message).toBe("You can read this chat. Viewers cannot write in it.");
  });

  it("answers 404 for a conversation that does not exist", async () => {
    const answer = await api(service, `/conversations/${randomUUID()}/messages`, { token: tokens.get("olivia")! });
    expect([answer.status, answer.body.code]).toEqual([404, "not_found"]);
  });

  it("lets readers who may not write still mark what they read", async () => {
    const token = tokens.get("victor")!;
    const read = await api(service, `/conversations/${chat("team")}/read`, { token, method: "POST", body: { seq: 2 } });
    expect(read.body).toEqual({ last_read_seq: 2 });
    const reaction = await api(service, `/conversations/${chat("team")}/messages?limit=1`, { token });
    const id = reaction.body.messages[0].id as string;
    expect((await api(service, `/messages/${id}/reaction`, { token, method: "PUT", body: { emoji: "👍" } })).status).toBe(403);
  });

  it("names the participants of a group and tells who may leave or write", async () => {
    const detail = await api(service, `/conversations/${chat("design")}`, { token: tokens.get("adam")! });
    expect(detail.body).toMatchObject({ can_leave: true, can_write: true, conversation: { kind: "group", name: "Design crew" } });
    expect(detail.body.participants.map((p: { name: string }) => p.name).sort()).toEqual(["Adam Reyes", "Mina Sol", "Olivia Hart"]);
    const team = await api(service, `/conversations/${chat("team")}`, { token: tokens.get("victor")! });
    expect(team.body).toMatchObject({ can_leave: false, can_write: false });
  });
});
