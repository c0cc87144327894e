import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import type { ConversationRow } from "./access.js";
import type { ChatEvents } from "./events.js";
import { insertMessage, messageById } from "./messages.js";

/** How a played reply ends: stored as a message, ended without one, left running, or gone without a word. */
export type ReplyEnd = "message" | "end" | "stay" | "vanish";

export interface ReplyPlan {
  conversation: ConversationRow;
  agentName: string;
  face: number;
  model: string | null;
  text: string;
  steps: unknown[];
  chunks: number;
  intervalMs: number;
  then: ReplyEnd;
}

interface Agent {
  id: string;
  name: string;
}

/** The agent of that name in the workspace, made on first use (agents are people without a sign-in). */
export function agentFor(db: Db, workspaceId: string, name: string, face: number, model: string | null): Agent {
  const found = db.prepare(`SELECT p.id, p.name FROM chat_agents a JOIN people p ON p.id = a.person_id
      WHERE a.workspace_id = ? AND p.name = ?`).get(workspaceId, name) as Agent | undefined;
  if (found) {
    db.prepare("UPDATE chat_agents SET face = ?, model = ? WHERE person_id = ?").run(face, model, found.id);
    return found;
  }
  const id = randomUUID();
  db.prepare("INSERT INTO people (id, email, name, created_at) VALUES (?, ?, ?, ?)")
    .run(id, `agent-${id}@agents.vorpin.invalid`, name, new Date().toISOString());
  db.prepare("INSERT INTO chat_agents (person_id, workspace_id, face, model) VALUES (?, ?, ?, ?)").run(id, workspaceId, face, model);
  return { id, name };
}

/** Agent replies being written right now, by stream id; the streams route asks which are still running. */
export class LiveReplies {
  private readonly running = new Map<string, { cid: string; stop: () => void }>();
  private stopped = false;

  constructor(
    private readonly db: () => Db,
    private readonly events: ChatEvents,
  ) {}

  active(cid: string, ids: string[]): string[] {
    return ids.filter((id) => this.running.get(id)?.cid === cid);
  }

  /** Stops a reply without another frame, as an agent that died would. */
  drop(streamId: string): boolean {
    const entry = this.running.get(streamId);
    entry?.stop();
    return this.running.delete(streamId);
  }

  /** Ends every reply silently; with `forGood`, none can start again (the stand-in stops). */
  stopAll(forGood = false): void {
    if (forGood) this.stopped = true;
    for (const id of [...this.running.keys()]) this.drop(id);
  }

  /** Starts playing; `done` settles once the reply has ended as planned (at once for "stay" after the text). */
  play(plan: ReplyPlan): { streamId: string; authorId: string; done: Promise<void> } {
    if (this.stopped) throw badRequest("The stand-in is stopping.");
    const c = plan.conversation;
    const agent = agentFor(this.db(), c.workspace_id, plan.agentName, plan.face, plan.model);
    const streamId = randomUUID();
    let timer: NodeJS.Timeout | undefined;
    let cancelled = false;
    let wake: () => void = () => undefined;
    this.running.set(streamId, {
      cid: c.id,
      stop: () => {
        cancelled = true;
        clearTimeout(timer);
        wake();
      },
    });
    const pause = () => new Promise<void>((resolve) => {
      wake = resolve;
      timer = setTimeout(resolve, plan.intervalMs);
    });
    const who = { conversation_id: c.id, stream_id: streamId, author_id: agent.id, author_name: agent.name, agent_face: plan.face };
    const chars = [...plan.text];
    const done = (async () => {
      if (plan.steps.length > 0) {
        this.events.live(c, { type: "message.steps", ...who, steps: plan.steps });
        await pause();
      }
      for (let i = 1; i <= plan.chunks && !cancelled; i++) {
        const text = chars.slice(0, Math.ceil((chars.length * i) / plan.chunks)).join("");
        this.events.live(c, { type: "message.stream", ...who, text, clear: false });
        if (i < plan.chunks) await pause();
      }
      if (cancelled || plan.then === "stay") return;
      this.running.delete(streamId);
      if (plan.then === "message") {
        const db = this.db();
        db.transaction(() => insertMessage(db, {
          id: streamId, conversationId: c.id, authorId: agent.id, body: plan.text, replyTo: null,
          createdAt: new Date().toISOString(), steps: plan.steps,
        }))();
        this.events.created(c, messageById(db, streamId)!);
      }
      if (plan.then !== "vanish") this.events.live(c, { type: "message.stream_ended", conversation_id: c.id, stream_id: streamId });
    })();
    return { streamId, authorId: agent.id, done };
  }
}
