// Message threads on the device, with the memory of recent threads in front.
import { onAccountSignOut } from "../../app/accounts/cacheHooks.js";
import type { Message } from "../types.js";
import { askCache } from "./client.js";
import { accountGenerations } from "./generations.js";
import { memoryEntry, ThreadMemory } from "./memory.js";
import { threadKey, type ThreadEntry, type WriteResult } from "./protocol.js";

const memory = new ThreadMemory();
// Thread key -> reads now waiting for the worker; a write marks them overtaken.
const pendingReads = new Map<string, Set<{ overtaken: boolean }>>();

// Thread key -> the message objects the store was last given (and the account's
// generation then). The store keeps rows it is not given, so a write of a long
// thread sends only what changed: copying ten thousand messages to the worker on
// every change holds the page up.
// A whole write now and then mends what another tab's clear took away meanwhile.
const sent = new Map<string, { generation: number; at: number; byId: Map<string, Message> }>();
const SENT_THREADS = 16;
const WHOLE_WRITE_MS = 60_000;

function forgetSent(match: (key: string) => boolean): void {
  for (const key of [...sent.keys()]) if (match(key)) sent.delete(key);
}

function isSaved(result: unknown): boolean {
  return (result as WriteResult | null)?.saved === true;
}

function accountOf(key: string): string | undefined {
  try {
    const parsed: unknown = JSON.parse(key);
    return Array.isArray(parsed) && typeof parsed[0] === "string" ? parsed[0] : undefined;
  } catch {
    return undefined;
  }
}

function asEntry(value: unknown): ThreadEntry | null {
  const entry = value as ThreadEntry | null;
  return entry && Array.isArray(entry.messages) ? { messages: entry.messages, hasMore: entry.hasMore === true } : null;
}

export const conversationCache = {
  async read(account: string, cid: string): Promise<ThreadEntry | null> {
    const key = threadKey(account, cid);
    const hit = memory.get(key);
    if (hit) return hit;
    const current = accountGenerations.since(account);
    const mark = { overtaken: false };
    let marks = pendingReads.get(key);
    if (!marks) pendingReads.set(key, (marks = new Set()));
    marks.add(mark);
    let answer: ThreadEntry | null;
    try {
      answer = asEntry(await askCache("read", { account, cid }));
    } finally {
      marks.delete(mark);
      if (marks.size === 0 && pendingReads.get(key) === marks) pendingReads.delete(key);
    }
    if (!current()) return null;
    // A write while we waited knows better than the store did.
    if (mark.overtaken) return memory.get(key) ?? null;
    if (answer) memory.set(key, answer);
    return answer;
  },

  async write(account: string, cid: string, messages: Message[], hasMore: boolean): Promise<boolean> {
    const key = threadKey(account, cid);
    for (const mark of pendingReads.get(key) ?? []) mark.overtaken = true;
    memory.set(key, memoryEntry(cid, messages, hasMore));
    const generation = accountGenerations.get(account);
    const before = sent.get(key);
    const known = before && before.generation === generation && Date.now() - before.at < WHOLE_WRITE_MS ? before.byId : null;
    // The oldest always goes: the store reads from it whether more lie before.
    const oldest = messages.reduce<Message | null>((low, m) => (!low || m.seq < low.seq ? m : low), null);
    const changed = known ? messages.filter((m) => m === oldest || known.get(m.id) !== m) : messages;
    // Until this write is known saved, the next one sends everything.
    sent.delete(key);
    const saved = isSaved(await askCache("write", { account, cid, messages: changed, hasMore }));
    if (saved && accountGenerations.get(account) === generation) {
      sent.set(key, { generation, at: known ? before!.at : Date.now(), byId: new Map(messages.map((m) => [m.id, m])) });
      if (sent.size > SENT_THREADS) sent.delete(sent.keys().next().value!);
    }
    return saved;
  },

  /** Adds messages to a thread; a thread first made this way counts as incomplete. */
  async upsert(account: string, cid: string, messages: Message[]): Promise<boolean> {
    memory.delete(threadKey(account, cid));
    const saved = isSaved(await askCache("write", { account, cid, messages, hasMore: true }));
    // An open conversation's read between the two must not keep the older state.
    memory.delete(threadKey(account, cid));
    return saved;
  },

  async readBefore(account: string, cid: string, beforeSeq: number): Promise<ThreadEntry | null> {
    const current = accountGenerations.since(account);
    const answer = asEntry(await askCache("readBefore", { account, cid, beforeSeq }));
    return current() ? answer : null;
  },

  async remove(account: string, cid: string): Promise<void> {
    accountGenerations.raise(account);
    memory.delete(threadKey(account, cid));
    sent.delete(threadKey(account, cid));
    await askCache("remove", { account, cid });
  },

  async clearAccount(account: string): Promise<void> {
    accountGenerations.raise(account);
    memory.deleteWhere((key) => accountOf(key) === account);
    forgetSent((key) => accountOf(key) === account);
    await askCache("clearAccount", { account });
  },
};

/** Drops a thread's memory entry so the next read asks the store. */
export function forgetThread(account: string, cid: string): void {
  memory.delete(threadKey(account, cid));
  sent.delete(threadKey(account, cid));
}

/** For tests: the memory's thread keys, least recently used first. */
export function memoryKeys(): string[] {
  return memory.keys();
}

// Whatever the account left on this device goes with its sign-out. Rows are
// keyed by the uid; anything a caller filed under the person id goes as well.
onAccountSignOut(async (account) => {
  const ids = new Set([account.uid, ...(account.userId ? [account.userId] : [])]);
  await Promise.all([...ids].map((id) => conversationCache.clearAccount(id)));
});
