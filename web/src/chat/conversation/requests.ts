// The service calls of an open conversation, each with its time limit.
import { clock } from "../../app/api/clock.js";
import { apiRequest, type ApiRequestOptions } from "../../app/api/request.js";
import type { Attachment, Message, ReadPosition } from "../types.js";

export const PAGE_LIMIT_MS = 20_000;
export const STREAMS_LIMIT_MS = 15_000;
export const READ_LIMIT_MS = 15_000;
// The client-made id makes a repeat of a stalled send harmless.
export const SEND_LIMIT_MS = 30_000;

export interface MessagePage {
  messages: Message[];
  has_more: boolean;
  reads?: ReadPosition[];
}

export type ReceiptRecord = Pick<Message, "id" | "recipient_count" | "delivered_count" | "read_count">;

function path(conversationId: string, rest = ""): string {
  return `/conversations/${encodeURIComponent(conversationId)}${rest}`;
}

function messagePath(messageId: string, rest = ""): string {
  return `/messages/${encodeURIComponent(messageId)}${rest}`;
}

/** Calls the API and aborts as timed out after `ms` on the current clock. */
async function limited<T>(route: string, ms: number | null, options: ApiRequestOptions = {}): Promise<T> {
  if (ms === null) return apiRequest<T>(route, options);
  const controller = new AbortController();
  const on = clock();
  const timer = on.setTimeout(() => controller.abort(new DOMException("The request took too long.", "TimeoutError")), ms);
  try {
    return await apiRequest<T>(route, { ...options, signal: controller.signal });
  } finally {
    on.clearTimeout(timer);
  }
}

function json(method: string, body: unknown): ApiRequestOptions {
  return { method, body: JSON.stringify(body) };
}

function asPage(value: unknown): MessagePage {
  const page = (value ?? {}) as Partial<MessagePage>;
  return {
    messages: Array.isArray(page.messages) ? page.messages : [],
    has_more: page.has_more === true,
    ...(Array.isArray(page.reads) ? { reads: page.reads } : {}),
  };
}

export const conversationApi = {
  async newest(cid: string): Promise<MessagePage> {
    return asPage(await limited(path(cid, "/messages?limit=50"), PAGE_LIMIT_MS));
  },
  async before(cid: string, seq: number): Promise<MessagePage> {
    return asPage(await limited(path(cid, `/messages?limit=50&before_seq=${seq}`), null));
  },
  async after(cid: string, seq: number): Promise<MessagePage> {
    return asPage(await limited(path(cid, `/messages?after_seq=${seq}&limit=100`), PAGE_LIMIT_MS));
  },
  async send(message: Message): Promise<Message> {
    const body = {
      id: message.id,
      body: message.body,
      reply_to: message.reply_to,
      attachments: message.attachments.map((attachment: Attachment) => attachment.id),
    };
    const answer = await limited<{ message: Message }>(path(message.conversation_id, "/messages"), SEND_LIMIT_MS, json("POST", body));
    return answer.message;
  },
  async edit(id: string, body: string): Promise<Message> {
    return (await limited<{ message: Message }>(messagePath(id), null, json("PATCH", { body }))).message;
  },
  async remove(id: string): Promise<void> {
    await limited(messagePath(id), null, { method: "DELETE" });
  },
  async react(id: string, emoji: string | null): Promise<Message> {
    const options = emoji === null ? { method: "DELETE" } : json("PUT", { emoji });
    return (await limited<{ message: Message }>(messagePath(id, "/reaction"), null, options)).message;
  },
  async read(cid: string, seq: number): Promise<number | undefined> {
    // keep-alive: the position still reaches the service when the page closes.
    const answer = await limited<{ last_read_seq?: number }>(path(cid, "/read"), READ_LIMIT_MS, { ...json("POST", { seq }), keepalive: true });
    return answer?.last_read_seq;
  },
  async delivered(cid: string, seq: number): Promise<void> {
    await limited(path(cid, "/delivered"), null, json("POST", { seq }));
  },
  async receipts(cid: string, ids: readonly string[]): Promise<ReceiptRecord[]> {
    const answer = await limited<{ messages?: ReceiptRecord[] }>(path(cid, `/receipts?ids=${ids.map(encodeURIComponent).join(",")}`), PAGE_LIMIT_MS);
    return Array.isArray(answer?.messages) ? answer.messages : [];
  },
  /** The ids among `ids` still running, or null for an answer without an `active` list. */
  async streams(cid: string, ids: readonly string[]): Promise<string[] | null> {
    const answer = await limited<{ active?: unknown }>(path(cid, `/streams?ids=${ids.map(encodeURIComponent).join(",")}`), STREAMS_LIMIT_MS);
    return Array.isArray(answer?.active) ? answer.active.filter((id): id is string => typeof id === "string") : null;
  },
};

export type ConversationApi = typeof conversationApi;
