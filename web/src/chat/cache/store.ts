// The chat cache's storage steps over its three databases. Runs in the cache
// worker; tests run it against fake-indexeddb.
import { isStored, type Message } from "../types.js";
import { eachCursor, LazyDatabase, requestResult, transactionDone } from "../../app/workers/idb.js";
import {
  LEGACY_DB,
  LISTS_DB,
  listKey,
  MESSAGE_DB,
  messageKey,
  READ_BEFORE_LIMIT,
  READ_LIMIT,
  threadKey,
  type CachedMessageRow,
  type CachedThreadRow,
  type ChatListSnapshotRow,
  type SyncRecord,
  type ThreadEntry,
  type WriteResult,
} from "./protocol.js";

const TOP = Number.MAX_SAFE_INTEGER;

/** The copy kept on the device: nothing the reader may not open. */
export function storableMessage(message: Message): Message {
  const attachments = Array.isArray(message.attachments) ? message.attachments : [];
  return { ...message, attachments: attachments.filter((attachment) => attachment?.restricted !== true) };
}

/**
 * Only messages the service has stored: a local `status` or an unsaved seq
 * (a sending copy, a failed send, a live reply) never reaches the store.
 */
export function keptMessages(cid: string, messages: readonly Message[]): Message[] {
  return messages.filter(
    (m) => m && typeof m.id === "string" && m.status === undefined && m.conversation_id === cid && isStored(m),
  );
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export class ChatStore {
  private readonly messages: LazyDatabase;
  private readonly lists: LazyDatabase;
  private readonly legacy: LazyDatabase;

  constructor(
    factory: IDBFactory,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.messages = new LazyDatabase(factory, MESSAGE_DB, 1, (db) => {
      if (!db.objectStoreNames.contains("messages")) {
        const store = db.createObjectStore("messages", { keyPath: "key" });
        store.createIndex("account", "account");
        store.createIndex("conversation_seq", ["account", "cid", "seq"]);
      }
      if (!db.objectStoreNames.contains("threads")) {
        db.createObjectStore("threads", { keyPath: "key" }).createIndex("account", "account");
      }
    });
    this.lists = new LazyDatabase(factory, LISTS_DB, undefined, (db) => {
      if (!db.objectStoreNames.contains("lists")) db.createObjectStore("lists", { keyPath: "key" });
    });
    this.legacy = new LazyDatabase(factory, LEGACY_DB, undefined, (db) => {
      if (!db.objectStoreNames.contains("recent")) db.createObjectStore("recent", { keyPath: "key" });
    });
  }

  async close(): Promise<void> {
    await Promise.all([this.messages.close(), this.lists.close(), this.legacy.close()]);
  }

  async write(
    account: string,
    cid: string,
    messages: readonly Message[],
    hasMore: boolean,
    sync?: SyncRecord,
  ): Promise<WriteResult> {
    const db = await this.messages.get();
    const tx = db.transaction(["messages", "threads"], "readwrite", { durability: "strict" });
    const done = transactionDone(tx);
    const rows = tx.objectStore("messages");
    const kept = keptMessages(cid, messages).map(storableMessage);
    let written = 0;
    for (const message of kept) {
      const key = messageKey(account, cid, message.id);
      // Rewriting an unchanged thread costs reads only.
      const existing = rows.get(key);
      existing.onsuccess = () => {
        const row = existing.result as CachedMessageRow | undefined;
        if (row && row.seq === message.seq && sameJson(row.message, message)) return;
        const next: CachedMessageRow = { key, account, cid, seq: message.seq, message };
        rows.put(next);
        written++;
      };
    }
    const threads = tx.objectStore("threads");
    const key = threadKey(account, cid);
    const lowest = kept.reduce((low, m) => Math.min(low, m.seq), TOP);
    const found = threads.get(key);
    found.onsuccess = () => {
      const row = found.result as CachedThreadRow | undefined;
      const oldest = Math.min(lowest, row?.oldest ?? TOP);
      let more: boolean;
      if (sync) more = sync.bootstrapping;
      else if (!row || lowest <= row.oldest) more = hasMore;
      else more = row.hasMore;
      const next: CachedThreadRow = {
        ...row,
        ...(sync ? { sync } : {}),
        key,
        account,
        cid,
        at: this.now(),
        oldest,
        hasMore: more,
      };
      threads.put(next);
    };
    await done;
    return { saved: true, written };
  }

  /** The newest messages below `beforeSeq` (all when absent), oldest first; null for a thread not stored. */
  async read(account: string, cid: string, beforeSeq?: number): Promise<ThreadEntry | null> {
    const found = await this.readStored(account, cid, beforeSeq);
    if (found || beforeSeq !== undefined) return found;
    // Not in the message store: the earlier cache may still hold it.
    return (await this.migrateLegacy(account, cid)) ? this.readStored(account, cid, beforeSeq) : null;
  }

  private async readStored(account: string, cid: string, beforeSeq?: number): Promise<ThreadEntry | null> {
    const db = await this.messages.get();
    const tx = db.transaction(["messages", "threads"], "readonly");
    const done = transactionDone(tx);
    const limit = beforeSeq === undefined ? READ_LIMIT : READ_BEFORE_LIMIT;
    const row = requestResult(tx.objectStore("threads").get(threadKey(account, cid))) as Promise<CachedThreadRow | undefined>;
    const upperOpen = beforeSeq !== undefined;
    const upper: IDBValidKey = [account, cid, beforeSeq ?? TOP];
    const index = tx.objectStore("messages").index("conversation_seq");
    // Find the boundary with a key cursor that skips `limit` entries from the
    // top, then take the page in one request instead of one step per message.
    const page = new Promise<{ rows: CachedMessageRow[]; more: boolean }>((resolve, reject) => {
      const cursorRequest = index.openKeyCursor(IDBKeyRange.bound([account, cid, -TOP], upper, false, upperOpen), "prev");
      let advanced = false;
      cursorRequest.onerror = () => reject(cursorRequest.error ?? new Error("IndexedDB cursor failed"));
      cursorRequest.onsuccess = () => {
        const cursor = cursorRequest.result;
        if (cursor && !advanced) {
          advanced = true;
          cursor.advance(limit);
          return;
        }
        const lower: IDBValidKey = cursor ? cursor.key : [account, cid, -TOP];
        const all = index.getAll(IDBKeyRange.bound(lower, upper, cursor !== null, upperOpen));
        all.onerror = () => reject(all.error ?? new Error("IndexedDB read failed"));
        all.onsuccess = () => resolve({ rows: all.result as CachedMessageRow[], more: cursor !== null });
      };
    });
    const [thread, { rows, more }] = await Promise.all([row, page, done]);
    if (!thread) return null;
    return { messages: rows.map((r) => r.message), hasMore: more || thread.hasMore };
  }

  async syncRecord(account: string, cid: string): Promise<SyncRecord | undefined> {
    const db = await this.messages.get();
    const row = (await requestResult(db.transaction("threads", "readonly").objectStore("threads").get(threadKey(account, cid)))) as
      | CachedThreadRow
      | undefined;
    return row?.sync;
  }

  /** A thread kept only by the earlier cache moves into the message store. */
  private async migrateLegacy(account: string, cid: string): Promise<boolean> {
    let legacy: { messages?: unknown; hasMore?: unknown } | undefined;
    try {
      const db = await this.legacy.get();
      if (!db.objectStoreNames.contains("recent")) return false;
      legacy = (await requestResult(db.transaction("recent", "readonly").objectStore("recent").get(threadKey(account, cid)))) as
        | typeof legacy
        | undefined;
    } catch {
      return false;
    }
    if (!legacy) return false;
    const messages = Array.isArray(legacy.messages) ? (legacy.messages as Message[]) : [];
    await this.write(account, cid, messages, legacy.hasMore === true);
    return true;
  }

  async remove(account: string, cid: string): Promise<void> {
    const db = await this.messages.get();
    const tx = db.transaction(["messages", "threads"], "readwrite", { durability: "strict" });
    const done = transactionDone(tx);
    const range = IDBKeyRange.bound([account, cid, -TOP], [account, cid, TOP]);
    // A failed walk fails the transaction, which `done` reports.
    eachCursor(tx.objectStore("messages").index("conversation_seq").openCursor(range), (cursor) => {
      cursor.delete();
    }).catch(() => undefined);
    tx.objectStore("threads").delete(threadKey(account, cid));
    await done;
    await this.inLegacy("recent", (store) => store.delete(threadKey(account, cid)));
  }

  async clearAccount(account: string): Promise<void> {
    const db = await this.messages.get();
    const tx = db.transaction(["messages", "threads"], "readwrite", { durability: "strict" });
    const done = transactionDone(tx);
    for (const name of ["messages", "threads"]) {
      eachCursor(tx.objectStore(name).index("account").openCursor(IDBKeyRange.only(account)), (cursor) => {
        cursor.delete();
      }).catch(() => undefined);
    }
    await done;
    await this.inLegacy("recent", (store) => this.deleteAccountKeys(store, account));
    await this.clearLists(account);
  }

  async readList(account: string, key: string): Promise<ChatListSnapshotRow | null> {
    const db = await this.lists.get();
    if (!db.objectStoreNames.contains("lists")) return null;
    const row = await requestResult(db.transaction("lists", "readonly").objectStore("lists").get(listKey(account, key)));
    return (row as ChatListSnapshotRow | undefined) ?? null;
  }

  async writeList(account: string, key: string, snapshot: unknown): Promise<void> {
    const db = await this.lists.get();
    const tx = db.transaction("lists", "readwrite");
    const done = transactionDone(tx);
    const row: ChatListSnapshotRow = { key: listKey(account, key), account, at: this.now(), snapshot };
    tx.objectStore("lists").put(row);
    await done;
  }

  async clearLists(account: string): Promise<void> {
    const db = await this.lists.get();
    if (db.objectStoreNames.contains("lists")) {
      const tx = db.transaction("lists", "readwrite");
      const done = transactionDone(tx);
      this.deleteAccountKeys(tx.objectStore("lists"), account);
      await done;
    }
    await this.inLegacy("lists", (store) => this.deleteAccountKeys(store, account));
  }

  // Rows keyed by a JSON array that starts with the account: its keys sort
  // together, just after the text `["<account>",`.
  private deleteAccountKeys(store: IDBObjectStore, account: string): void {
    const prefix = JSON.stringify([account]).slice(0, -1) + ",";
    store.delete(IDBKeyRange.bound(prefix, prefix + "\uffff"));
  }

  private async inLegacy(name: string, change: (store: IDBObjectStore) => void): Promise<void> {
    const db = await this.legacy.get();
    if (!db.objectStoreNames.contains(name)) return;
    const tx = db.transaction(name, "readwrite");
    const done = transactionDone(tx);
    change(tx.objectStore(name));
    await done;
  }
}
