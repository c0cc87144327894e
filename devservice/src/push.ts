import { randomUUID } from "node:crypto";

export interface PushedEvent {
  id: string;
  person: string;
  event: string;
  data: unknown;
  at: string;
}

export type PushListener = (event: PushedEvent) => void;

/**
 * Events waiting for a person's realtime socket. A socket registers a listener and takes what
 * was queued for its person before it connected.
 */
export class PushQueue {
  private queued: PushedEvent[] = [];
  private listeners = new Set<PushListener>();

  push(person: string, event: string, data: unknown): PushedEvent {
    const item = { id: randomUUID(), person, event, data, at: new Date().toISOString() };
    this.queued.push(item);
    for (const listener of this.listeners) listener(item);
    return item;
  }

  list(person?: string): PushedEvent[] {
    return this.queued.filter((e) => person === undefined || e.person === person);
  }

  /** Removes and returns what is queued for one person. */
  take(person: string): PushedEvent[] {
    const mine = this.queued.filter((e) => e.person === person);
    this.queued = this.queued.filter((e) => e.person !== person);
    return mine;
  }

  onPush(listener: PushListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  clear(): void {
    this.queued = [];
  }
}
