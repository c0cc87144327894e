// What an open conversation reads and writes besides the service: the device's
// thread cache and the outbox. Tests hand in their own.
import { conversationCache } from "../cache/index.js";
import { outbox } from "../outbox/index.js";
import type { Message } from "../types.js";
import { conversationApi, type ConversationApi } from "./requests.js";

/** Threads are keyed by the account's sign-in uid. */
export interface ThreadCache {
  read(account: string, cid: string): Promise<{ messages: Message[]; hasMore: boolean } | null>;
  readBefore(account: string, cid: string, beforeSeq: number): Promise<{ messages: Message[]; hasMore: boolean } | null>;
  write(account: string, cid: string, messages: Message[], hasMore: boolean): Promise<boolean>;
  remove(account: string, cid: string): Promise<void>;
}

/** `account` is the sign-in uid throughout; `person` is its person id, the author id of its messages. */
export interface Outbox {
  save(account: string, message: Message, person: string): Promise<void>;
  read(account: string, conversation: string): Promise<Message[]>;
  remove(account: string, id: string): Promise<void>;
  removeConversation(account: string, conversation: string): Promise<void>;
}

export interface ConversationDeps {
  api: ConversationApi;
  cache: ThreadCache;
  outbox: Outbox;
}

export const defaultDeps: ConversationDeps = { api: conversationApi, cache: conversationCache, outbox };
