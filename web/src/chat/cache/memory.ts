// The window's memory of recently opened threads, in front of the worker.
import { compareMessages, type Message } from "../types.js";
import { keptMessages, storableMessage } from "./store.js";
import { READ_LIMIT, type ThreadEntry } from "./protocol.js";

export const MEMORY_THREADS = 90;

/** What memory keeps of a written thread: its newest stored messages, as the worker would answer them. */
export function memoryEntry(cid: string, messages: readonly Message[], hasMore: boolean): ThreadEntry {
  const kept = keptMessages(cid, messages).map(storableMessage).sort(compareMessages);
  // One copy per id, the last given winning, as the store keeps it.
  const byId = new Map<string, Message>();
  for (const m of kept) byId.set(m.id, m);
  const unique = [...byId.values()].sort(compareMessages);
  return {
    messages: unique.slice(-READ_LIMIT),
    hasMore: hasMore || unique.length > READ_LIMIT,
  };
}

/** A least-recently-used map of thread key -> entry. */
export class ThreadMemory {
  private readonly entries = new Map<string, { at: number; entry: ThreadEntry }>();

  constructor(private readonly limit = MEMORY_THREADS) {}

  get(key: string): ThreadEntry | undefined {
    const hit = this.entries.get(key);
    if (!hit) return undefined;
    // Map order is insertion order: re-inserting moves it to the newest end.
    this.entries.delete(key);
    this.entries.set(key, { at: Date.now(), entry: hit.entry });
    return hit.entry;
  }

  set(key: string, entry: ThreadEntry): void {
    this.entries.delete(key);
    this.entries.set(key, { at: Date.now(), entry });
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  delete(key: string): void {
    this.entries.delete(key);
  }

  /** Drops every entry whose key passes `match`. */
  deleteWhere(match: (key: string) => boolean): void {
    for (const key of [...this.entries.keys()]) if (match(key)) this.entries.delete(key);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  get size(): number {
    return this.entries.size;
  }
}
