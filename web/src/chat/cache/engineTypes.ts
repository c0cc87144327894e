// What the chat engines share: the frames they read and how they are started.
import { apiPost } from "../../app/api/request.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import type { Message } from "../types.js";

/** Marks a conversation stored on this device up to `seq`. */
export type DeliveredMark = (conversation: string, seq: number) => Promise<unknown>;

export interface ChatEngine {
  receive(frame: RealtimeFrame): void;
  stop(): void;
}

export const postDelivered: DeliveredMark = (conversation, seq) =>
  apiPost(`/conversations/${encodeURIComponent(conversation)}/delivered`, { seq });

export const MESSAGES_STORED_EVENT = "vorpin:messages-stored";

export interface MessagesStoredDetail {
  account: string;
  cid: string;
  messages: Message[];
}

/** The frame's message when it names its id, conversation and a real position. */
export function frameMessage(frame: RealtimeFrame): Message | null {
  const m = frame.message as Partial<Message> | undefined;
  if (!m || typeof m !== "object") return null;
  if (typeof m.id !== "string" || typeof m.conversation_id !== "string" || !Number.isSafeInteger(m.seq)) return null;
  return m as Message;
}

/** The conversation a frame concerns, from its own member or its message's. */
export function frameConversation(frame: RealtimeFrame): string | null {
  if (typeof frame.conversation_id === "string") return frame.conversation_id;
  const m = frame.message as { conversation_id?: unknown } | undefined;
  return typeof m?.conversation_id === "string" ? m.conversation_id : null;
}

/** The highest real seq of messages by someone other than `author`; 0 for none. */
export function theirHighestSeq(messages: readonly Message[], author: string): number {
  let high = 0;
  for (const m of messages) if (m.author_id !== author && Number.isSafeInteger(m.seq) && m.seq > high) high = m.seq;
  return high;
}
