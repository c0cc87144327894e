// Helpers for this folder's tests and the chat benchmark: messages, and a
// service that answers the sync and history routes from memory.
import type { Message } from "../types.js";
import { message as blankMessage } from "../testMessages.js";
import { ChatCacheCore } from "./workerCore.js";
import type { CacheReply, CacheRequest } from "./protocol.js";
import type { WorkerLike } from "./client.js";

/** Message `seq` of `cid`, from someone else, a second apart from the start of 2030. */
export function message(cid: string, seq: number, fields: Partial<Message> = {}): Message {
  return blankMessage({
    id: `${cid}-m${seq}`,
    seq,
    conversation_id: cid,
    author_id: "p-other",
    author_name: "Other",
    body: `message ${seq}`,
    created_at: new Date(Date.UTC(2030, 0, 1) + Math.min(seq, 1e9) * 1000).toISOString(),
    ...fields,
  });
}

export function thread(cid: string, count: number, from = 1): Message[] {
  return Array.from({ length: count }, (_, i) => message(cid, from + i));
}

export interface FakeSyncService {
  fetch: typeof fetch;
  /** Paths asked for, without the base, in order. */
  calls: string[];
  /** Conversation id -> its messages, ascending. */
  threads: Map<string, Message[]>;
  /** Status to answer for a path matching the pattern, once per entry. */
  failNext(pattern: RegExp, status: number): void;
  /** Every request of a conversation answers this status from now on. */
  refuse(cid: string, status: number): void;
  conversations: Map<string, string[]>;
}

/**
 * GET /conversations/{c}/sync (a baseline, then deltas of what came after a
 * cursor), GET /conversations/{c}/messages?after_seq&limit and
 * GET /projects/{p}/conversations?scope, in the stand-in's answer shapes.
 * Cursors are "c" + the highest seq. The browser tests run the same flows
 * against the stand-in itself.
 */
export function fakeSyncService(): FakeSyncService {
  const calls: string[] = [];
  const threads = new Map<string, Message[]>();
  const conversations = new Map<string, string[]>();
  const failures: { pattern: RegExp; status: number }[] = [];
  const refused = new Map<string, number>();
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

  const fetchImpl = (async (input: RequestInfo | URL) => {
    const url = new URL(String(input));
    const path = url.pathname.replace(/^\/api\/v1/, "");
    calls.push(path + url.search);
    const failure = failures.findIndex((f) => f.pattern.test(path + url.search));
    if (failure >= 0) return json(failures.splice(failure, 1)[0]!.status, { error: { code: "error" } });
    const project = /^\/projects\/([^/]+)\/conversations$/.exec(path);
    if (project) {
      const ids = conversations.get(decodeURIComponent(project[1]!) + "|" + url.searchParams.get("scope"));
      return ids ? json(200, { conversations: ids.map((id) => ({ id })) }) : json(404, {});
    }
    const match = /^\/conversations\/([^/]+)\/(sync|messages)$/.exec(path);
    if (!match) return json(404, {});
    const cid = decodeURIComponent(match[1]!);
    const status = refused.get(cid);
    if (status) return json(status, {});
    const all = threads.get(cid) ?? [];
    const top = all.reduce((high, m) => Math.max(high, m.seq), 0);
    if (match[2] === "sync") {
      const cursor = url.searchParams.get("cursor");
      if (cursor === null) return json(200, { bootstrap: true, cursor: "c" + top, messages: [], has_more: false });
      const from = /^c(\d+)$/.exec(cursor);
      if (!from) return json(400, { error: { code: "bad_cursor" } });
      const after = all.filter((m) => m.seq > Number(from[1])).slice(0, 100);
      const high = after.reduce((h, m) => Math.max(h, m.seq), Number(from[1]));
      return json(200, { bootstrap: false, messages: after, cursor: "c" + high, has_more: after.length === 100 && high < top });
    }
    const afterSeq = Number(url.searchParams.get("after_seq") ?? 0);
    const limit = Number(url.searchParams.get("limit") ?? 50);
    const page = all.filter((m) => m.seq > afterSeq).slice(0, limit);
    const high = page.reduce((h, m) => Math.max(h, m.seq), afterSeq);
    return json(200, { messages: page, has_more: high < top, reads: [] });
  }) as typeof fetch;

  return {
    fetch: fetchImpl,
    calls,
    threads,
    conversations,
    failNext: (pattern, status) => failures.push({ pattern, status }),
    refuse: (cid, status) => refused.set(cid, status),
  };
}

/** A worker that runs the real core in this thread, answering on a later turn. */
export class InThreadWorker implements WorkerLike {
  onmessage: ((event: MessageEvent<CacheReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  terminated = false;
  received: CacheRequest[] = [];
  /** While set, requests are held instead of answered. */
  hold = false;

  constructor(readonly core: ChatCacheCore) {}

  postMessage(request: CacheRequest): void {
    this.received.push(request);
    if (this.hold) return;
    void this.core.handle(structuredClone(request)).then((result) => {
      if (!this.terminated) this.onmessage?.({ data: structuredClone({ id: request.id, result }) } as MessageEvent<CacheReply>);
    });
  }

  terminate(): void {
    this.terminated = true;
  }

  crash(): void {
    this.onerror?.(new Event("error"));
  }
}
