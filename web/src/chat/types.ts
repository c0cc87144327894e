// Chat records as the service sends them, plus the client-only `status` of unsent messages.

/** 2^53 - 1: the position of a message the service has not stored yet; every real seq is below it. */
export const UNSAVED_SEQ = Number.MAX_SAFE_INTEGER;

export type ConversationKind = "project" | "space" | "group" | "direct";

export interface Conversation {
  id: string;
  kind: ConversationKind;
  name: string | null;
  other_name?: string | null;
  other_id?: string | null;
  other_avatar?: string | null;
  other_kind?: "person" | "agent" | null;
  project_id: string;
  sub_project_id: string | null;
  unread: number;
  last_at: string | null;
  last_body: string | null;
  last_author: string | null;
  last_deleted: boolean;
  is_call: boolean;
  member_count: number;
  created_at?: string;
  [key: string]: unknown;
}

export type { Attachment, AttachmentKind } from "../app/files/types.js";
import type { Attachment } from "../app/files/types.js";

export interface ReactionUser {
  id: string;
  name: string;
}

export interface Reaction {
  emoji: string;
  users: ReactionUser[];
}

export interface MessageNotice {
  kind: "announcement" | "added" | "left" | "call" | "ended" | "note_taker";
  ended?: boolean;
  missed?: boolean;
  url?: string | null;
}

export interface AgentStep {
  kind: "thought" | "tool";
  text?: string;
  tool?: string;
  say?: string;
  url?: string;
  ok?: boolean;
  problem?: string;
}

export type MessageStatus = "sending" | "failed";

export interface Message {
  id: string;
  seq: number;
  conversation_id: string;
  author_id: string;
  author_name: string;
  author_avatar: string | null;
  author_kind: "person" | "agent";
  agent_face: number | null;
  agent_model: string | null;
  body: string;
  reply_to: string | null;
  reply_body: string | null;
  reply_author: string | null;
  reply_deleted: boolean;
  created_at: string;
  edited_at: string | null;
  deleted_at: string | null;
  attachments: Attachment[];
  reactions: Reaction[];
  actions: unknown[];
  steps?: AgentStep[];
  notice?: MessageNotice;
  poll_id?: string;
  pinned_at?: string | null;
  forwarded?: boolean;
  recipient_count?: number;
  delivered_count?: number;
  read_count?: number;
  /** Client only: the service has not confirmed this message of mine. */
  status?: MessageStatus;
}

export interface ReadPosition {
  user_id: string;
  last_read_seq: number;
}

export type AgentStreamStatus = "working" | "checking";

/** A live agent reply, keyed by the id its finished message will have. */
export interface AgentReplyStream {
  id: string;
  author_id: string;
  author_name: string;
  face: number;
  at: string;
  text: string;
  steps: AgentStep[];
  status: AgentStreamStatus;
  /** The seq after which the reply shows; null while unknown. */
  after: number | null;
}

export interface ChatSuggestion {
  stream_id: string;
  text: string;
  /** Id of the message the suggestion answers. */
  after: string;
}

/** A message the service has stored (a real position). */
export function isStored(message: Pick<Message, "seq">): boolean {
  return Number.isSafeInteger(message.seq) && message.seq < UNSAVED_SEQ;
}

/** Ascending seq; unsaved messages (equal seq) in the order they were written. */
export function compareMessages(a: Pick<Message, "seq" | "created_at">, b: Pick<Message, "seq" | "created_at">): number {
  if (a.seq !== b.seq) return a.seq < b.seq ? -1 : 1;
  if (a.created_at === b.created_at) return 0;
  return a.created_at < b.created_at ? -1 : 1;
}
