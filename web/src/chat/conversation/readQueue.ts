// My read position of one conversation: only forward, one POST at a time, backed off on failure.
import { clock } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/errors.js";

/** Delay before the next read POST after `failures` failures in a row. */
export function readRetryDelay(failures: number): number {
  return Math.min(30_000, 1_000 * 2 ** Math.min(failures, 5));
}

export interface ReadQueueOptions {
  /** POSTs the position; answers the service's `last_read_seq`. */
  post(seq: number): Promise<number | undefined>;
  saved(): void;
}

export class ReadQueue {
  private target = 0;
  private asked = 0;
  private saved = 0;
  private failures = 0;
  private running = false;
  private timer: unknown = null;
  private stopped = false;

  constructor(private readonly options: ReadQueueOptions) {}

  /** False when `seq` is not above what was already asked for. */
  mark(seq: number): boolean {
    if (this.stopped || !(seq > this.asked)) return false;
    this.asked = seq;
    this.target = seq;
    this.run();
    return true;
  }

  /** What the service already has (a read position of a page). */
  confirmed(seq: number): void {
    if (seq > this.saved) this.saved = seq;
  }

  /** Focus, coming online or a reconnect: a waiting retry goes now. */
  now(): void {
    if (this.timer === null) return;
    this.cancelTimer();
    this.run();
  }

  stop(): void {
    this.stopped = true;
    this.cancelTimer();
  }

  private run(): void {
    if (this.stopped || this.running || !(this.target > this.saved)) return;
    this.cancelTimer();
    this.running = true;
    const seq = this.target;
    this.options.post(seq).then(
      (answered) => {
        const confirmed = typeof answered === "number" && Number.isFinite(answered) ? answered : seq;
        this.saved = Math.max(this.saved, confirmed);
        this.failures = 0;
        if (!this.stopped) this.options.saved();
      },
      (failure: unknown) => {
        const status = failure instanceof ApiError ? failure.status : 0;
        if (status === 401 || status === 403 || status === 404) this.target = this.saved;
        else this.failures++;
      },
    ).finally(() => {
      this.running = false;
      if (!this.stopped && this.target > this.saved) {
        this.timer = clock().setTimeout(() => {
          this.timer = null;
          this.run();
        }, readRetryDelay(this.failures));
      }
    });
  }

  private cancelTimer(): void {
    if (this.timer !== null) clock().clearTimeout(this.timer);
    this.timer = null;
  }
}
