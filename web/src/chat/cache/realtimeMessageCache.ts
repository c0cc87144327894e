// Writes every realtime message event of the account into the device store,
// batched per 100 ms, and marks what it stored as delivered.
import { clock } from "../../app/api/clock.js";
import { Generations } from "../../app/workers/generations.js";
import { outbox } from "../outbox/index.js";
import { UNSAVED_SEQ, type Message } from "../types.js";
import { chatListCache } from "./chatListCache.js";
import { conversationCache } from "./conversationCache.js";
import { frameMessage, postDelivered, theirHighestSeq, type ChatEngine, type DeliveredMark } from "./engineTypes.js";
import { accountGenerations } from "./generations.js";

export const FLUSH_MS = 100;
/** Access changes that name no chat clear the account's threads at most once in this time. */
export const ACCESS_CLEAR_GAP_MS = 60_000;

const MESSAGE_EVENTS = new Set(["message.created", "message.updated", "message.deleted"]);
const THREAD_RESETS = new Set(["conversation.members", "conversation.personal", "conversation.merged"]);
const ACCESS_RESETS = new Set(["space.access_changed", "files.permissions_changed"]);

export type OutboxDrop = (account: string, cid: string) => Promise<void>;

/** `account` is the sign-in uid the store keys by; `person` its person id, the author of its own messages. */
export function realtimeMessageCache(
  account: string,
  person: string,
  delivered: DeliveredMark = postDelivered,
  dropOutbox: OutboxDrop = (a, cid) => outbox.removeConversation(a, cid),
): ChatEngine {
  // Conversation -> message id -> the latest event's message.
  let collected = new Map<string, Map<string, Message>>();
  const threadGen = new Generations();
  let timer: unknown = null;
  let stopped = false;
  let lastClear = -Infinity;
  let trailing: unknown = null;

  // Every open window hears the same frame: clearing on each would make every
  // chat sync again from seq 0 over and over.
  const clearAccount = () => {
    const now = clock().now();
    if (now - lastClear >= ACCESS_CLEAR_GAP_MS) {
      lastClear = now;
      collected = new Map();
      cancelFlush();
      void conversationCache.clearAccount(account);
      return;
    }
    trailing ??= clock().setTimeout(() => {
      trailing = null;
      if (!stopped) clearAccount();
    }, lastClear + ACCESS_CLEAR_GAP_MS - now);
  };

  const cancelFlush = () => {
    if (timer !== null) clock().clearTimeout(timer);
    timer = null;
  };

  const flush = () => {
    timer = null;
    const batch = collected;
    collected = new Map();
    for (const [cid, byId] of batch) {
      const messages = [...byId.values()];
      const accountValid = accountGenerations.since(account);
      const threadValid = threadGen.since(cid);
      void conversationCache.upsert(account, cid, messages).then((saved) => {
        if (!saved || stopped) return;
        if (!accountValid() || !threadValid()) return;
        const seq = theirHighestSeq(messages, person);
        if (seq > 0) delivered(cid, seq).catch(() => undefined);
      });
    }
  };

  const receive: ChatEngine["receive"] = (frame) => {
    if (stopped) return;
    if (MESSAGE_EVENTS.has(frame.type)) {
      const message = frameMessage(frame);
      if (!message || message.seq >= UNSAVED_SEQ) return;
      let byId = collected.get(message.conversation_id);
      if (!byId) collected.set(message.conversation_id, (byId = new Map()));
      byId.set(message.id, message);
      timer ??= clock().setTimeout(flush, FLUSH_MS);
      return;
    }
    if (ACCESS_RESETS.has(frame.type)) {
      const cid = frame.conversation_id;
      if (typeof cid === "string") {
        // Only the chat concerned goes.
        threadGen.raise(cid);
        collected.delete(cid);
        void conversationCache.remove(account, cid);
      } else {
        clearAccount();
      }
      return;
    }
    if (THREAD_RESETS.has(frame.type)) {
      const cid = frame.conversation_id;
      if (typeof cid === "string") {
        threadGen.raise(cid);
        collected.delete(cid);
        void conversationCache.remove(account, cid);
        // Having left the chat, its unsent messages can never be sent.
        if (frame.type === "conversation.members" && frame.left === true && frame.user_id === person) {
          dropOutbox(account, cid).catch(() => undefined);
        }
      }
      void chatListCache.clear(account);
    }
  };

  return {
    receive,
    stop() {
      stopped = true;
      collected = new Map();
      cancelFlush();
      if (trailing !== null) clock().clearTimeout(trailing);
    },
  };
}
