// Live agent replies of one open conversation, shown while the agent still writes.
import { clock } from "../../app/api/clock.js";
import { UNSAVED_SEQ, type AgentReplyStream, type AgentStep, type AgentStreamStatus, type Message } from "../types.js";

/** Where a reply of unknown place sorts: after every stored message, before the unsaved ones. */
const UNKNOWN_AFTER = 2 ** 53 - 2;

export type StreamMap = ReadonlyMap<string, AgentReplyStream>;

interface StreamFrame {
  type: string;
  stream_id?: unknown;
  author_id?: unknown;
  author_name?: unknown;
  agent_face?: unknown;
  text?: unknown;
  clear?: unknown;
  steps?: unknown;
}

export class AgentStreamStore {
  private streams = new Map<string, AgentReplyStream>();
  private readonly finished = new Set<string>();
  private historyLoaded = false;

  constructor(private readonly publish: (streams: StreamMap) => void = () => {}) {}

  get current(): StreamMap {
    return this.streams;
  }

  frame(event: StreamFrame, lastSeq: number): void {
    const id = event.stream_id;
    if (typeof id !== "string" || this.finished.has(id)) return;
    const known = this.streams.get(id);
    if (!known && event.clear === true) return;
    const stream: AgentReplyStream = known
      ? { ...known }
      : {
          id,
          author_id: typeof event.author_id === "string" ? event.author_id : "",
          author_name: typeof event.author_name === "string" ? event.author_name : "",
          face: typeof event.agent_face === "number" ? event.agent_face : 0,
          at: new Date(clock().now()).toISOString(),
          text: "",
          steps: [],
          status: "working",
          after: this.historyLoaded || lastSeq !== 0 ? lastSeq : null,
        };
    if (event.type === "message.steps") {
      stream.steps = Array.isArray(event.steps) ? (event.steps as AgentStep[]) : [];
    } else {
      stream.text = event.clear === true ? "" : typeof event.text === "string" ? event.text : stream.text;
    }
    stream.status = "working";
    this.change((streams) => streams.set(id, stream));
  }

  /** Stored messages arrived (`initial`: the history's first load). */
  observe(messages: readonly Message[], initial: boolean): void {
    const next = new Map(this.streams);
    for (const message of messages) {
      if (message.author_kind === "agent") this.finished.add(message.id);
      next.delete(message.id);
    }
    if (initial || messages.length > 0) {
      const seqs = messages.map((message) => message.seq);
      const after = initial ? (seqs.length ? Math.max(...seqs) : 0) : Math.min(...seqs) - 1;
      for (const [id, stream] of next) if (stream.after === null) next.set(id, { ...stream, after });
    }
    if (initial) this.historyLoaded = true;
    this.replace(next);
  }

  end(id: string): void {
    this.finished.add(id);
    if (this.streams.has(id)) this.change((streams) => streams.delete(id));
  }

  status(id: string, status: AgentStreamStatus): void {
    const stream = this.streams.get(id);
    if (stream && stream.status !== status) this.change((streams) => streams.set(id, { ...stream, status }));
  }

  checking(): void {
    if ([...this.streams.values()].every((stream) => stream.status === "checking")) return;
    const next = new Map<string, AgentReplyStream>();
    for (const [id, stream] of this.streams) next.set(id, { ...stream, status: "checking" });
    this.replace(next);
  }

  discard(): void {
    for (const id of this.streams.keys()) this.finished.add(id);
    if (this.streams.size) this.replace(new Map());
  }

  private change(edit: (streams: Map<string, AgentReplyStream>) => void): void {
    const next = new Map(this.streams);
    edit(next);
    this.replace(next);
  }

  private replace(next: Map<string, AgentReplyStream>): void {
    const same = next.size === this.streams.size && [...next].every(([id, stream]) => this.streams.get(id) === stream);
    if (same) return;
    this.streams = next;
    this.publish(next);
  }
}

export interface ConversationRow {
  message: Message;
  /** Set on a live reply's row. */
  stream?: AgentStreamStatus;
}

function liveMessage(stream: AgentReplyStream, conversationId: string): Message {
  const cursor = stream.status === "working" && stream.text !== "";
  return {
    id: stream.id,
    seq: UNSAVED_SEQ,
    conversation_id: conversationId,
    author_id: stream.author_id,
    author_name: stream.author_name,
    author_avatar: null,
    author_kind: "agent",
    agent_face: stream.face,
    agent_model: null,
    body: cursor ? stream.text + " ▍" : stream.text,
    reply_to: null,
    reply_body: null,
    reply_author: null,
    reply_deleted: false,
    created_at: stream.at,
    edited_at: null,
    deleted_at: null,
    attachments: [],
    reactions: [],
    actions: [],
    steps: stream.steps,
  };
}

/** The messages with the live replies placed among them. */
export function mergeLiveReplies(messages: readonly Message[], streams: StreamMap, conversationId: string): ConversationRow[] {
  const waiting = [...streams.values()]
    .filter((stream) => stream.text !== "" || stream.steps.length > 0)
    .sort((a, b) => (a.after ?? UNKNOWN_AFTER) - (b.after ?? UNKNOWN_AFTER));
  const rows: ConversationRow[] = [];
  let next = 0;
  const emit = (stream: AgentReplyStream) => rows.push({ message: liveMessage(stream, conversationId), stream: stream.status });
  for (const message of messages) {
    while (next < waiting.length && (waiting[next]!.after ?? UNKNOWN_AFTER) < message.seq) emit(waiting[next++]!);
    rows.push({ message });
  }
  while (next < waiting.length) emit(waiting[next++]!);
  return rows;
}
