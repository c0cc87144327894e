// What the chat cache worker and its window say to each other, and the rows it keeps.
// `account` is always the sign-in uid; messages name their authors by person id.
import type { Message } from "../types.js";

export const MESSAGE_DB = "vorpin.messageStore.v1";
export const LISTS_DB = "vorpin.chatLists.v1";
export const LEGACY_DB = "vorpin.conversations.v1";

/** Messages of a thread that `read` answers, and of a page of `readBefore`. */
export const READ_LIMIT = 100;
export const READ_BEFORE_LIMIT = 50;

export function threadKey(account: string, cid: string): string {
  return JSON.stringify([account, cid]);
}

export function messageKey(account: string, cid: string, messageId: string): string {
  return JSON.stringify([account, cid, messageId]);
}

export function listKey(account: string, key: string): string {
  return JSON.stringify([account, key]);
}

export interface SyncRecord {
  /** The service's change cursor, opaque to the client. */
  cursor: string;
  bootstrapping: boolean;
  afterSeq: number;
}

export interface CachedMessageRow {
  key: string;
  account: string;
  cid: string;
  seq: number;
  message: Message;
}

export interface CachedThreadRow {
  key: string;
  account: string;
  cid: string;
  at: number;
  oldest: number;
  hasMore: boolean;
  sync?: SyncRecord;
}

export interface ChatListSnapshotRow {
  key: string;
  account: string;
  at: number;
  snapshot: unknown;
}

export interface ThreadEntry {
  messages: Message[];
  hasMore: boolean;
}

/** A workspace as discovery walks it: its short id and the scopes to list. */
export interface DiscoverProject {
  key: string;
  scopes: string[];
}

export type CacheOp =
  | "read"
  | "readBefore"
  | "write"
  | "remove"
  | "clearAccount"
  | "readList"
  | "writeList"
  | "clearLists"
  | "sync"
  | "discover";

export interface CacheRequest {
  id: number;
  op: CacheOp;
  account: string;
  cid?: string;
  messages?: Message[];
  hasMore?: boolean;
  snapshot?: unknown;
  beforeSeq?: number;
  base?: string;
  token?: string;
  /** For `sync`: the account's person id, whose own messages need no delivered mark. */
  person?: string;
  projects?: DiscoverProject[];
}

export interface CacheReply {
  id: number;
  result: unknown;
}

export interface WriteResult {
  saved: true;
  /** Message rows actually put; rows already stored unchanged are left alone. */
  written: number;
}

export type SyncResult =
  | { cancelled: true }
  | { saved: true; more: boolean; messages: Message[]; count: number; deliveredSeq: number }
  | { saved: false; status: number };

export interface DiscoverResult {
  ids: string[];
  complete: boolean;
}
