// The window's side of a cache worker: one worker, started on first use and
// replaced after a crash, numbered requests, and a time limit per request.
import { clock } from "../api/clock.js";

/** The part of a Worker the client uses; tests hand in their own. */
export interface WorkerLike<Request, Reply> {
  postMessage(message: Request): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<Reply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror?: ((event: MessageEvent) => void) | null;
}

export type WorkerFactory<Request, Reply> = () => WorkerLike<Request, Reply>;

/** A request the worker did not answer: it could not start, failed, or ran out of time. */
export class WorkerGone extends Error {
  constructor(readonly reason: "start" | "failed" | "timeout" | "post") {
    super(`worker ${reason}`);
  }
}

interface Pending<Reply> {
  resolve(reply: Reply): void;
  reject(error: WorkerGone): void;
  timer: unknown;
}

export class WorkerClient<Request, Reply> {
  private worker: WorkerLike<Request, Reply> | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending<Reply>>();

  /** `replyTo` names the request a message of the worker answers; other messages go to `unasked`. */
  constructor(
    private factory: WorkerFactory<Request, Reply>,
    private readonly replyTo: (reply: Reply) => number | undefined,
    private readonly unasked: (message: Reply) => void = () => {},
  ) {}

  /** For tests: the next worker comes from `factory`; the current one ends. */
  replaceFactory(factory: WorkerFactory<Request, Reply>): void {
    this.factory = factory;
    this.fail();
  }

  /**
   * Posts the request made for the next number (counting from 1 per window) and
   * resolves with its answer; rejects with WorkerGone, after `limitMs` at the latest when given.
   */
  request(make: (id: number) => Request, limitMs?: number): Promise<Reply> {
    let worker: WorkerLike<Request, Reply>;
    try {
      worker = this.start();
    } catch {
      return Promise.reject(new WorkerGone("start"));
    }
    const id = this.nextId++;
    return new Promise<Reply>((resolve, reject) => {
      const timer = limitMs === undefined ? null : clock().setTimeout(() => this.settle(id, new WorkerGone("timeout")), limitMs);
      this.pending.set(id, { resolve, reject, timer });
      try {
        worker.postMessage(make(id));
      } catch {
        // This request could not be cloned or sent; the worker itself is fine.
        this.settle(id, new WorkerGone("post"));
      }
    });
  }

  private start(): WorkerLike<Request, Reply> {
    if (this.worker) return this.worker;
    const worker = this.factory();
    worker.onmessage = (event) => {
      // A replaced worker's late answers find nothing to settle.
      if (this.worker !== worker) return;
      const message = event.data;
      const id = message == null ? undefined : this.replyTo(message);
      if (id === undefined) this.unasked(message);
      else this.settle(id, message);
    };
    worker.onerror = (event) => {
      // Handled here: every pending request answers, so the page need not report it.
      event.preventDefault?.();
      if (this.worker === worker) this.fail();
    };
    worker.onmessageerror = () => {
      if (this.worker === worker) this.fail();
    };
    this.worker = worker;
    return worker;
  }

  /** Ends the worker and fails everything pending; the next request starts a new one. */
  fail(): void {
    const worker = this.worker;
    this.worker = null;
    try {
      worker?.terminate();
    } catch {
      // Already gone.
    }
    for (const id of [...this.pending.keys()]) this.settle(id, new WorkerGone("failed"));
  }

  private settle(id: number, outcome: Reply | WorkerGone): void {
    const entry = this.pending.get(id);
    if (!entry) return;
    this.pending.delete(id);
    if (entry.timer !== null) clock().clearTimeout(entry.timer);
    if (outcome instanceof WorkerGone) entry.reject(outcome);
    else entry.resolve(outcome);
  }

  /** Requests still waiting for an answer. */
  get waiting(): number {
    return this.pending.size;
  }
}
