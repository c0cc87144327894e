import type { Db } from "../db.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { LiveReplies } from "./agent.js";
import { ChatEvents } from "./events.js";

/** How the next message POSTs answer: the message is stored and announced at once, the answer waits or fails. */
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
}

/** What the chat routes and their test controls share. */
export interface ChatRuntime {
  events: ChatEvents;
  replies: LiveReplies;
  holds: AnswerHolds;
  now: () => number;
  /** Files messages may carry; without it a message carries none. */
  files?: import("./attachments.js").MessageFiles;
}

export function createChatRuntime(hub: RealtimeHub, db: () => Db, now: () => number = Date.now): ChatRuntime {
  const events = new ChatEvents(hub, db);
  return { events, replies: new LiveReplies(db, events), holds: new AnswerHolds(), now };
}
