// The outbox database and the operations the outbox worker answers. Kept apart
// from the worker's message wiring so it runs against any IndexedDB factory.
import { LazyDatabase } from "../../app/workers/idb.js";
import type { Message } from "../types.js";

export const OUTBOX_DB = "vorpin.outbox.v1";
const STORE = "messages";

export const NOT_SAVED = "Outgoing message was not saved.";
export const SAVE_FAILED = "Could not save outgoing message.";
export const UNKNOWN_OP = "Unknown outgoing-message operation";
export const BLOCKED = "Outgoing-message storage is blocked. Close older Vorpin windows and retry.";

export type OutboxOp = "count" | "save" | "remove" | "read" | "clear" | "dropConversation";

export interface OutboxRequest {
  request: number;
  op: OutboxOp | string;
  /** The sign-in uid: rows are keyed and indexed by it. */
  account: string;
  message?: Message;
  /** For `save`: the account's person id, which its own messages carry as `author_id`. */
  person?: string;
  id?: string;
  conversation?: string;
}

export type OutboxReply = { request: number; result: unknown } | { request: number; error: string };

export interface OutboxRow {
  /** The JSON text of [uid, message id]. */
  key: string;
  /** The sign-in uid. */
  account: string;
  message: Message;
}

export function outboxKey(account: string, messageId: string): string {
  return JSON.stringify([account, messageId]);
}

/** The copy as kept: always reads as not sent, and without links that would expire. */
export function storedCopy(message: Message): Message {
  return {
    ...message,
    status: "failed",
    attachments: (message.attachments ?? []).map((attachment) => ({ ...attachment, url: null, thumb_url: null })),
  };
}

function errorText(error: unknown, fallback: string): string {
  if (error && typeof error === "object" && "message" in error) {
    const text = (error as { message: unknown }).message;
    if (typeof text === "string" && text) return text;
  }
  return fallback;
}

class Refusal extends Error {}

/** One open database per instance; reopened after another page's version change closed it. */
export class OutboxDatabase {
  private readonly db: LazyDatabase;

  constructor(factory: IDBFactory) {
    this.db = new LazyDatabase(
      factory,
      OUTBOX_DB,
      1,
      (db) => {
        const store = db.createObjectStore(STORE, { keyPath: "key" });
        store.createIndex("account", "account");
      },
      { blocked: BLOCKED, failed: SAVE_FAILED },
    );
  }

  async handle(request: OutboxRequest): Promise<OutboxReply> {
    try {
      const result = await this.run(request);
      return { request: request.request, result };
    } catch (error) {
      return { request: request.request, error: errorText(error, SAVE_FAILED) };
    }
  }

  close(): void {
    void this.db.close();
  }

  private async run(request: OutboxRequest): Promise<unknown> {
    switch (request.op) {
      case "count":
        return this.transact("readonly", (store, done) => {
          const counting = store.index("account").count(IDBKeyRange.only(request.account));
          counting.onsuccess = () => done(counting.result);
        });
      case "read":
        return this.transact("readonly", (store, done) => {
          const reading = store.index("account").getAll(IDBKeyRange.only(request.account));
          reading.onsuccess = () =>
            done(
              (reading.result as OutboxRow[])
                .map((row) => row.message)
                .filter((message) => message?.conversation_id === request.conversation),
            );
        });
      case "save":
        return this.transact("readwrite", (store, done, transaction) => {
          const message = request.message;
          if (!message || !request.person || message.author_id !== request.person || !message.id || !message.conversation_id) {
            transaction.abort();
            return;
          }
          const row: OutboxRow = { key: outboxKey(request.account, message.id), account: request.account, message: storedCopy(message) };
          store.put(row);
          done(null);
        });
      case "remove":
        return this.transact("readwrite", (store, done) => {
          if (typeof request.id === "string") store.delete(outboxKey(request.account, request.id));
          done(null);
        });
      case "clear":
      case "dropConversation":
        return this.transact("readwrite", (store, done) => {
          const cursor = store.index("account").openCursor(IDBKeyRange.only(request.account));
          cursor.onsuccess = () => {
            const at = cursor.result;
            if (!at) return done(null);
            const row = at.value as OutboxRow;
            if (request.op === "clear" || row.message?.conversation_id === request.conversation) at.delete();
            at.continue();
          };
        });
      default:
        throw new Refusal(UNKNOWN_OP);
    }
  }

  /** Runs `body` in one transaction and answers once the transaction completes. */
  private async transact(
    mode: IDBTransactionMode,
    body: (store: IDBObjectStore, done: (result: unknown) => void, transaction: IDBTransaction) => void,
  ): Promise<unknown> {
    const db = await this.db.get();
    return new Promise((resolve, reject) => {
      // Strict durability: once a save answers, the row survives a crash.
      const transaction = db.transaction(STORE, mode, { durability: "strict" });
      let result: unknown = null;
      transaction.oncomplete = () => resolve(result);
      transaction.onabort = () => reject(new Error(errorText(transaction.error, NOT_SAVED)));
      transaction.onerror = () => undefined;
      try {
        body(transaction.objectStore(STORE), (value) => (result = value), transaction);
      } catch (error) {
        try {
          transaction.abort();
        } catch {
          // Already finished.
        }
        reject(new Error(errorText(error, SAVE_FAILED)));
      }
    });
  }
}
