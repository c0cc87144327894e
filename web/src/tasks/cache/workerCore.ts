// The task cache worker's request handling: one serial queue for every store
// step, the network part of a fetch beside it, a clear generation per account
// and a change counter per workspace, so that nothing older overwrites newer.
import { Generations, SerialQueue } from "../../app/workers/index.js";
import { workspaceKey } from "../scope.js";
import type { TaskListData } from "../types.js";
import type { ChangedMessage, ClearedMessage, FetchStatus, TaskStoreRequest } from "./protocol.js";
import { TaskDatabase } from "./store.js";

export const FETCH_LIMIT_MS = 30_000;
export const UNKNOWN_OP = "Unknown task storage operation";

export interface TaskCoreOptions {
  indexedDB: IDBFactory;
  fetch?: typeof fetch;
  now?: () => number;
  /** Messages the worker sends unasked. */
  post(message: ChangedMessage | ClearedMessage): void;
}

class Denied extends Error {}

export class TaskCacheCore {
  readonly db: TaskDatabase;
  private readonly queue = new SerialQueue();
  private readonly clears = new Generations();
  private readonly changes = new Generations();
  /** Clears per account still waiting in the queue. */
  private readonly clearing = new Map<string, number>();
  private readonly fetch: typeof fetch;
  private readonly post: TaskCoreOptions["post"];

  constructor(options: TaskCoreOptions) {
    this.db = new TaskDatabase(options.indexedDB, options.now);
    this.fetch = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.post = options.post;
  }

  /** Answers one request; any failure answers null. */
  async handle(request: TaskStoreRequest): Promise<unknown> {
    // Counters move on arrival, so work already under way sees the change.
    const generation = this.clears.get(request.account);
    if (request.op === "clear") this.clears.raise(request.account);
    if (request.op === "change" && request.project !== undefined) this.changes.raise(workspaceKey(request.account, request.project));
    try {
      return await this.run(request, generation);
    } catch {
      return null;
    }
  }

  private run(r: TaskStoreRequest, generation: number): Promise<unknown> {
    const { account } = r;
    const project = r.project ?? "";
    const scope = r.scope ?? "all";
    switch (r.op) {
      case "read":
        return this.queue.run(() => this.db.read(account, project, scope));
      case "head":
        // A first screen needs no turn in the queue (a whole read may be ahead of it), unless a clear of the account waits there.
        return (this.clearing.get(account) ?? 0) > 0 ? this.queue.run(() => this.db.head(account, project, scope)) : this.db.head(account, project, scope);
      case "write":
        return this.write(account, project, scope, r.data, generation);
      case "change":
        return this.queue.run(async () => {
          // One task, or a batch of them as a burst of realtime changes brings them.
          const tasks = (Array.isArray(r.tasks) ? r.tasks : r.task ? [r.task] : []).filter((t) => t && typeof t === "object" && typeof t.id === "string");
          const gone = (Array.isArray(r.taskIds) ? r.taskIds : r.taskId ? [r.taskId] : []).filter((id) => typeof id === "string");
          const written = await this.db.changes(account, project, tasks, gone);
          this.post({ changed: true, account, project, tasks, gone, written });
          return null;
        });
      case "clear":
        this.clearing.set(account, (this.clearing.get(account) ?? 0) + 1);
        return this.queue.run(async () => {
          await this.db.clear(account, r.project, r.scope);
          this.post({ cleared: true, account, project: r.project, scope: r.scope, reason: r.reason });
          return null;
        }).finally(() => {
          const left = (this.clearing.get(account) ?? 1) - 1;
          if (left > 0) this.clearing.set(account, left);
          else this.clearing.delete(account);
        });
      case "fetch":
        return this.fetchList(r, generation);
      default:
        return Promise.reject(new Error(UNKNOWN_OP));
    }
  }

  private write(account: string, project: string, scope: string, data: TaskListData | undefined, generation: number): Promise<boolean> {
    return this.queue.run(async () => {
      // A clear of the account that came first voids a write begun before it.
      if (this.clears.get(account) !== generation || !data) return false;
      const written = await this.db.write(account, project, scope, data);
      this.post({ changed: true, account, project, scope, written });
      return true;
    });
  }

  private async fetchList(r: TaskStoreRequest, generation: number): Promise<{ status: FetchStatus }> {
    const { account } = r;
    const project = r.project ?? "";
    const scope = r.scope ?? "all";
    const changed = this.changes.since(workspaceKey(account, project));
    if (!r.base || !r.token || !r.projectKey) throw new Error("fetch without its service");
    let data: TaskListData;
    try {
      data = await this.get(`${r.base}/api/v1/projects/${encodeURIComponent(r.projectKey)}/tasks?scope=${encodeURIComponent(scope)}`, r.token);
    } catch (error) {
      if (!(error instanceof Denied)) throw error;
      if (this.clears.get(account) === generation) {
        // Refused "main" only says the person lacks the Main area: their Spaces stay.
        const only = scope === "main" ? "main" : undefined;
        void this.handle({ id: 0, op: "clear", account, project, ...(only ? { scope: only } : {}) });
      }
      return { status: "denied" };
    }
    // A realtime change that arrived meanwhile is newer than this answer.
    if (!changed()) return { status: "retry" };
    return { status: (await this.write(account, project, scope, data, generation)) ? "ok" : "retry" };
  }

  private async get(address: string, token: string): Promise<TaskListData> {
    const response = await this.fetch(address, {
      headers: { Authorization: "Bearer " + token },
      signal: AbortSignal.timeout(FETCH_LIMIT_MS),
    });
    if (response.status === 403 || response.status === 404) throw new Denied();
    if (response.status < 200 || response.status > 299) throw new Error("task list unavailable");
    const data = (await response.json()) as TaskListData;
    if (!data || !Array.isArray(data.tasks) || !Array.isArray(data.stages)) throw new Error("task list unreadable");
    return data;
  }
}
