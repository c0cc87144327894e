// The window's side of the chat cache worker: one worker, started on first
// use and replaced after a crash; every request answers null when the worker
// fails, cannot start or does not answer in time.
import { clock } from "../../app/api/clock.js";
import type { CacheOp, CacheReply, CacheRequest } from "./protocol.js";

export const REQUEST_TIMEOUT_MS = 5_000;
export const NETWORK_TIMEOUT_MS = 60_000;

/** The part of a Worker the client uses; tests hand in their own. */
export interface WorkerLike {
  postMessage(message: CacheRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<CacheReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror?: ((event: MessageEvent) => void) | null;
}

export type WorkerFactory = () => WorkerLike;

function defaultFactory(): WorkerLike {
  return new Worker(new URL("./chatCache.worker.ts", import.meta.url), {
    type: "module",
    name: "vorpin-chat-cache",
  }) as unknown as WorkerLike;
}

export type CacheAsk = Omit<CacheRequest, "id">;

interface Pending {
  resolve(result: unknown): void;
  timer: unknown;
}

export class CacheWorkerClient {
  private worker: WorkerLike | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  constructor(private factory: WorkerFactory = defaultFactory) {}

  /** For tests: the next worker comes from `factory`; the current one ends. */
  replaceFactory(factory: WorkerFactory): void {
    this.factory = factory;
    this.fail();
  }

  ask<T = unknown>(request: CacheAsk): Promise<T | null> {
    const worker = this.start();
    if (!worker) return Promise.resolve(null);
    const id = this.nextId++;
    const limit = request.op === "sync" || request.op === "discover" ? NETWORK_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
    return new Promise<T | null>((resolve) => {
      const timer = clock().setTimeout(() => this.settle(id, null), limit);
      this.pending.set(id, { resolve: resolve as (r: unknown) => void, timer });
      try {
        worker.postMessage({ ...request, id });
      } catch {
        this.settle(id, null);
      }
    });
  }

  private start(): WorkerLike | null {
    if (this.worker) return this.worker;
    let worker: WorkerLike;
    try {
      worker = this.factory();
    } catch {
      return null;
    }
    worker.onmessage = (event) => {
      if (this.worker !== worker) return;
      const reply = event.data;
      if (reply && typeof reply.id === "number") this.settle(reply.id, reply.result ?? null);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (this.worker === worker) this.fail();
    };
    worker.onmessageerror = () => {
      if (this.worker === worker) this.fail();
    };
    this.worker = worker;
    return worker;
  }

  /** Ends the worker and answers everything pending with null; the next request starts a new one. */
  fail(): void {
    const worker = this.worker;
    this.worker = null;
    try {
      worker?.terminate();
    } catch {
      // Already gone.
    }
    for (const id of [...this.pending.keys()]) this.settle(id, null);
  }

  private settle(id: number, result: unknown): void {
    const entry = this.pending.get(id);
    // A late answer finds nothing to settle.
    if (!entry) return;
    this.pending.delete(id);
    clock().clearTimeout(entry.timer);
    entry.resolve(result);
  }

  get waiting(): number {
    return this.pending.size;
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
