// Writing in a chat: files prepared for a message and stored through the storage
// host, unseen mentions, blocking a message's author and opening a direct chat.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { listen, newGroup, post, seededChats, signInAll } from "./chatHelpers.js";
import { api, control, startTestService, type Reply } from "./helpers.js";

let service: DevService;
let tokens: Map<string, string>;
let people: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  tokens = await signInAll(service);
  people = new Map();
  for (const [who, token] of tokens) people.set(who, (await api(service, "/me", { token })).body.id as string);
});
afterAll(async () => service?.stop());

const as = (who: string, path: string, init: { method?: string; body?: unknown } = {}): Promise<Reply> =>
  api(service, path, { token: tokens.get(who)!, ...init });

const put = (url: string, range: string, body: Buffer) => fetch(url, { method: "PUT", headers: { "Content-Range": range }, body });

describe("chat uploads", () => {
  it("hands out upload addresses, stores the file and its thumbnail, and lets the message carry it only when whole", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const bytes = Buffer.from("a picture of twelve");
    const ticket = await as("mina", `/conversations/${cid}/uploads`, {
      method: "POST", body: { name: "cat.png", mime: "image/png", bytes: bytes.length, width: 4, height: 3, duration_ms: null, thumb_bytes: 5 },
    });
    expect(ticket.status).toBe(201);
    const { attachment_id: id, upload_url, thumb_upload_url } = ticket.body;
    expect(upload_url).toMatch(new RegExp(`^${service.storageOrigin}/upload/storage/v1/b/`));
    // Not whole yet: no message may carry it.
    const early = await post(service, tokens.get("mina")!, cid, "", randomUUID(), { attachments: [id] });
    expect([early.status, early.body.message]).toEqual([400, "That file has not finished uploading."]);
    expect((await put(thumb_upload_url, "bytes 0-4/5", Buffer.from("thumb"))).status).toBe(200);
    expect((await put(upload_url, `bytes 0-${bytes.length - 1}/${bytes.length}`, bytes)).status).toBe(200);
    const sent = await post(service, tokens.get("mina")!, cid, "", randomUUID(), { attachments: [id] });
    expect(sent.status).toBe(201);
    const [attachment] = sent.body.message.attachments;
    expect(attachment).toMatchObject({ id, kind: "photo", name: "cat.png", mime: "image/png", bytes: bytes.length, width: 4, height: 3 });
    expect(await (await fetch(attachment.url)).text()).toBe("a picture of twelve");
    expect(await (await fetch(attachment.thumb_url)).text()).toBe("thumb");
  });

  it("takes voice notes with their 48 peaks and refuses empty files, readers' uploads and other people's files", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const voice = await as("mina", `/conversations/${cid}/uploads`, {
      method: "POST", body: { name: "Voice note.webm", mime: "audio/webm", bytes: 3, duration_ms: 2000, thumb_bytes: null, voice: true, peaks: Array(48).fill(50) },
    });
    expect(voice.status).toBe(201);
    const cases: [string, string, unknown, number][] = [
      ["empty", "mina", { name: "a.txt", mime: "text/plain", bytes: 0 }, 400],
      ["too large", "mina", { name: "a.bin", mime: "application/octet-stream", bytes: 524_288_001 }, 400],
      ["47 peaks", "mina", { name: "v.webm", mime: "audio/webm", bytes: 3, voice: true, peaks: Array(47).fill(1) }, 400],
      ["not a member", "adam", { name: "a.txt", mime: "text/plain", bytes: 3 }, 404],
    ];
    for (const [name, who, body, status] of cases) {
      expect((await as(who, `/conversations/${cid}/uploads`, { method: "POST", body })).status, name).toBe(status);
    }
    await put(voice.body.upload_url, "bytes 0-2/3", Buffer.from("ogg"));
    const theirs = await post(service, tokens.get("olivia")!, cid, "", randomUUID(), { attachments: [voice.body.attachment_id] });
    expect(theirs.status).toBe(400);
    const mine = await post(service, tokens.get("mina")!, cid, "", randomUUID(), { attachments: [voice.body.attachment_id] });
    expect(mine.body.message.attachments[0]).toMatchObject({ kind: "voice", duration_ms: 2000, peaks: Array(48).fill(50) });
  });
});

describe("chat files in Files", () => {
  interface Listed { file: { id: string; url: string | null }; folder_id: string | null }
  const listed = async (query = "") => ((await as("olivia", `/projects/5eed0a01/files${query}`)).body.files as Listed[]).map((e) => e.file.id);
  const folders = async () => (await as("olivia", "/projects/5eed0a01/folders")).body.folders as { id: string; items: number }[];

  it("lists a team chat's file only once its upload is whole and a standing message carries it", async () => {
    const team = (await seededChats(service)).get("studio/team")!;
    const bytes = Buffer.from("a plan in twenty-six bytes");
    const prepare = async (name: string) => {
      const ticket = await as("mina", `/conversations/${team}/uploads`, { method: "POST", body: { name, mime: "text/plain", bytes: bytes.length } });
      expect(ticket.status).toBe(201);
      return ticket.body as { attachment_id: string; upload_url: string };
    };
    const stuck = await prepare("never uploaded.txt");
    const halfway = await prepare("halfway.txt");
    expect((await put(halfway.upload_url, `bytes 0-9/${bytes.length}`, bytes.subarray(0, 10))).status).toBe(308);
    const kept = await prepare("kept back.txt");
    const sent = await prepare("sent.txt");
    for (const t of [kept, sent]) expect((await put(t.upload_url, `bytes 0-${bytes.length - 1}/${bytes.length}`, bytes)).status).toBe(200);
    const folder = (await as("mina", "/projects/5eed0a01/folders", { method: "POST", body: { name: "Chat things", parent_id: null, sub_project_id: null } })).body.folder.id as string;
    // Nothing unfinished or unsent can be put in a folder either.
    for (const t of [stuck, halfway, kept]) {
      expect((await as("mina", `/projects/5eed0a01/files/${t.attachment_id}/folder`, { method: "POST", body: { folder_id: folder } })).status).toBe(404);
    }
    const message = randomUUID();
    expect((await post(service, tokens.get("mina")!, team, "the plan", message, { attachments: [sent.attachment_id] })).status).toBe(201);
    expect((await as("mina", `/projects/5eed0a01/files/${sent.attachment_id}/folder`, { method: "POST", body: { folder_id: folder } })).status).toBe(204);

    const unfinished = [stuck.attachment_id, halfway.attachment_id, kept.attachment_id];
    // The whole list, a search, a kind filter and the folder each show the sent file and nothing unfinished.
    for (const query of ["", "?q=.txt", "?kind=file,document", `?folder=${folder}`]) {
      const ids = await listed(query);
      expect(ids, query).toContain(sent.attachment_id);
      expect(ids.filter((id) => unfinished.includes(id)), query).toEqual([]);
    }
    expect((await folders()).find((f) => f.id === folder)?.items).toBe(1);

    // A deleted message takes its file out of Files.
    expect((await as("mina", `/messages/${message}`, { method: "DELETE" })).status).toBe(204);
    expect(await listed("?q=sent.txt")).toEqual([]);
    expect((await folders()).find((f) => f.id === folder)?.items).toBe(0);
  });
});

describe("mentions, blocks and direct chats", () => {
  it("lists the messages that name me until I have seen them, and tells my other windows", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const mina = (await as("mina", "/me")).body.name as string;
    const named = (await post(service, tokens.get("olivia")!, cid, `Hi @${mina.toLowerCase()} look`)).body.message;
    await post(service, tokens.get("olivia")!, cid, "nobody named");
    await post(service, tokens.get("mina")!, cid, `@${mina} my own`);
    expect((await as("mina", `/conversations/${cid}/mentions`)).body.mentions).toEqual([{ id: named.id, seq: named.seq }]);
    const socket = await listen(service, tokens.get("mina")!);
    try {
      expect((await as("mina", `/conversations/${cid}/mentions/${named.id}/seen`, { method: "PUT" })).status).toBe(204);
      await socket.next((f) => f.type === "chat.mention_seen" && f.message_id === named.id, "the seen frame");
    } finally {
      socket.close();
    }
    expect((await as("mina", `/conversations/${cid}/mentions`)).body.mentions).toEqual([]);
  });

  it("blocks the author of another's message, not of my own, and opens one direct chat per pair", async () => {
    const cid = await newGroup(service, ["mina", "olivia"]);
    const theirs = (await post(service, tokens.get("olivia")!, cid, "hello")).body.message;
    const mine = (await post(service, tokens.get("mina")!, cid, "hi")).body.message;
    expect((await as("mina", `/messages/${theirs.id}/block-author`, { method: "POST" })).status).toBe(204);
    expect((await as("mina", `/messages/${mine.id}/block-author`, { method: "POST" })).status).toBe(400);
    expect((await as("adam", `/messages/${theirs.id}/block-author`, { method: "POST" })).status).toBe(404);

    const olivia = people.get("olivia")!;
    const first = await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "direct", user_id: olivia } });
    const again = await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "direct", user_id: olivia } });
    expect([[200, 201].includes(first.status), again.status]).toEqual([true, 200]);
    expect(again.body.conversation).toMatchObject({ id: first.body.conversation.id, kind: "direct", other_id: olivia });
    expect((await as("mina", "/projects/5eed0a01/conversations", { method: "POST", body: { kind: "direct", user_id: randomUUID() } })).status).toBe(404);
  });

  it("lists the skills a test set for the workspace", async () => {
    await control(service, "PUT", "/chat/skills", { workspace: "studio", skills: [{ name: "summarise", description: "Sums up", enabled: true }] });
    expect((await as("mina", "/projects/5eed0a01/skills")).body.skills).toMatchObject([{ name: "summarise", description: "Sums up", enabled: true }]);
  });
});
