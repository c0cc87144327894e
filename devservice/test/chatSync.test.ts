import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { newGroup, post, seqs, signInAll } from "./chatHelpers.js";
import { api, control, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });
const sync = (who: string, cid: string, cursor?: string) =>
  as(who, `/conversations/${cid}/sync${cursor === undefined ? "" : `?cursor=${encodeURIComponent(cursor)}`}`);

/** What the device's sync does: a baseline, the history by seq in pages of 100, then the change cursor. */
async function bootstrap(who: string, cid: string) {
  const base = await sync(who, cid);
  expect(base.status).toBe(200);
  expect(base.body).toMatchObject({ bootstrap: true, cursor: expect.any(String) });
  const pages: number[][] = [];
  let after = 0;
  for (;;) {
    const page = await as(who, `/conversations/${cid}/messages?after_seq=${after}&limit=100`);
    pages.push(seqs(page));
    const top = Math.max(after, ...seqs(page));
    if (!page.body.has_more || top === after) break;
    after = top;
  }
  return { cursor: base.body.cursor as string, pages };
}

describe("sync", () => {
  it("bootstraps 250 messages in three pages and then follows changes by cursor", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    await control(service, "POST", "/chat/messages", { conversation: cid, author: "olivia", count: 250 });
    const { cursor, pages } = await bootstrap("mina", cid);
    expect(pages.map((p) => [p[0], p.at(-1), p.length])).toEqual([[1, 100, 100], [101, 200, 100], [201, 250, 50]]);

    const quiet = await sync("mina", cid, cursor);
    expect(quiet.body).toMatchObject({ bootstrap: false, messages: [], has_more: false, cursor: expect.any(String) });

    // Changes after the baseline reach the delta: new messages, edits and deletions of old ones.
    const fresh = (await post(service, tokens.get("olivia")!, cid, "after the baseline")).body.message;
    const old = (await as("olivia", `/conversations/${cid}/messages?after_seq=0&limit=1`)).body.messages[0];
    await as("olivia", `/messages/${old.id}`, { method: "PATCH", body: { body: "edited later" } });
    const second = (await as("olivia", `/conversations/${cid}/messages?after_seq=1&limit=1`)).body.messages[0];
    await as("olivia", `/messages/${second.id}`, { method: "DELETE" });
    const changes = await sync("mina", cid, quiet.body.cursor);
    expect(changes.body.messages.map((m: { id: string; body: string; deleted_at: string | null }) =>
      [m.id, m.body, m.deleted_at !== null])).toEqual([
      [fresh.id, "after the baseline", false],
      [old.id, "edited later", false],
      [second.id, "", true],
    ]);
    expect(changes.body.has_more).toBe(false);
    expect((await sync("mina", cid, changes.body.cursor)).body.messages).toEqual([]);
  });

  it("hands out changes in pages of 100 with has_more", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const base = await sync("mina", cid);
    await control(service, "POST", "/chat/messages", { conversation: cid, author: "olivia", count: 130 });
    const first = await sync("mina", cid, base.body.cursor);
    expect([first.body.messages.length, first.body.has_more]).toEqual([100, true]);
    const rest = await sync("mina", cid, first.body.cursor);
    expect([seqs(rest)[0], seqs(rest).at(-1), rest.body.has_more]).toEqual([101, 130, false]);
  });

  it("answers 400 to a cursor it does not know, gave someone else, or forgot", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const other = await newGroup(service, ["mina"]);
    const cursor = (await sync("mina", cid)).body.cursor as string;
    const refused = [
      await sync("mina", cid, randomUUID()),
      await sync("olivia", cid, cursor),
      await sync("mina", other, cursor),
    ];
    for (const r of refused) expect([r.status, r.body.code]).toEqual([400, "invalid_cursor"]);
    expect((await sync("mina", cid, cursor)).status).toBe(200);
    await control(service, "DELETE", `/chat/cursors?conversation=${cid}`);
    expect((await sync("mina", cid, cursor)).status).toBe(400);
    // A new baseline works again.
    const again = await sync("mina", cid);
    expect((await sync("mina", cid, again.body.cursor)).status).toBe(200);
  });

  it("keeps a cursor usable after its answer was lost", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const base = (await sync("mina", cid)).body.cursor as string;
    await post(service, tokens.get("olivia")!, cid, "one");
    const lost = await sync("mina", cid, base);
    const retried = await sync("mina", cid, base);
    expect(retried.body.messages).toEqual(lost.body.messages);
  });

  it("stops syncing someone who left the chat", async () => {
    const cid = await newGroup(service, ["olivia", "mina"]);
    const cursor = (await sync("mina", cid)).body.cursor as string;
    await control(service, "POST", "/chat/members/remove", { conversation: cid, person: "mina" });
    expect((await sync("mina", cid, cursor)).status).toBe(404);
    expect((await sync("mina", cid)).status).toBe(404);
  });
});
