// For tests: an outbox worker that runs in the test's own thread against the
// global IndexedDB (fake-indexeddb under jsdom).
import { SerialQueue } from "../../app/workers/queue.js";
import { OutboxDatabase, type OutboxReply, type OutboxRequest } from "./database.js";
import type { OutboxWorkerLike } from "./client.js";

export interface InProcessWorker extends OutboxWorkerLike {
  requests: OutboxRequest[];
  terminated: boolean;
  /** Stops answering; requests still arrive. */
  hold(): void;
  /** Reports a worker error, as a crashed worker does. */
  crash(): void;
}

export function inProcessWorker(factory: IDBFactory = indexedDB): InProcessWorker {
  const database = new OutboxDatabase(factory);
  let holding = false;
  const queue = new SerialQueue();
  const worker: InProcessWorker = {
    requests: [],
    terminated: false,
    onmessage: null,
    onerror: null,
    postMessage(request) {
      const copy = structuredClone(request);
      worker.requests.push(copy);
      if (holding) return;
      void queue.run(async () => {
        const reply: OutboxReply = await database.handle(copy);
        if (!worker.terminated) worker.onmessage?.(new MessageEvent("message", { data: structuredClone(reply) }));
      });
    },
    terminate() {
      worker.terminated = true;
      database.close();
    },
    hold() {
      holding = true;
    },
    crash() {
      worker.onerror?.(new Event("error"));
    },
  };
  return worker;
}

/** Deletes the outbox database, closing this window's connection first. */
export function deleteDatabase(name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => resolve();
  });
}
