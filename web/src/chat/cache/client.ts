// The window's side of the chat cache worker. Every request answers null when
// the worker fails, cannot start or does not answer in time.
import { WorkerClient, type WorkerFactory as KitFactory, type WorkerLike as KitWorker } from "../../app/workers/index.js";
import type { CacheOp, CacheReply, CacheRequest } from "./protocol.js";

export const REQUEST_TIMEOUT_MS = 5_000;
export const NETWORK_TIMEOUT_MS = 60_000;

export type WorkerLike = KitWorker<CacheRequest, CacheReply>;
export type WorkerFactory = KitFactory<CacheRequest, CacheReply>;

function defaultFactory(): WorkerLike {
  return new Worker(new URL("./chatCache.worker.ts", import.meta.url), {
    type: "module",
    name: "vorpin-chat-cache",
  }) as unknown as WorkerLike;
}

export type CacheAsk = Omit<CacheRequest, "id">;

export class CacheWorkerClient {
  private readonly client: WorkerClient<CacheRequest, CacheReply>;

  constructor(factory: WorkerFactory = defaultFactory) {
    this.client = new WorkerClient(factory, (reply) => (typeof reply.id === "number" ? reply.id : undefined));
  }

  /** For tests: the next worker comes from `factory`; the current one ends. */
  replaceFactory(factory: WorkerFactory): void {
    this.client.replaceFactory(factory);
  }

  ask<T = unknown>(request: CacheAsk): Promise<T | null> {
    const limit = request.op === "sync" || request.op === "discover" ? NETWORK_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
    return this.client.request((id) => ({ ...request, id }), limit).then(
      (reply) => (reply.result ?? null) as T | null,
      () => null,
    );
  }

  /** Ends the worker and answers everything pending with null; the next request starts a new one. */
  fail(): void {
    this.client.fail();
  }

  get waiting(): number {
    return this.client.waiting;
  }
}

let shared: CacheWorkerClient | null = null;

/** The window's one worker client. */
export function cacheWorker(): CacheWorkerClient {
  shared ??= new CacheWorkerClient();
  return shared;
}

export function askCache<T = unknown>(op: CacheOp, fields: Omit<CacheAsk, "op">): Promise<T | null> {
  return cacheWorker().ask<T>({ ...fields, op });
}
