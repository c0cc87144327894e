// The outbox worker: owns "vorpin.outbox.v1" for its window and answers one request at a time.
import { OutboxDatabase, type OutboxRequest } from "./database.js";

const database = new OutboxDatabase(indexedDB);
let queue: Promise<unknown> = Promise.resolve();

self.addEventListener("message", (event: MessageEvent<OutboxRequest>) => {
  const request = event.data;
  queue = queue.then(async () => {
    const reply = await database.handle(request);
    self.postMessage(reply);
  });
});
