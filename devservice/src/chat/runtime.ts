import type { Db } from "../db.js";
import { ApiFailure, defaultFailure } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { LiveReplies } from "./agent.js";
import { ChatEvents } from "./events.js";
import { FileLinks } from "./files.js";
import { Previews } from "./previews.js";

/** How the next message and poll POSTs answer: the change is stored and announced at once, the answer waits or fails. */
export interface AnswerHold {
  ms: number;
  /** An error status to answer with, as if the answer had been lost; null answers normally. */
  status: number | null;
}

export class AnswerHolds {
  private holds: (AnswerHold & { cid: string | null; remaining: number })[] = [];

  add(cid: string | null, hold: AnswerHold, count: number): void {
    this.holds.push({ cid, ...hold, remaining: count });
  }

  take(cid: string): AnswerHold | null {
    const index = this.holds.findIndex((h) => h.cid === null || h.cid === cid);
    if (index < 0) return null;
    const hold = this.holds[index]!;
    if (--hold.remaining === 0) this.holds.splice(index, 1);
    return { ms: hold.ms, status: hold.status };
  }

  clear(): void {
    this.holds = [];
  }

  /** Waits and fails as the next hold of this chat says, after the change was stored. */
  async answer(cid: string): Promise<void> {
    const hold = this.take(cid);
    if (!hold) return;
    if (hold.ms > 0) await new Promise((r) => setTimeout(r, hold.ms));
    if (hold.status !== null) {
      const { code, message } = defaultFailure(hold.status);
      throw new ApiFailure(hold.status, code, message);
    }
  }
}

/** What the chat routes and their test controls share. */
export interface ChatRuntime {
  events: ChatEvents;
  replies: LiveReplies;
  holds: AnswerHolds;
  files: FileLinks;
  previews: Previews;
  /** Skills per workspace id, as the completion of "/" lists them; set by a test control. */
  now: () => number;
}

export function createChatRuntime(hub: RealtimeHub, db: () => Db, now: () => number = Date.now): ChatRuntime {
  const events = new ChatEvents(hub, db);
  return { events, replies: new LiveReplies(db, events), holds: new AnswerHolds(), files: new FileLinks(now), previews: new Previews(), now };
}
