// The chat cache worker: owns the chat databases of its window.
import { serveRequests } from "../../app/workers/serve.js";
import type { CacheReply, CacheRequest } from "./protocol.js";
import { ChatCacheCore } from "./workerCore.js";

const core = new ChatCacheCore({ indexedDB });

serveRequests<CacheRequest, CacheReply>(async (request) => ({ id: request.id, result: await core.handle(request) }));
