import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, newGroup, post, seededChats, signInAll, type Frame, type Listener } from "./chatHelpers.js";
import { api, control, seed, seedIndex, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;
let chats: Map<string, string>;
let ids: Map<string, string>;
const sockets = new Map<string, Listener>();

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  chats = await seededChats(service);
  ids = new Map((await seedIndex(service)).people.map((p) => [p.key, p.id]));
  for (const p of seed.people) sockets.set(p.key, await listen(service, tokens.get(p.key)!));
});
afterAll(async () => {
  for (const s of sockets.values()) s.close();
  await service?.stop();
});

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const heard = (who: string, test: (f: Frame) => boolean) => sockets.get(who)!.frames.some(test);
const about = (type: string, id: string) => (f: Frame) => f.type === type && (f.message?.id === id || f.stream_id === id);

/** Waits until everyone expected heard the frame, then checks that nobody else did. */
async function reachesExactly(test: (f: Frame) => boolean, expected: string[]) {
  for (const who of expected) await sockets.get(who)!.next(test, `the frame at ${who}`);
  // A frame for the expected people is already there; one more round trip lets stray ones arrive too.
  await as("olivia", "/me");
  const got = seed.people.map((p) => p.key).filter((who) => heard(who, test));
  expect(got.sort()).toEqual([...expected].sort());
}

describe("message events", () => {
  it.each([
    // chat, author, who hears it
    ["payroll", "cass", ["olivia", "cass", "mina"]],
    ["launch", "sana", ["olivia", "cass", "adam", "mina", "victor", "sana"]],
    ["team", "adam", ["olivia", "cass", "adam", "mina", "victor"]],
    ["direct", "olivia", ["olivia", "mina"]],
  ] as const)("a message in %s by %s reaches exactly its readers", async (label, author, readers) => {
    const cid = chats.get(`studio/${label}`)!;
    const sent = await post(service, tokens.get(author)!, cid, `news in ${label}`);
    expect(sent.status).toBe(201);
    await reachesExactly(about("message.created", sent.body.message.id), [...readers]);
    const frame = sockets.get(readers[0]!)!.frames.find(about("message.created", sent.body.message.id))!;
    expect(frame).toMatchObject({
      conversation_id: cid, project_short_id: "5eed0a01", kind: label === "payroll" || label === "launch" ? "space" : label === "team" ? "project" : "direct",
      message: sent.body.message,
    });
    expect(frame.chat).toBe(label === "payroll" ? "Payroll" : label === "launch" ? "Launch" : null);
  });

  it("announces edits, reactions and deletions to the chat's members only", async () => {
    const cid = chats.get("studio/design")!;
    const m = (await post(service, tokens.get("mina")!, cid, "draft")).body.message;
    await as("mina", `/messages/${m.id}`, { method: "PATCH", body: { body: "final" } });
    await reachesExactly((f) => f.type === "message.updated" && f.message?.id === m.id && f.message.body === "final", ["olivia", "mina", "adam"]);
    await as("adam", `/messages/${m.id}/reaction`, { method: "PUT", body: { emoji: "🔥" } });
    await sockets.get("olivia")!.next((f) => f.type === "message.updated" && f.message?.reactions?.length === 1, "the reaction");
    await as("mina", `/messages/${m.id}`, { method: "DELETE" });
    await reachesExactly((f) => about("message.deleted", m.id)(f) && f.conversation_id === cid, ["olivia", "mina", "adam"]);
  });

  it("announces a stored message before a held answer of its POST", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    await control(service, "POST", "/chat/hold-post", { conversation: cid, ms: 1000 });
    const id = randomUUID();
    let answered = false;
    const posting = post(service, tokens.get("mina")!, cid, "hello", id).then((r) => {
      answered = true;
      return r;
    });
    const frame = await sockets.get("mina")!.next(about("message.created", id), "message.created");
    expect(answered).toBe(false);
    const answer = await posting;
    expect(answer.body.message).toEqual(frame.message);
    // The retry after a lost answer is the same message, announced once.
    await post(service, tokens.get("mina")!, cid, "hello", id);
    await as("mina", "/me");
    expect(sockets.get("olivia")!.frames.filter(about("message.created", id))).toHaveLength(1);
  });
  it("can store a message and still answer its POST with an error, as a lost answer", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    await control(service, "POST", "/chat/hold-post", { conversation: cid, status: 503 });
    const id = randomUUID();
    const failed = await post(service, tokens.get("mina")!, cid, "did it arrive?", id);
    expect(failed.status).toBe(503);
    await sockets.get("olivia")!.next(about("message.created", id), "message.created");
    const retried = await post(service, tokens.get("mina")!, cid, "did it arrive?", id);
    expect([retried.status, retried.body.message.seq]).toEqual([200, 1]);
  });
});

describe("read and delivered", () => {
  it("tells everyone a read position, and only the authors what reached a device", async () => {
    const cid = await newGroup(service, ["olivia", "mina", "adam"]);
    const m1 = (await post(service, tokens.get("olivia")!, cid, "one")).body.message;
    const m2 = (await post(service, tokens.get("adam")!, cid, "two")).body.message;
    const deliveredTo = (to: string) => (f: Frame) => f.type === "delivered.updated" && f.conversation_id === cid && f.user_id === ids.get(to);
    expect((await as("mina", `/conversations/${cid}/delivered`, { method: "POST", body: { seq: m1.seq } })).status).toBe(204);
    await reachesExactly(deliveredTo("mina"), ["olivia"]);

    const read = await as("mina", `/conversations/${cid}/read`, { method: "POST", body: { seq: m2.seq + 50 } });
    expect(read.body).toEqual({ last_read_seq: m2.seq });
    const readBy = (f: Frame) => f.type === "read.updated" && f.conversation_id === cid && f.user_id === ids.get("mina");
    await reachesExactly(readBy, ["olivia", "mina", "adam"]);
    expect(sockets.get("adam")!.frames.find(readBy)).toMatchObject({ last_read_seq: m2.seq });
    await sockets.get("adam")!.next(deliveredTo("mina"), "delivered to adam");

    // Going back is no change: the position stays and nobody hears of it again.
    expect((await as("mina", `/conversations/${cid}/read`, { method: "POST", body: { seq: 1 } })).body).toEqual({ last_read_seq: m2.seq });
    await as("mina", "/me");
    expect(sockets.get("olivia")!.frames.filter(readBy)).toHaveLength(1);
    const reads = (await as("olivia", `/conversations/${cid}/messages`)).body.reads;
    expect(reads).toContainEqual({ user_id: ids.get("mina"), last_read_seq: m2.seq });
  });

  it("counts receipts of one's own messages, at most 200 ids at a time", async () => {
    const cid = await newGroup(service, ["olivia", "mina", "adam"]);
    const mine = (await post(service, tokens.get("olivia")!, cid, "mine")).body.message;
    const theirs = (await post(service, tokens.get("adam")!, cid, "theirs")).body.message;
    await as("mina", `/conversations/${cid}/delivered`, { method: "POST", body: { seq: mine.seq } });
    const ask = (list: string[]) => as("olivia", `/conversations/${cid}/receipts?ids=${list.join(",")}`);
    expect((await ask([mine.id, theirs.id, randomUUID()])).body.messages).toEqual([
      { id: mine.id, recipient_count: 2, delivered_count: 2, read_count: 1 },
    ]);
    await as("mina", `/conversations/${cid}/read`, { method: "POST", body: { seq: theirs.seq } });
    expect((await ask([mine.id])).body.messages[0]).toMatchObject({ delivered_count: 2, read_count: 2 });
    const many = Array.from({ length: 200 }, () => randomUUID());
    expect((await ask(many)).status).toBe(200);
    expect((await ask([...many, randomUUID()])).status).toBe(400);
  });
});

describe("live agent replies", () => {
  it("streams a reply to the chat's readers, then stores it under the stream id", async () => {
    const cid = chats.get("studio/design")!;
    const started = await control(service, "POST", "/chat/agent-reply", {
      conversation: cid, text: "Three short words", chunks: 3, interval_ms: 10, face: 2,
      steps: [{ kind: "tool", tool: "search", say: "Looked it up", ok: true }],
    });
    const streamId = started.body.stream_id as string;
    const ended = await sockets.get("mina")!.next((f) => f.type === "message.stream_ended" && f.stream_id === streamId, "the end");
    expect(ended).toMatchObject({ conversation_id: cid });
    const frames = sockets.get("mina")!.frames.filter((f) => f.stream_id === streamId || f.message?.id === streamId);
    expect(frames.map((f) => f.type)).toEqual([
      "message.steps", "message.stream", "message.stream", "message.stream", "message.created", "message.stream_ended",
    ]);
    // Each text frame replaces the text so far: growing prefixes up to the whole reply.
    const texts = frames.filter((f) => f.type === "message.stream").map((f) => f.text as string);
    texts.forEach((t, i) => expect(texts[i + 1] ?? "Three short words").toContain(t));
    expect(new Set(texts).size).toBe(3);
    expect(texts.at(-1)).toBe("Three short words");
    expect(frames[1]).toMatchObject({ author_id: started.body.author_id, author_name: "Vorpin Assistant", agent_face: 2, clear: false });
    expect(frames[4]!.message).toMatchObject({
      id: streamId, body: "Three short words", author_kind: "agent", agent_face: 2, steps: [{ tool: "search" }],
    });
    expect(heard("victor", (f) => f.stream_id === streamId)).toBe(false);
  });

  it("tells which replies are still running, at most 100 ids at a time", async () => {
    const cid = chats.get("studio/team")!;
    const stays = (await control(service, "POST", "/chat/agent-reply", { conversation: cid, then: "stay", chunks: 1, wait: true })).body.stream_id;
    const vanishes = (await control(service, "POST", "/chat/agent-reply", { conversation: cid, then: "vanish", chunks: 1, wait: true })).body.stream_id;
    const ask = (list: string[], who = "victor", where = cid) => as(who, `/conversations/${where}/streams?ids=${list.join(",")}`);
    expect((await ask([stays, vanishes, randomUUID()])).body).toEqual({ active: [stays] });
    // Running in one chat is no answer for another.
    expect((await ask([stays], "mina", chats.get("studio/design")!)).body).toEqual({ active: [] });
    expect((await ask([stays], "sana")).status).toBe(404);
    await control(service, "DELETE", `/chat/agent-reply?stream=${stays}`);
    expect((await ask([stays])).body).toEqual({ active: [] });
    expect((await ask(Array.from({ length: 101 }, () => randomUUID()))).status).toBe(400);
    expect(heard("victor", (f) => f.type === "message.stream_ended" && (f.stream_id === stays || f.stream_id === vanishes))).toBe(false);
  });
});

describe("membership changes", () => {
  it("tells the members, the leaver included, and then nothing more reaches the leaver", async () => {
    const cid = await newGroup(service, ["olivia", "mina", "adam"]);
    await control(service, "POST", "/chat/members/remove", { conversation: cid, person: "adam" });
    await reachesExactly((f) => f.type === "conversation.members" && f.conversation_id === cid, ["olivia", "mina", "adam"]);
    const m = (await post(service, tokens.get("olivia")!, cid, "without adam")).body.message;
    await reachesExactly(about("message.created", m.id), ["olivia", "mina"]);
  });
});
