// The chat cache worker's request handling: one serial queue for storage,
// network steps beside it, and generation counters so that a sign-out or a
// removal voids work that started before it.
import { Generations, SerialQueue } from "../../app/workers/index.js";
import { isStored, type Message } from "../types.js";
import {
  threadKey,
  type CacheRequest,
  type DiscoverProject,
  type DiscoverResult,
  type SyncRecord,
  type SyncResult,
} from "./protocol.js";
import { ChatStore } from "./store.js";

export const REQUEST_LIMIT_MS = 20_000;
export const DISCOVER_LIMIT_MS = 45_000;
export const DISCOVER_PARALLEL = 3;
export const SYNC_PAGE = 100;

class SyncFailure extends Error {
  constructor(
    message: string,
    readonly status = 0,
  ) {
    super(message);
  }
}

const CANCELLED = Symbol("cancelled");

interface SyncAsk {
  base: string | undefined;
  token: string | undefined;
  person: string | undefined;
}

export interface WorkerCoreOptions {
  indexedDB: IDBFactory;
  fetch?: typeof fetch;
  now?: () => number;
}

export class ChatCacheCore {
  readonly store: ChatStore;
  private readonly queue = new SerialQueue();
  private readonly accountGen = new Generations();
  private readonly threadGen = new Generations();
  private readonly syncing = new Map<string, Promise<SyncResult>>();
  private readonly fetch: typeof fetch;
  private readonly now: () => number;

  constructor(options: WorkerCoreOptions) {
    this.now = options.now ?? (() => Date.now());
    this.store = new ChatStore(options.indexedDB, this.now);
    this.fetch = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
  }

  /** Runs one request; every failure answers null. */
  async handle(request: CacheRequest): Promise<unknown> {
    // Counters move on arrival, so a sync already under way sees the change.
    if (request.op === "clearAccount") this.accountGen.raise(request.account);
    if (request.op === "remove" && request.cid !== undefined) this.threadGen.raise(threadKey(request.account, request.cid));
    try {
      return await this.run(request);
    } catch {
      return null;
    }
  }

  private run(r: CacheRequest): Promise<unknown> {
    const cid = r.cid ?? "";
    switch (r.op) {
      case "read":
        return this.queued(() => this.store.read(r.account, cid));
      case "readBefore":
        return this.queued(() => this.store.read(r.account, cid, Number(r.beforeSeq)));
      case "write":
        return this.queued(() => this.store.write(r.account, cid, r.messages ?? [], r.hasMore === true));
      case "remove":
        return this.queued(async () => (await this.store.remove(r.account, cid), null));
      case "clearAccount":
        return this.queued(async () => (await this.store.clearAccount(r.account), null));
      case "readList":
        return this.queued(() => this.store.readList(r.account, cid));
      case "writeList":
        return this.queued(async () => (await this.store.writeList(r.account, cid, r.snapshot), null));
      case "clearLists":
        return this.queued(async () => (await this.store.clearLists(r.account), null));
      case "sync":
        return this.sync(r.account, cid, r.base, r.token, r.person);
      case "discover":
        return this.discover(r.base, r.token, r.projects ?? []);
      default:
        return Promise.resolve(null);
    }
  }

  /** Strictly one storage step after another, in arrival order; a failure does not stop the queue. */
  queued<T>(step: () => Promise<T>): Promise<T> {
    return this.queue.run(step);
  }

  /** One sync step of a thread; a second request while one runs gets the same answer. */
  sync(account: string, cid: string, base?: string, token?: string, person?: string): Promise<SyncResult> {
    const key = threadKey(account, cid);
    const running = this.syncing.get(key);
    if (running) return running;
    const step = this.syncStep(account, cid, { base, token, person }).finally(() => this.syncing.delete(key));
    this.syncing.set(key, step);
    return step;
  }

  private async syncStep(account: string, cid: string, ask: SyncAsk): Promise<SyncResult> {
    const key = threadKey(account, cid);
    const accountValid = this.accountGen.since(account);
    const threadValid = this.threadGen.since(key);
    const valid = () => accountValid() && threadValid();
    try {
      try {
        return await this.syncOnce(account, cid, ask, valid, false);
      } catch (error) {
        if (!(error instanceof SyncFailure) || error.status !== 400) throw error;
        // The service no longer knows the cursor: start over from a new baseline.
        return await this.syncOnce(account, cid, ask, valid, true);
      }
    } catch (error) {
      const status = error instanceof SyncFailure ? error.status : 0;
      if (status === 403 || status === 404) {
        this.threadGen.raise(key);
        await this.queued(() => this.store.remove(account, cid)).catch(() => undefined);
      }
      return { saved: false, status };
    }
  }

  private async syncOnce(
    account: string,
    cid: string,
    { base, token, person }: SyncAsk,
    valid: () => boolean,
    fresh: boolean,
  ): Promise<SyncResult> {
    if (!base || !token) throw new SyncFailure("Signed-out sync");
    const path = "/conversations/" + encodeURIComponent(cid);
    let record = fresh ? undefined : await this.queued(() => this.store.syncRecord(account, cid));
    if (!record) {
      const baseline = (await this.get(base, token, path + "/sync")) as { bootstrap?: unknown; cursor?: unknown } | null;
      if (baseline?.bootstrap !== true || typeof baseline.cursor !== "string") throw new SyncFailure("Invalid baseline");
      record = { cursor: baseline.cursor, bootstrapping: true, afterSeq: 0 };
    }

    let page: Message[];
    let more: boolean;
    let next: SyncRecord;
    if (record.bootstrapping) {
      const answer = (await this.get(base, token, `${path}/messages?after_seq=${record.afterSeq}&limit=${SYNC_PAGE}`)) as {
        messages?: unknown;
        has_more?: unknown;
      } | null;
      if (!Array.isArray(answer?.messages)) throw new SyncFailure("Invalid history");
      page = answer.messages as Message[];
      const highest = highestSeq(page, record.afterSeq);
      const raised = highest > record.afterSeq;
      next = { cursor: record.cursor, bootstrapping: answer.has_more === true && raised, afterSeq: highest };
      more = true;
    } else {
      const answer = (await this.get(base, token, `${path}/sync?cursor=${encodeURIComponent(record.cursor)}`)) as {
        messages?: unknown;
        cursor?: unknown;
        bootstrap?: unknown;
        has_more?: unknown;
      } | null;
      if (!Array.isArray(answer?.messages) || typeof answer.cursor !== "string" || answer.bootstrap === true) {
        throw new SyncFailure("Invalid delta");
      }
      page = answer.messages as Message[];
      next = { ...record, cursor: answer.cursor };
      more = answer.has_more === true;
    }

    if (!valid()) return { cancelled: true };
    const saved = await this.queued(async () =>
      valid() ? await this.store.write(account, cid, page, next.bootstrapping, next) : CANCELLED,
    );
    if (saved === CANCELLED) return { cancelled: true };
    const theirs = page.filter((m) => m && (person === undefined || m.author_id !== person));
    return { saved: true, more, messages: page, count: page.length, deliveredSeq: highestSeq(theirs, 0) };
  }

  private async get(base: string, token: string, path: string, limitMs = REQUEST_LIMIT_MS): Promise<unknown> {
    let response: Response;
    try {
      response = await this.fetch(base + "/api/v1" + path, {
        headers: { Authorization: "Bearer " + token },
        signal: AbortSignal.timeout(limitMs),
      });
    } catch {
      throw new SyncFailure("Sync unavailable", 0);
    }
    if (response.status < 200 || response.status > 299) throw new SyncFailure("Sync unavailable", response.status);
    try {
      return await response.json();
    } catch {
      return null;
    }
  }

  async discover(base: string | undefined, token: string | undefined, projects: readonly DiscoverProject[]): Promise<DiscoverResult> {
    if (!base || !token) return { ids: [], complete: false };
    const pairs = projects.flatMap((p) => (Array.isArray(p.scopes) ? p.scopes.map((scope) => [p.key, scope] as const) : []));
    const started = this.now();
    const ids = new Set<string>();
    let complete = true;
    let next = 0;
    const runner = async () => {
      for (;;) {
        const pair = pairs[next++];
        if (!pair) return;
        const left = DISCOVER_LIMIT_MS - (this.now() - started);
        if (left <= 0) {
          complete = false;
          continue;
        }
        try {
          const path = `/projects/${encodeURIComponent(pair[0])}/conversations?scope=${encodeURIComponent(pair[1])}`;
          const answer = (await this.get(base, token, path, Math.min(REQUEST_LIMIT_MS, left))) as { conversations?: unknown } | null;
          if (!Array.isArray(answer?.conversations)) {
            complete = false;
            continue;
          }
          for (const c of answer.conversations as { id?: unknown }[]) if (typeof c?.id === "string") ids.add(c.id);
        } catch {
          complete = false;
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(DISCOVER_PARALLEL, pairs.length) }, runner));
    return { ids: [...ids], complete };
  }
}

function highestSeq(messages: readonly Message[], floor: number): number {
  let high = floor;
  for (const m of messages) if (m && isStored(m) && m.seq > high) high = m.seq;
  return high;
}
