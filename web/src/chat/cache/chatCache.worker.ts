// The chat cache worker: owns the chat databases of its window.
import { ChatCacheCore } from "./workerCore.js";
import type { CacheReply, CacheRequest } from "./protocol.js";

const core = new ChatCacheCore({ indexedDB });

self.addEventListener("message", (event: MessageEvent<CacheRequest>) => {
  const request = event.data;
  void core.handle(request).then((result) => {
    const reply: CacheReply = { id: request.id, result };
    self.postMessage(reply);
  });
});
