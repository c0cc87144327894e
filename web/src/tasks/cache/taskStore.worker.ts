// The task cache worker: owns the task database of its page.
import { serveRequests } from "../../app/workers/serve.js";
import type { TaskStoreReply, TaskStoreRequest } from "./protocol.js";
import { TaskCacheCore } from "./workerCore.js";

const core = new TaskCacheCore({ indexedDB, post: (message) => self.postMessage(message) });

serveRequests<TaskStoreRequest, TaskStoreReply>(async (request) => ({ id: request.id, value: await core.handle(request) }));
