// The outbox worker: owns "vorpin.outbox.v1" for its window and answers one request at a time.
import { SerialQueue } from "../../app/workers/queue.js";
import { serveRequests } from "../../app/workers/serve.js";
import { OutboxDatabase, type OutboxReply, type OutboxRequest } from "./database.js";

const database = new OutboxDatabase(indexedDB);
const queue = new SerialQueue();

serveRequests<OutboxRequest, OutboxReply>((request) => queue.run(() => database.handle(request)));
