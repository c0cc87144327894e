import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { newGroup, post, seededChats, seqs, signInAll } from "./chatHelpers.js";
import { api, control, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;
let chats: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  chats = await seededChats(service);
});
afterAll(() => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });

async function filled(count: number): Promise<string> {
  const cid = await newGroup(service, ["olivia", "mina"]);
  const seeded = await control(service, "POST", "/chat/messages", { conversation: cid, author: "olivia", count });
  expect(seeded.body).toMatchObject({ first_seq: 1, last_seq: count });
  return cid;
}

describe("sending", () => {
  it("stores a message once under the client's id, however often it is posted", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const id = randomUUID();
    const first = await post(service, tokens.get("mina")!, cid, "hello outbox", id);
    expect(first.status).toBe(201);
    expect(first.body.message).toMatchObject({
      id, seq: 1, conversation_id: cid, body: "hello outbox", author_name: "Mina Sol", author_kind: "person",
      edited_at: null, deleted_at: null, reactions: [], attachments: [], reply_to: null,
    });
    expect(first.body.message).not.toHaveProperty("status");
    const again = await Promise.all([1, 2, 3].map(() => post(service, tokens.get("mina")!, cid, "hello outbox", id)));
    for (const r of again) expect(r.body.message).toEqual(first.body.message);
    const page = await as("olivia", `/conversations/${cid}/messages?limit=50`);
    expect(page.body.messages.map((m: { id: string }) => m.id)).toEqual([id]);
  });

  it("refuses an id that another person or another chat already holds", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const other = await newGroup(service, ["mina"]);
    const id = randomUUID();
    expect((await post(service, tokens.get("mina")!, cid, "mine", id)).status).toBe(201);
    const byOlivia = await post(service, tokens.get("olivia")!, cid, "mine", id);
    expect(byOlivia.status).toBe(409);
    const elsewhere = await post(service, tokens.get("mina")!, other, "mine", id);
    expect(elsewhere.status).toBe(409);
    expect((await as("mina", `/conversations/${other}/messages`)).body.messages).toEqual([]);
  });

  it.each([
    ["no id", { body: "x" }],
    ["an id that is no UUID", { id: "abc", body: "x" }],
    ["an empty body and no files", { id: randomUUID(), body: "   " }],
    ["a file the stand-in does not know", { id: randomUUID(), body: "x", attachments: ["f1"] }],
    ["a quote from another chat", { id: randomUUID(), body: "x", reply_to: randomUUID() }],
  ])("refuses %s with 400", async (_what, body) => {
    const cid = chats.get("studio/design")!;
    expect((await as("mina", `/conversations/${cid}/messages`, { method: "POST", body })).status).toBe(400);
  });

  it("quotes the replied message in at most 140 characters", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const long = "x".repeat(150);
    const quoted = await post(service, tokens.get("olivia")!, cid, long);
    const reply = await post(service, tokens.get("mina")!, cid, "answer", randomUUID(), { reply_to: quoted.body.message.id });
    expect(reply.body.message).toMatchObject({
      reply_to: quoted.body.message.id, reply_body: "x".repeat(140), reply_author: "Olivia Hart", reply_deleted: false,
    });
    await as("olivia", `/messages/${quoted.body.message.id}`, { method: "DELETE" });
    const page = await as("mina", `/conversations/${cid}/messages`);
    expect(page.body.messages[1]).toMatchObject({ reply_body: null, reply_deleted: true });
  });
});

describe("paging", () => {
  let cid: string;
  beforeAll(async () => {
    cid = await filled(120);
  });

  it("gives the newest page with the read positions", async () => {
    const page = await as("mina", `/conversations/${cid}/messages?limit=50`);
    expect(seqs(page)).toEqual(Array.from({ length: 50 }, (_, i) => 71 + i));
    expect(page.body.has_more).toBe(true);
    expect(Array.isArray(page.body.reads)).toBe(true);
  });

  it.each([
    // query, first seq, last seq, has_more
    ["limit=50&before_seq=71", 21, 70, true],
    ["limit=50&before_seq=21", 1, 20, false],
    ["after_seq=0&limit=100", 1, 100, true],
    ["after_seq=100&limit=100", 101, 120, false],
    ["after_seq=120&limit=100", null, null, false],
  ])("%s answers seq %s to %s, has_more %s", async (query, first, last, more) => {
    const page = await as("mina", `/conversations/${cid}/messages?${query}`);
    const s = seqs(page);
    expect([s[0] ?? null, s.at(-1) ?? null, page.body.has_more]).toEqual([first, last, more]);
    expect(s).toEqual([...s].sort((a, b) => a - b));
  });

  it("opens a window on either side of a position", async () => {
    const before = await as("mina", `/conversations/${cid}/messages?window=true&before_seq=61&limit=25`);
    expect([seqs(before)[0], seqs(before).at(-1), before.body.has_older, before.body.has_newer]).toEqual([36, 60, true, true]);
    const after = await as("mina", `/conversations/${cid}/messages?window=true&after_seq=100&limit=25`);
    expect([seqs(after)[0], seqs(after).at(-1), after.body.has_older, after.body.has_newer]).toEqual([101, 120, true, false]);
    expect(after.body).not.toHaveProperty("has_more");
  });

  it.each(["limit=0", "limit=101", "limit=ten", "before_seq=-1", "before_seq=5&after_seq=1"])("refuses %s", async (query) => {
    expect((await as("mina", `/conversations/${cid}/messages?${query}`)).status).toBe(400);
  });
});

describe("editing, deleting and reacting", () => {
  it("lets only the author edit or delete, and a deleted message keeps its place without its text", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const m = (await post(service, tokens.get("mina")!, cid, "first draft")).body.message;
    await post(service, tokens.get("olivia")!, cid, "after it");
    expect((await as("olivia", `/messages/${m.id}`, { method: "PATCH", body: { body: "hijack" } })).status).toBe(403);
    expect((await as("olivia", `/messages/${m.id}`, { method: "DELETE" })).status).toBe(403);
    const edited = await as("mina", `/messages/${m.id}`, { method: "PATCH", body: { body: "final" } });
    expect(edited.body.message).toMatchObject({ id: m.id, seq: m.seq, body: "final" });
    expect(edited.body.message.edited_at).not.toBeNull();
    expect((await as("mina", `/messages/${m.id}`, { method: "DELETE" })).status).toBe(204);
    expect((await as("mina", `/messages/${m.id}`, { method: "DELETE" })).status).toBe(204);
    const page = (await as("olivia", `/conversations/${cid}/messages`)).body.messages;
    expect(page.map((x: { seq: number }) => x.seq)).toEqual([1, 2]);
    expect(page[0]).toMatchObject({ id: m.id, body: "" });
    expect(page[0].deleted_at).not.toBeNull();
    expect((await as("mina", `/messages/${m.id}`, { method: "PATCH", body: { body: "back" } })).status).toBe(409);
  });

  it("keeps one reaction per person and removes it again", async () => {
    const cid = await newGroup(service, ["olivia", "mina", "adam"]);
    const m = (await post(service, tokens.get("olivia")!, cid, "lunch?")).body.message;
    const put = (who: string, emoji: string) => as(who, `/messages/${m.id}/reaction`, { method: "PUT", body: { emoji } });
    await put("mina", "👍");
    await put("adam", "👍");
    const changed = await put("mina", "🎉");
    expect(changed.body.message.reactions).toEqual([
      { emoji: "👍", users: [{ id: expect.any(String), name: "Adam Reyes" }] },
      { emoji: "🎉", users: [{ id: expect.any(String), name: "Mina Sol" }] },
    ]);
    const removed = await as("adam", `/messages/${m.id}/reaction`, { method: "DELETE" });
    expect(removed.body.message.reactions.map((r: { emoji: string }) => r.emoji)).toEqual(["🎉"]);
    expect((await put("mina", "")).status).toBe(400);
  });

  it("hides messages of chats one may not read", async () => {
    const m = (await post(service, tokens.get("olivia")!, chats.get("studio/direct")!, "just us")).body.message;
    expect((await as("adam", `/messages/${m.id}`, { method: "PATCH", body: { body: "x" } })).status).toBe(404);
    expect((await as("adam", `/messages/${m.id}/reaction`, { method: "PUT", body: { emoji: "👀" } })).status).toBe(404);
  });
});
