import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import * as Y from "yjs";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, waitFor, type SeedIndex } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";
import { BoardClient } from "./boardClient.js";
import { BOARD_CLOSE } from "../src/boards/sockets.js";

// Studio: mina member, victor viewer, sana only on Launch; "plan" is the workspace's board, "launch-board" Launch's.
let service: DevService;
let ids: SeedIndex & { boards: { key: string; id: string }[] };
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = (await seedIndex(service)) as typeof ids;
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string, path: string, method = "GET", body?: unknown) => api(service, path, { token: tokens.get(who)!, method, body });
const board = (key: string) => ids.boards.find((b) => b.key === `studio/${key}`)!.id;
const boardDoc = async (key: string) => (await control(service, "GET", `/boards/document?board=${board(key)}`)).body.objects as Record<string, any>;

async function uploadOnto(who: string, boardKey: string, name: string, content: Buffer, mime: string) {
  const ticket = await as(who, `/boards/${board(boardKey)}/uploads`, "POST", { name, mime, bytes: content.length, width: null, height: null, duration_ms: null, thumb_bytes: null });
  expect(ticket.status).toBe(201);
  const put = await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": `bytes 0-${content.length - 1}/${content.length}` }, body: content });
  expect(put.status).toBe(200);
  return ticket.body.attachment_id as string;
}

async function chatMessages(who: string) {
  const list = (await as(who, "/projects/5eed0a01/conversations")).body.conversations as { id: string; kind: string }[];
  const byKind = async (kind: string) => {
    const c = list.find((x) => x.kind === kind)!;
    return ((await as(who, `/conversations/${c.id}/messages?limit=60`)).body.messages as { id: string; body: string }[]);
  };
  return { team: await byKind("project"), direct: await byKind("direct") };
}

describe("live cards resolved for one reader", () => {
  it("a board upload is finished by its last byte and resolves with a link; the board's readers see it, others not", async () => {
    const id = await uploadOnto("mina", "plan", "sketch.txt", Buffer.from("lines"), "text/plain");
    const resolved = await as("mina", `/boards/${board("plan")}/resolve`, "POST", { attachments: [id], messages: [] });
    expect(resolved.status).toBe(200);
    expect(resolved.body.attachments).toEqual([expect.objectContaining({ id, name: "sketch.txt", kind: "document", url: expect.stringContaining("http") })]);
    expect(await (await fetch(resolved.body.attachments[0].url)).text()).toBe("lines");
    // A viewer of the board reads it too; someone outside the Main area does not even find the board.
    expect((await as("victor", `/boards/${board("plan")}/resolve`, "POST", { attachments: [id] })).body.attachments).toHaveLength(1);
    expect((await as("sana", `/boards/${board("plan")}/resolve`, "POST", { attachments: [id] })).status).toBe(404);
    // Files lists it as a board's file, not one of its own.
    const files = (await as("mina", "/projects/5eed0a01/files")).body.files as { file: { id: string }; where: string; library: boolean }[];
    expect(files.find((f) => f.file.id === id)).toMatchObject({ where: "board", library: false });
  });

  it("an unfinished upload and an attachment the reader may not see are left out", async () => {
    const ticket = await as("mina", `/boards/${board("plan")}/uploads`, "POST", { name: "half.bin", mime: "application/octet-stream", bytes: 10 });
    const payrollFile = await uploadOnto("mina", "payroll-board", "bands.txt", Buffer.from("kit"), "text/plain");
    const answer = await as("mina", `/boards/${board("plan")}/resolve`, "POST", { attachments: [ticket.body.attachment_id, crypto.randomUUID()] });
    expect(answer.body.attachments).toEqual([]);
    // Adam may open the workspace's board but not the restricted Payroll Space's file, whatever board asks for it.
    expect((await as("adam", `/boards/${board("plan")}/resolve`, "POST", { attachments: [payrollFile] })).body.attachments).toEqual([]);
    expect((await as("mina", `/boards/${board("plan")}/resolve`, "POST", { attachments: [payrollFile] })).body.attachments).toHaveLength(1);
  });

  it("team chat messages resolve; private chats never do, even for their members", async () => {
    const { team, direct } = await chatMessages("olivia");
    const answer = await as("olivia", `/boards/${board("plan")}/resolve`, "POST", { messages: [team[0]!.id, direct[0]!.id] });
    expect(answer.body.messages).toEqual([
      expect.objectContaining({ id: team[0]!.id, body: team[0]!.body, author_name: expect.any(String), deleted_at: null, attachments: [] }),
    ]);
  });

  it.each([
    ["ids that are not ids", { attachments: ["../../etc"] }, 400],
    ["too many ids", { messages: Array.from({ length: 201 }, () => crypto.randomUUID()) }, 400],
    ["no JSON object", [], 400],
  ])("refuses %s", async (_, body, status) => {
    expect((await as("mina", `/boards/${board("plan")}/resolve`, "POST", body)).status).toBe(status);
  });

  it("a reader of the board may not upload onto it", async () => {
    const answer = await as("victor", `/boards/${board("plan")}/uploads`, "POST", { name: "x.txt", mime: "text/plain", bytes: 1 });
    expect(answer.status).toBe(403);
  });
});

describe("agents on a board", () => {
  it("reports its progress to the board's readers, adds a note as itself, and can be stopped", async () => {
    const agents = (await as("olivia", "/projects/5eed0a01/agents")).body.agents as { agent: { id: string; name: string } }[];
    const scout = agents.find((a) => a.agent.name === "Scout")!.agent;
    const mina = await SocketClient.ready(service, tokens.get("mina")!);
    const sana = await SocketClient.ready(service, tokens.get("sana")!);
    try {
      const asked = await as("mina", `/boards/${board("plan")}/ask`, "POST", { agent_id: scout.id, selection: [], instruction: "Sum up this board", thread: [] });
      expect(asked.status).toBe(204);
      const events = () => mina.frames.filter((f) => f.type === "board.agent");
      await waitFor(() => (events().some((e) => e.status === "done") ? true : undefined), "the agent done");
      expect(events().map((e) => e.status)).toEqual(["working", "working", "done"]);
      expect(events().at(-1)).toMatchObject({ board_id: board("plan"), agent_id: scout.id, name: "Scout", title: "Sum up this board", rows: [{ text: "Read the board" }, { text: "Added a note next to it" }] });
      const notes = Object.values(await boardDoc("plan")).filter((o) => o.by === scout.id);
      expect(notes).toEqual([expect.objectContaining({ t: "sticky", text: "Scout: Sum up this board" })]);
      // Sana may not see this board, so she hears nothing of it.
      expect(sana.frames.filter((f) => f.type === "board.agent")).toEqual([]);

      await as("mina", `/boards/${board("plan")}/ask`, "POST", { agent_id: scout.id, selection: [], instruction: "Another", thread: [] });
      expect((await as("mina", `/boards/${board("plan")}/ask/stop`, "POST", { agent_id: scout.id })).status).toBe(204);
      await waitFor(() => (events().at(-1)?.status === "stopped" ? true : undefined), "the agent stopped");
      // Stopped: a step it went on with (a progress report, a second note) would come soon.
      await new Promise((r) => setTimeout(r, 1000));
      expect(events().at(-1)!.status).toBe("stopped");
      expect(Object.values(await boardDoc("plan")).filter((o) => o.by === scout.id)).toHaveLength(1);
    } finally {
      mina.close();
      sana.close();
    }
  });

  it.each([
    ["a reader", "victor", () => ({ instruction: "x" }), 403],
    ["an agent of no workspace", "mina", () => ({ agent_id: crypto.randomUUID(), instruction: "x" }), 404],
    ["an empty instruction", "mina", () => ({ instruction: "   " }), 400],
  ])("refuses %s", async (_, who, body, status) => {
    const agents = (await as("olivia", "/projects/5eed0a01/agents")).body.agents as { agent: { id: string } }[];
    const answer = await as(who, `/boards/${board("plan")}/ask`, "POST", { agent_id: agents[0]!.agent.id, selection: [], thread: [], ...body() });
    expect(answer.status).toBe(status);
  });
});

describe("a board moved to a Space", () => {
  it("takes its uploads along, so the Space's people read its pictures and files", async () => {
    const id = (await as("mina", "/projects/5eed0a01/boards", "POST", { name: "Moving", sub_project_id: null })).body.board.id as string;
    const content = Buffer.from("moving notes");
    const ticket = await as("mina", `/boards/${id}/uploads`, "POST", { name: "notes.txt", mime: "text/plain", bytes: content.length });
    await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": `bytes 0-${content.length - 1}/${content.length}` }, body: content });
    const file = ticket.body.attachment_id as string;
    const client = await BoardClient.ready(service, id, tokens.get("mina")!);
    try {
      client.doc.transact(() => {
        const entry = new Y.Map<unknown>();
        for (const [k, v] of Object.entries({ t: "file", ref: file, name: "notes.txt", x: 0, y: 0, w: 300, h: 72, z: 1 })) entry.set(k, v);
        client.doc.getMap("objects").set(crypto.randomUUID(), entry);
      });
      await waitFor(async () => Object.keys((await control(service, "GET", `/boards/document?board=${id}`)).body.objects ?? {}).length > 0 || undefined, "the card stored");
    } finally {
      client.close();
    }
    expect((await as("mina", `/boards/${id}/scope`, "POST", { sub_project_id: studioSpace(ids, "launch") })).status).toBe(204);
    // Sana is only on Launch: she sees the board now, and the file on it.
    expect((await as("sana", `/boards/${id}/resolve`, "POST", { attachments: [file] })).body.attachments).toEqual([expect.objectContaining({ id: file, name: "notes.txt" })]);
  });
});

describe("a deleted workspace's boards", () => {
  it("are found by nobody, on the socket, for cards, uploads or agents, until the workspace is restored", async () => {
    const agents = (await as("olivia", "/projects/5eed0a01/agents")).body.agents as { agent: { id: string } }[];
    expect((await as("olivia", "/projects/5eed0a01", "DELETE")).status).toBe(204);
    try {
      const calls: [string, unknown][] = [
        ["resolve", { attachments: [], messages: [] }],
        ["uploads", { name: "a.txt", mime: "text/plain", bytes: 1 }],
        ["ask", { agent_id: agents[0]!.agent.id, selection: [], thread: [], instruction: "Sum up" }],
      ];
      for (const [path, body] of calls) expect([path, (await as("mina", `/boards/${board("plan")}/${path}`, "POST", body)).status]).toEqual([path, 404]);
      const client = BoardClient.connect(service, board("plan"));
      try {
        await client.open();
        client.start(tokens.get("mina")!);
        await waitFor(() => (client.closed !== null ? true : undefined), "the close");
        expect(client.closed?.code).toBe(BOARD_CLOSE.noBoard);
      } finally {
        client.close();
      }
    } finally {
      expect((await as("olivia", "/projects/5eed0a01/restore", "POST")).status).toBe(200);
    }
    expect((await as("mina", `/boards/${board("plan")}/resolve`, "POST", { attachments: [], messages: [] })).status).toBe(200);
  });
});
