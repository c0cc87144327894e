// Files with signed links, polls, pins, forwards, message info, undo and previews, against the real emulator.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, newGroup, post, seededChats, signInAll, type Listener } from "./chatHelpers.js";
import { api, control, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;
let chats: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  chats = await seededChats(service);
});
afterAll(async () => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });

async function file(cid: string, author: string, content: string, extra: object = {}): Promise<string> {
  const answer = await control(service, "POST", "/chat/files", {
    conversation: cid, author, name: "notes.txt", mime: "text/plain", content_base64: Buffer.from(content).toString("base64"), ...extra,
  });
  expect(answer.status).toBe(201);
  return answer.body.id as string;
}

describe("chat files", () => {
  it("sends a message with the sender's files, each with a signed link that expires and is renewed on the next read", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const content = "0123456789".repeat(100);
    const id = await file(cid, "mina", content, { thumb_base64: Buffer.from("thumb").toString("base64"), kind: "photo", width: 4, height: 3 });
    const sent = await post(service, tokens.get("mina")!, cid, "", randomUUID(), { attachments: [id] });
    expect(sent.status).toBe(201);
    const [attachment] = sent.body.message.attachments;
    expect(attachment).toMatchObject({ id, kind: "photo", name: "notes.txt", bytes: 1000, width: 4, height: 3, restricted: false });
    const link = new URL(attachment.url);
    expect(link.searchParams.get("X-Goog-Expires")).toBe("900");

    const whole = await fetch(attachment.url);
    expect([whole.status, await whole.text()]).toEqual([200, content]);
    const part = await fetch(attachment.url, { headers: { Range: "bytes=10-19" } });
    expect([part.status, part.headers.get("content-range"), await part.text()]).toEqual([206, "bytes 10-19/1000", "0123456789"]);
    expect(await (await fetch(attachment.thumb_url)).text()).toBe("thumb");

    const forged = new URL(attachment.url);
    forged.pathname = forged.pathname.replace(id, randomUUID());
    expect((await fetch(forged)).status).toBe(403);

    await control(service, "POST", "/clock", { advance_ms: 901_000 });
    try {
      const expired = await fetch(attachment.url);
      expect([expired.status, await expired.text()]).toEqual([400, expect.stringContaining("ExpiredToken")]);
      const again = await as("olivia", `/conversations/${cid}/messages?limit=50`);
      const fresh = again.body.messages[0].attachments[0].url as string;
      expect(fresh).not.toBe(attachment.url);
      expect((await fetch(fresh)).status).toBe(200);
    } finally {
      await control(service, "DELETE", "/clock");
    }
  });

  it("refuses files of someone else or of another chat", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const other = await newGroup(service, ["mina"]);
    const olivias = await file(cid, "olivia", "x");
    const elsewhere = await file(other, "mina", "x");
    for (const id of [olivias, elsewhere, randomUUID()]) {
      const sent = await post(service, tokens.get("mina")!, cid, "with a file", randomUUID(), { attachments: [id] });
      expect([sent.status, sent.body.message]).toEqual([400, "We couldn't find that file."]);
    }
  });
});

describe("polls", () => {
  const body = (id: string, extra: object = {}) => ({
    id, question: "  Lunch? ", options: ["Pizza", " ", "Soup ", "Salad"], multiple: false, anonymous: false,
    show_results_before_vote: true, results_visibility: "always", max_choices: null, allow_change: true, allow_add_options: false,
    expires_at: null, ...extra,
  });

  it("makes a poll once per client id; a changed body under the same id is refused", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const id = randomUUID();
    const first = await as("mina", `/conversations/${cid}/polls`, { method: "POST", body: body(id) });
    const again = await as("mina", `/conversations/${cid}/polls`, { method: "POST", body: body(id) });
    expect([first.status, again.status]).toEqual([201, 200]);
    expect(again.body.message.id).toBe(first.body.message.id);
    expect(first.body.message.poll_id).toBe(id);
    const changed = await as("mina", `/conversations/${cid}/polls`, { method: "POST", body: body(id, { question: "Dinner?" }) });
    expect(changed.status).toBe(409);
    const page = await as("mina", `/conversations/${cid}/messages?limit=50`);
    expect(page.body.messages.filter((m: { poll_id?: string }) => m.poll_id === id)).toHaveLength(1);
    const { poll } = (await as("olivia", `/messages/${first.body.message.id}/poll`)).body;
    expect(poll).toMatchObject({ question: "Lunch?", multiple: false, results_visible: true, total_voters: 0, mine: [], closed: false });
    expect(poll.options.map((o: { text: string }) => o.text)).toEqual(["Pizza", "Soup", "Salad"]);
  });

  it.each([
    [{ question: " " }, "The question is 1 to 300 characters."],
    [{ options: ["One"] }, "A poll has 2 to 20 options."],
    [{ options: ["a", "x".repeat(121)] }, "Each option is at most 120 characters."],
    [{ max_choices: 2 }, "max_choices is only for polls with multiple choices."],
    [{ multiple: true, max_choices: 51 }, "max_choices is a whole number from 1 to 50, or null."],
    [{ expires_at: "soon" }, "Choose a valid expiry."],
  ])("refuses %o", async (extra, message) => {
    const cid = chats.get("studio/design")!;
    const answer = await as("mina", `/conversations/${cid}/polls`, { method: "POST", body: body(randomUUID(), extra) });
    expect([answer.status, answer.body.message]).toEqual([400, message]);
  });

  it("hides results until the poll closes, keeps to the choice limit, closes for its creator and resolves a tie", async () => {
    const cid = await newGroup(service, ["mina", "olivia", "adam"]);
    const created = await as("olivia", `/conversations/${cid}/polls`, {
      method: "POST", body: body(randomUUID(), { multiple: true, max_choices: 2, results_visibility: "after_close", options: ["A", "B", "C"] }),
    });
    const mid = created.body.message.id as string;
    const watcher: Listener = await listen(service, tokens.get("adam")!);
    try {
      const read = async (who: string) => (await as(who, `/messages/${mid}/poll`)).body.poll;
      const [a, b, c] = (await read("mina")).options.map((o: { id: string }) => o.id);
      expect((await as("mina", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [a, b, c] } })).status).toBe(400);
      expect((await as("mina", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [a] } })).status).toBe(204);
      await watcher.next((f) => f.type === "poll.changed" && f.message_id === mid, "poll.changed after the vote");
      expect((await as("adam", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [b] } })).status).toBe(204);
      const hidden = await read("mina");
      expect(hidden).toMatchObject({ results_visible: false, total_voters: null, mine: [a] });
      expect(hidden.options.every((o: { votes: unknown; voters: unknown }) => o.votes === null && o.voters === null)).toBe(true);

      // Mina is a plain member and did not make the poll.
      expect((await as("mina", `/messages/${mid}/poll/close`, { method: "POST" })).status).toBe(403);
      expect((await as("olivia", `/messages/${mid}/poll/close`, { method: "POST" })).status).toBe(204);
      const closed = await read("mina");
      expect(closed).toMatchObject({ closed: true, results_visible: true, total_voters: 2, can_manage: false });
      expect(closed.options.map((o: { votes: number }) => o.votes)).toEqual([1, 1, 0]);
      expect((await as("mina", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [c] } })).status).toBe(409);
      // A workspace admin manages too.
      expect((await read("adam")).can_manage).toBe(true);
      expect((await as("adam", `/messages/${mid}/poll/tie-break`, { method: "POST", body: { option: c } })).status).toBe(400);
      expect((await as("adam", `/messages/${mid}/poll/tie-break`, { method: "POST", body: { option: b } })).status).toBe(204);
      expect((await read("mina")).winner).toBe(b);
    } finally {
      watcher.close();
    }
  });

  it("closes by itself at its expiry on the stand-in's clock and refuses changed votes when changes are off", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const expires = new Date(Date.now() + 60_000).toISOString();
    const created = await as("mina", `/conversations/${cid}/polls`, {
      method: "POST", body: body(randomUUID(), { allow_change: false, results_visibility: "after_vote", expires_at: expires }),
    });
    const mid = created.body.message.id as string;
    const poll = (await as("olivia", `/messages/${mid}/poll`)).body.poll;
    expect(poll.results_visible).toBe(false);
    const [a, b] = poll.options.map((o: { id: string }) => o.id);
    await as("olivia", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [a] } });
    expect((await as("olivia", `/messages/${mid}/poll`)).body.poll).toMatchObject({ results_visible: true, total_voters: 1 });
    expect((await as("olivia", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [b] } })).status).toBe(409);
    await control(service, "POST", "/clock", { advance_ms: 61_000 });
    try {
      expect((await as("mina", `/messages/${mid}/poll`)).body.poll.closed).toBe(true);
      expect((await as("mina", `/messages/${mid}/poll/vote`, { method: "PUT", body: { choices: [b] } })).status).toBe(409);
    } finally {
      await control(service, "DELETE", "/clock");
    }
  });
});

describe("pins, forwards, info, undo and previews", () => {
  it("pins for everyone and lists the workspace's pins by scope", async () => {
    const cid = chats.get("studio/team")!;
    const sent = await post(service, tokens.get("mina")!, cid, "Pin me");
    const mid = sent.body.message.id as string;
    expect((await as("victor", `/messages/${mid}/pin`, { method: "PUT" })).status).toBe(403);
    expect((await as("adam", `/messages/${mid}/pin`, { method: "PUT" })).status).toBe(204);
    const pins = async (scope: string) => ((await as("mina", `/projects/5eed0a01/pinned-messages?scope=${scope}`)).body.pins as { id: string }[]).map((p) => p.id);
    expect(await pins("main")).toContain(mid);
    expect(await pins(randomUUID())).not.toContain(mid);
    expect((await as("adam", `/messages/${mid}/pin`, { method: "DELETE" })).status).toBe(204);
    expect(await pins("main")).not.toContain(mid);
  });

  it("forwards once per request id, and refuses the same id for another destination", async () => {
    const from = await newGroup(service, ["mina", "olivia"]);
    const to = await newGroup(service, ["mina", "adam"]);
    const other = await newGroup(service, ["mina"]);
    const one = await post(service, tokens.get("mina")!, from, "first");
    const two = await post(service, tokens.get("olivia")!, from, "second");
    const destinations = (await as("mina", `/conversations/${from}/forward-destinations`)).body.conversations as { id: string; scope_name: string }[];
    expect(destinations.map((d) => d.id)).toContain(to);
    expect(destinations.map((d) => d.id)).not.toContain(from);
    const request = { destination_id: to, message_ids: [two.body.message.id, one.body.message.id], request_id: randomUUID() };
    for (let i = 0; i < 2; i++) expect((await as("mina", `/conversations/${from}/forward`, { method: "POST", body: request })).status).toBe(200);
    const arrived = (await as("adam", `/conversations/${to}/messages?limit=50`)).body.messages as { body: string; forwarded: boolean; author_id: string }[];
    expect(arrived.map((m) => [m.body, m.forwarded])).toEqual([["first", true], ["second", true]]);
    const elsewhere = await as("mina", `/conversations/${from}/forward`, { method: "POST", body: { ...request, destination_id: other } });
    expect(elsewhere.status).toBe(409);
  });

  it("tells the author who read and who got the message, with times", async () => {
    const cid = await newGroup(service, ["mina", "olivia", "adam"]);
    const sent = await post(service, tokens.get("mina")!, cid, "Did you see this?");
    const mid = sent.body.message.id as string;
    await as("olivia", `/conversations/${cid}/read`, { method: "POST", body: { seq: sent.body.message.seq } });
    await as("adam", `/conversations/${cid}/delivered`, { method: "POST", body: { seq: sent.body.message.seq } });
    expect((await as("olivia", `/messages/${mid}/info`)).status).toBe(403);
    const info = (await as("mina", `/messages/${mid}/info`)).body;
    expect(info.sent_at).toBe(sent.body.message.created_at);
    expect(info.people.map((p: { name: string; read: boolean; delivered: boolean }) => [p.name, p.read, p.delivered])).toEqual([
      ["Adam Reyes", false, true],
      ["Olivia Hart", true, true],
    ]);
    expect(info.people.every((p: { delivered_at: string | null }) => Number.isFinite(Date.parse(p.delivered_at!)))).toBe(true);
  });

  it("undoes an agent action once and answers previews for a web address", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const actionId = randomUUID();
    const made = await control(service, "POST", "/chat/message", {
      conversation: cid, author: "olivia", body: "Done.", actions: [{ id: actionId, verb: "moved", summary: "Moved a task", skipped: ["#3 was already done"] }],
    });
    expect((await as("mina", `/activity/${actionId}/undo`, { method: "POST" })).body.result).toEqual({ done: true, skipped: ["#3 was already done"] });
    expect((await as("mina", `/activity/${actionId}/undo`, { method: "POST" })).body.result.done).toBe(false);
    const page = await as("mina", `/conversations/${cid}/messages?limit=50`);
    expect(page.body.messages.find((m: { id: string }) => m.id === made.body.id).actions[0].undone_at).toBeTruthy();

    const url = "https://www.youtube.com/watch?v=abcdefghijk";
    await control(service, "PUT", "/embeds/preview", { url, title: "Launch film", author: "Studio" });
    expect((await as("mina", `/embeds/preview?url=${encodeURIComponent(url)}`)).body).toEqual({ title: "Launch film", author: "Studio", thumb: null });
    expect((await as("mina", `/embeds/preview?url=${encodeURIComponent("javascript:alert(1)")}`)).status).toBe(400);
  });
});
