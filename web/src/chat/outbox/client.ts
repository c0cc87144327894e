// The main thread's side of the outbox: requests to the outbox worker, the
// account check before a save and the one-time move of legacy local-storage rows.
// Rows are keyed by the account's sign-in uid; its own messages carry its
// person id as `author_id`, so a save names both.
import { readAccountSlots } from "../../app/accounts/accountList.js";
import { WorkerClient, WorkerGone, type WorkerFactory, type WorkerLike } from "../../app/workers/index.js";
import type { Message } from "../types.js";
import type { OutboxReply, OutboxRequest } from "./database.js";

export const OTHER_ACCOUNT = "This message belongs to another account.";
export const WORKER_FAILED = "Could not save this message on your device. Your draft has been kept.";
export const LEGACY_PREFIX = "vorpin.unsent.v1.";
/** A save that takes longer is given up and its worker replaced, so a stuck worker cannot freeze sending. */
export const SAVE_LIMIT_MS = 10_000;

/** What the client needs of a worker; tests hand in one that runs in-process. */
export type OutboxWorkerLike = WorkerLike<OutboxRequest, OutboxReply>;

export type OutboxWorkerFactory = WorkerFactory<OutboxRequest, OutboxReply>;

/** The person id of a signed-in uid, or null when not known (yet). */
export type PersonLookup = (account: string) => string | null;

const signedInPerson: PersonLookup = (account) => readAccountSlots().find((entry) => entry.uid === account)?.userId || null;

const defaultFactory: OutboxWorkerFactory = () =>
  new Worker(new URL("./outbox.worker.ts", import.meta.url), { type: "module", name: "outbox" }) as unknown as OutboxWorkerLike;

type Body = Omit<OutboxRequest, "request">;

export class OutboxClient {
  private readonly client: WorkerClient<OutboxRequest, OutboxReply>;
  private readonly migrations = new Map<string, Promise<void>>();

  /** `personOf` names the author id of a uid's legacy rows; the account list knows it for every signed-in slot. */
  constructor(
    factory: OutboxWorkerFactory = defaultFactory,
    private readonly personOf: PersonLookup = signedInPerson,
  ) {
    this.client = new WorkerClient(factory, (reply) => (typeof reply.request === "number" ? reply.request : undefined));
  }

  /** Replaces how workers are made (tests); the running one is ended. */
  useFactory(factory: OutboxWorkerFactory = defaultFactory): void {
    this.client.replaceFactory(factory);
    this.migrations.clear();
  }

  async count(account: string): Promise<number> {
    await this.migrate(account);
    return (await this.ask({ op: "count", account })) as number;
  }

  /** `account` is the sign-in uid, `person` its person id: the message must be the person's own. */
  async save(account: string, message: Message, person: string): Promise<void> {
    if (!belongsTo(person, message)) throw new Error(OTHER_ACCOUNT);
    await this.migrate(account, person);
    await this.ask({ op: "save", account, message, person }, SAVE_LIMIT_MS);
  }

  async read(account: string, conversation: string): Promise<Message[]> {
    await this.migrate(account);
    const result = await this.ask({ op: "read", account, conversation });
    return Array.isArray(result) ? (result as Message[]) : [];
  }

  async remove(account: string, id: string): Promise<void> {
    await this.migrate(account);
    await this.ask({ op: "remove", account, id });
  }

  /** Drops the rows of a conversation that can no longer be sent to. */
  async removeConversation(account: string, conversation: string): Promise<void> {
    await this.migrate(account);
    await this.ask({ op: "dropConversation", account, conversation });
  }

  /** Every row of the account (its sign-out). */
  async clear(account: string): Promise<void> {
    await this.ask({ op: "clear", account });
    // Legacy rows of a signed-out account must not come back at the next sign-in.
    for (const key of legacyKeys()) {
      const parsed = parseLegacyKey(key);
      if (parsed?.[0] === account) localStorage.removeItem(key);
    }
  }

  private migrate(account: string, known?: string): Promise<void> {
    let running = this.migrations.get(account);
    if (!running) {
      const person = known || this.personOf(account);
      // Without the person id no legacy row can be checked; a later operation moves them.
      if (!person) return Promise.resolve();
      running = this.moveLegacy(account, person);
      this.migrations.set(account, running);
      // A failed move is forgotten, so the next operation tries again.
      running.catch(() => {
        if (this.migrations.get(account) === running) this.migrations.delete(account);
      });
    }
    return running;
  }

  private async moveLegacy(account: string, person: string): Promise<void> {
    for (const key of legacyKeys()) {
      const parsed = parseLegacyKey(key);
      if (!parsed || parsed[0] !== account) continue;
      let message: unknown;
      try {
        message = JSON.parse(localStorage.getItem(key) ?? "");
      } catch {
        continue;
      }
      if (!isLegacyMessage(message, person, parsed[1])) continue;
      await this.ask({ op: "save", account, message, person });
      localStorage.removeItem(key);
    }
  }

  /**
   * Only saves have a time limit; past it the worker is ended (with whatever it
   * still holds) and the next request starts a new one. A worker that fails or
   * cannot start (none here) keeps nothing.
   */
  private async ask(body: Body, limitMs?: number): Promise<unknown> {
    let reply: OutboxReply;
    try {
      reply = await this.client.request((request) => ({ ...body, request }), limitMs);
    } catch (failure) {
      if (failure instanceof WorkerGone && failure.reason === "timeout") this.client.fail();
      throw new Error(WORKER_FAILED);
    }
    if ("error" in reply) throw new Error(reply.error);
    return reply.result;
  }
}

function belongsTo(person: string, message: Message | null | undefined): boolean {
  return !!person && !!message && message.author_id === person && !!message.id && !!message.conversation_id;
}

function legacyKeys(): string[] {
  let storage: Storage;
  try {
    storage = localStorage;
  } catch {
    return [];
  }
  const keys: string[] = [];
  for (let index = 0; index < storage.length; index++) {
    const key = storage.key(index);
    if (key?.startsWith(LEGACY_PREFIX)) keys.push(key);
  }
  return keys;
}

function parseLegacyKey(key: string): [string, string] | null {
  try {
    const value: unknown = JSON.parse(key.slice(LEGACY_PREFIX.length));
    if (Array.isArray(value) && value.length === 2 && typeof value[0] === "string" && typeof value[1] === "string") {
      return [value[0], value[1]];
    }
  } catch {
    // Not one of ours.
  }
  return null;
}

function isLegacyMessage(value: unknown, person: string, id: string): value is Message {
  if (!value || typeof value !== "object") return false;
  const message = value as Partial<Message>;
  return (
    message.author_id === person &&
    message.id === id &&
    typeof message.conversation_id === "string" &&
    message.conversation_id !== "" &&
    typeof message.body === "string" &&
    Array.isArray(message.attachments)
  );
}
