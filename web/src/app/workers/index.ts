// The kit every cache worker is built from: the window's client, the worker's
// answering loop, the serial storage queue, generation counters and IndexedDB steps.
export { WorkerClient, WorkerGone, type WorkerFactory, type WorkerLike } from "./client.js";
export { Generations } from "./generations.js";
export { eachCursor, LazyDatabase, requestResult, transactionDone, type OpenFailures } from "./idb.js";
export { SerialQueue } from "./queue.js";
export { serveRequests, type WorkerScope } from "./serve.js";
