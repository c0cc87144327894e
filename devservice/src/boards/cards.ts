// What ties a board to the rest of its workspace: live cards resolved for one
// reader, uploads straight onto the board, and agents asked to work on it.
import { randomUUID } from "node:crypto";
import * as Y from "yjs";
import type { Db } from "../db.js";
import { chatFor } from "../chat/access.js";
import { messageById } from "../chat/messages.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { AccessIndex } from "../files/access.js";
import { fileItem, libraryEntry, SHARED_CHAT_FILE, type AttachmentRow } from "../files/library.js";
import { UUID, iso, type FilesRuntime } from "../files/runtime.js";
import { standing } from "../access.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { workspacePeople } from "../realtime/audience.js";
import type { Context, Route } from "../router.js";
import { startAttachmentUpload } from "../routes/files.js";
import { object, text } from "../routes/input.js";
import { boardRights, type BoardRights } from "./access.js";
import type { BoardSockets } from "./sockets.js";

const MAX_REFS = 200;
const BOARD_GONE = "We couldn't find that board.";

function rightsFor(db: Db, personId: string, boardId: string): BoardRights {
  const rights = boardRights(db, personId, boardId.toLowerCase());
  if (!rights) throw notFound(BOARD_GONE);
  return rights;
}

function writable(db: Db, personId: string, boardId: string): BoardRights {
  const rights = rightsFor(db, personId, boardId);
  if (!rights.canWrite) throw forbidden("You can look at this board but not change it.");
  return rights;
}

function ids(input: Record<string, unknown>, name: string): string[] {
  const value = input[name] ?? [];
  if (!Array.isArray(value) || value.length > MAX_REFS || !value.every((v) => typeof v === "string" && UUID.test(v))) {
    throw badRequest(`${name} is a list of at most ${MAX_REFS} ids.`);
  }
  return [...new Set(value.map((v: string) => v.toLowerCase()))];
}

export interface AgentWork {
  board_id: string;
  agent_id: string;
  name: string;
  face: number;
  status: "working" | "done" | "error" | "stopped";
  title: string;
  rows: { id: string; text: string }[];
  message: string;
}

/** The stand-in's agents at work on boards: a short scripted run that reports its steps and adds a note as the agent. */
export class BoardAgents {
  private readonly runs = new Map<string, { work: AgentWork; timers: NodeJS.Timeout[] }>();
  /** Pause between an agent's steps. */
  stepMs = 400;

  constructor(
    private readonly hub: RealtimeHub,
    private readonly sockets: BoardSockets,
  ) {}

  private tell(db: Db, work: AgentWork): void {
    const board = db.prepare("SELECT workspace_id FROM boards WHERE id = ?").get(work.board_id) as { workspace_id: string } | undefined;
    if (!board) return;
    const readers = workspacePeople(db, board.workspace_id).filter((id) => boardRights(db, id, work.board_id) !== null);
    this.hub.toPeople(readers, { type: "board.agent", ...work, rows: [...work.rows] });
  }

  start(db: () => Db, work: AgentWork, selection: string[]): void {
    const key = `${work.board_id}:${work.agent_id}`;
    this.stop(db(), work.board_id, work.agent_id, false);
    const run = { work, timers: [] as NodeJS.Timeout[] };
    this.runs.set(key, run);
    this.tell(db(), work);
    const step = (n: number, act: () => void) => run.timers.push(setTimeout(() => {
      if (this.runs.get(key) !== run) return;
      try {
        act();
      } catch {
        work.status = "error";
        work.message = "Something went wrong on the board. Try again.";
      }
      this.tell(db(), work);
      if (work.status !== "working") this.runs.delete(key);
    }, n * this.stepMs));
    step(1, () => {
      work.rows.push({ id: randomUUID(), text: selection.length > 0 ? `Read the ${selection.length} picked ${selection.length === 1 ? "thing" : "things"}` : "Read the board" });
    });
    step(2, () => {
      const ok = this.sockets.changeAs(work.board_id, work.agent_id, (doc) => addNote(doc, work, selection));
      if (!ok) throw new Error("refused");
      work.rows.push({ id: randomUUID(), text: "Added a note next to it" });
      work.status = "done";
      work.message = "I added a note with what I made of it. Reply if you want it changed.";
    });
  }

  stop(db: Db, boardId: string, agentId: string, tell = true): void {
    const run = this.runs.get(`${boardId}:${agentId}`);
    if (!run) return;
    for (const t of run.timers) clearTimeout(t);
    this.runs.delete(`${boardId}:${agentId}`);
    if (!tell) return;
    run.work.status = "stopped";
    run.work.message = "Stopped before it was done.";
    this.tell(db, run.work);
  }

  stopAll(): void {
    for (const run of this.runs.values()) for (const t of run.timers) clearTimeout(t);
    this.runs.clear();
  }
}

function addNote(doc: Y.Doc, work: AgentWork, selection: string[]): void {
  const objects = doc.getMap<Y.Map<unknown>>("objects");
  let right = 0;
  let top = 0;
  let z = 0;
  const picked = new Set(selection);
  let any = false;
  objects.forEach((entry, id) => {
    const o = entry.toJSON() as { x?: number; y?: number; w?: number; z?: number };
    if (typeof o.z === "number") z = Math.max(z, o.z);
    if (picked.size > 0 && !picked.has(id)) return;
    if (typeof o.x !== "number" || typeof o.y !== "number" || typeof o.w !== "number") return;
    right = any ? Math.max(right, o.x + o.w) : o.x + o.w;
    top = any ? Math.min(top, o.y) : o.y;
    any = true;
  });
  const note = new Y.Map<unknown>();
  const fields: Record<string, unknown> = {
    t: "sticky", x: right + 40, y: top, w: 220, h: 220, z: z + 1, c: "blueberry",
    text: `${work.name}: ${work.title.slice(0, 160)}`, u: Date.now(), by: work.agent_id,
  };
  for (const [k, v] of Object.entries(fields)) note.set(k, v);
  objects.set(randomUUID(), note);
}

function attachmentOf(db: Db, rt: FilesRuntime, index: AccessIndex, id: string): unknown | null {
  let a = db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ?").get(id, index.s.workspace.id) as AttachmentRow | undefined;
  if (a && a.state === "uploading") {
    // A board's upload is finished by its last byte: nothing else comes after it.
    const session = rt.storage.sessions.get(a.upload_id);
    if (a.library !== 0 || !session?.complete || session.stored !== a.bytes) return null;
    db.prepare("UPDATE attachments SET state = 'ready', finished_at = ? WHERE id = ?").run(iso(rt.clock.now()), a.id);
    a = { ...a, state: "ready" };
  }
  if (a) {
    const level = index.level(fileItem(a));
    if (level === null) return null;
    const uploader = (db.prepare("SELECT name FROM people WHERE id = ?").get(a.uploader_id) as { name: string }).name;
    return libraryEntry(rt, index, a, uploader, level).file;
  }
  const chat = db.prepare(`SELECT f.id, c.space_id FROM chat_files f JOIN conversations c ON c.id = f.conversation_id
      WHERE f.id = ? AND c.workspace_id = ? AND c.kind IN ('project', 'space') AND ${SHARED_CHAT_FILE}`).get(id, index.s.workspace.id) as { id: string; space_id: string | null } | undefined;
  if (!chat || index.baseLevel(chat.space_id) === null) return null;
  return rt.chatLinks.views(db, [chat.id])[0] ?? null;
}

function messageOf(db: Db, personId: string, workspaceId: string, id: string): unknown | null {
  const m = messageById(db, id);
  if (!m) return null;
  try {
    const { conversation } = chatFor(db, personId, m.conversation_id);
    // Only the team's and Spaces' chats go on boards, never private ones.
    if (conversation.workspace_id !== workspaceId || (conversation.kind !== "project" && conversation.kind !== "space")) return null;
  } catch {
    return null;
  }
  return { id: m.id, body: m.body, author_name: m.author_name, created_at: m.created_at, deleted_at: m.deleted_at, attachments: m.attachments };
}

export function boardCardRoutes(rt: FilesRuntime, agents: BoardAgents): Route[] {
  function resolve({ db, person, params, body }: Context) {
    const { board } = rightsFor(db, person.id, params.board!);
    const input = object(body);
    const wanted = { attachments: ids(input, "attachments"), messages: ids(input, "messages") };
    const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(board.workspace_id) as Parameters<typeof standing>[2];
    const index = new AccessIndex(db, standing(db, person.id, workspace), person.id);
    return {
      body: {
        attachments: wanted.attachments.map((id) => attachmentOf(db, rt, index, id)).filter((a) => a !== null),
        messages: wanted.messages.map((id) => messageOf(db, person.id, board.workspace_id, id)).filter((m) => m !== null),
      },
    };
  }

  function upload({ db, person, params, body }: Context) {
    const { board } = writable(db, person.id, params.board!);
    // Kept out of the Files list, in the board's own Space.
    return {
      status: 201,
      body: startAttachmentUpload(rt, db, { workspaceId: board.workspace_id, spaceId: board.space_id, uploaderId: person.id, library: false }, object(body)),
    };
  }

  function agentFor(db: Db, workspaceId: string, value: unknown) {
    if (typeof value !== "string" || !UUID.test(value)) throw badRequest("agent_id names an agent of this workspace.");
    const agent = db.prepare(`SELECT a.person_id, a.face, a.paused, p.name FROM chat_agents a JOIN people p ON p.id = a.person_id
        WHERE a.person_id = ? AND a.workspace_id = ?`).get(value.toLowerCase(), workspaceId) as
      { person_id: string; face: number; paused: number; name: string } | undefined;
    if (!agent) throw notFound("We couldn't find that agent.");
    return agent;
  }

  function ask({ db, person, params, body }: Context) {
    const { board } = writable(db, person.id, params.board!);
    const input = object(body);
    const agent = agentFor(db, board.workspace_id, input.agent_id);
    if (agent.paused) throw new ApiFailure(409, "conflict", `${agent.name} is paused. Ask someone who runs the team to switch it back on.`);
    const instruction = text(input, "instruction", 4000).trim();
    if (instruction === "") throw badRequest("instruction says what the agent should do.");
    const selection = input.selection ?? [];
    if (!Array.isArray(selection) || selection.length > 1000 || !selection.every((s) => typeof s === "string" && s.length <= 64)) {
      throw badRequest("selection is a list of at most 1000 object ids.");
    }
    const thread = input.thread ?? [];
    if (!Array.isArray(thread) || thread.length > 100 || !thread.every((t) => t && typeof t === "object" && typeof t.from === "string" && typeof t.text === "string")) {
      throw badRequest("thread is a list of {from, text} entries.");
    }
    agents.start(() => db, {
      board_id: board.id, agent_id: agent.person_id, name: agent.name, face: Math.max(0, Math.min(3, agent.face)),
      status: "working", title: instruction, rows: [], message: "",
    }, selection as string[]);
    return {};
  }

  function stop({ db, person, params, body }: Context) {
    const { board } = writable(db, person.id, params.board!);
    const agent = agentFor(db, board.workspace_id, object(body).agent_id);
    agents.stop(db, board.id, agent.person_id);
    return {};
  }

  return [
    { method: "POST", path: "/boards/:board/resolve", handler: resolve },
    { method: "POST", path: "/boards/:board/uploads", handler: upload },
    { method: "POST", path: "/boards/:board/ask", handler: ask },
    { method: "POST", path: "/boards/:board/ask/stop", handler: stop },
  ];
}
