// The page's side of the task cache worker (`taskStore`). Every operation
// resolves, null when the worker fails, cannot start or does not answer in
// time; only `sync` throws, with the sentence the screens show.
import { tabSession } from "../../app/api/account.js";
import { ApiError } from "../../app/api/errors.js";
import { apiOrigin } from "../../app/api/origin.js";
import { Generations, WorkerClient, type WorkerFactory, type WorkerLike } from "../../app/workers/index.js";
import type { Task, TaskListData } from "../types.js";
import type { ChangedMessage, ClearedMessage, FetchStatus, TaskStoreRequest, WorkerMessage } from "./protocol.js";

export const REQUEST_LIMIT_MS = 45_000;
export const TASKS_STORED_EVENT = "vorpin:tasks-stored";
export const TASKS_CLEARED_EVENT = "vorpin:tasks-cleared";
/** Tells the other tabs of this browser about a clear, so their workers refuse older writes too. */
export const CLEAR_CHANNEL = "vorpin.task-clears";

export const DENIED_MESSAGE = "These tasks are no longer available.";
export const SIGN_IN_MESSAGE = "Sign in again.";
export const RETRY_MESSAGE = "Task sync is waiting to retry.";

export type TaskStoreWorker = WorkerLike<TaskStoreRequest, WorkerMessage>;

export interface TasksClearedDetail {
  account: string;
  project?: string;
  scope?: string;
  reason?: string;
  /** Set when the worker has finished the clear. */
  cleared?: true;
}

export type TasksStoredDetail = ChangedMessage;

function defaultFactory(): TaskStoreWorker {
  return new Worker(new URL("./taskStore.worker.ts", import.meta.url), {
    type: "module",
    name: "vorpin-task-cache",
  }) as unknown as TaskStoreWorker;
}

type Ask = Omit<TaskStoreRequest, "id">;

export interface TaskStoreDeps {
  factory: WorkerFactory<TaskStoreRequest, WorkerMessage>;
  /** The tab account's uid and ID token: a sync runs only as that account. */
  uid(): string | null;
  token(): Promise<string | null>;
  base: string;
  target: EventTarget;
  channel: BroadcastChannel | null;
}

function openChannel(): BroadcastChannel | null {
  try {
    return typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(CLEAR_CHANNEL);
  } catch {
    return null;
  }
}

function defaultDeps(): TaskStoreDeps {
  return {
    factory: defaultFactory,
    uid: () => tabSession().uid(),
    token: () => tabSession().getIdToken().catch(() => null),
    base: apiOrigin,
    target: window,
    channel: openChannel(),
  };
}

export class TaskStoreClient {
  private readonly worker: WorkerClient<TaskStoreRequest, WorkerMessage>;
  private readonly generations = new Generations();
  private readonly syncing = new Map<string, Promise<boolean>>();
  private readonly deps: TaskStoreDeps;

  constructor(overrides: Partial<TaskStoreDeps> = {}) {
    this.deps = { ...defaultDeps(), ...overrides };
    this.worker = new WorkerClient(
      // Without worker support the factory throws, and every request answers null.
      () => this.deps.factory(),
      (message) => ("id" in message && typeof message.id === "number" ? message.id : undefined),
      (message) => this.unasked(message),
    );
    if (this.deps.channel) {
      this.deps.channel.onmessage = (event: MessageEvent<TasksClearedDetail>) => {
        const d = event.data;
        if (d && typeof d.account === "string") this.clearHere(d.account, d.project, d.scope, d.reason);
      };
    }
  }

  private unasked(message: WorkerMessage): void {
    if ("cleared" in message) {
      const detail: ClearedMessage = message;
      this.generations.raise(message.account);
      this.deps.target.dispatchEvent(new CustomEvent<TasksClearedDetail>(TASKS_CLEARED_EVENT, { detail }));
    } else if ("changed" in message) {
      this.deps.target.dispatchEvent(new CustomEvent<TasksStoredDetail>(TASKS_STORED_EVENT, { detail: message }));
    }
  }

  /** Never logs or echoes the request: it carries the ID token. */
  private ask<T>(request: Ask): Promise<T | null> {
    return this.worker.request((id) => ({ ...request, id }), REQUEST_LIMIT_MS).then(
      (reply) => ("value" in reply ? ((reply.value ?? null) as T | null) : null),
      () => null,
    );
  }

  generation(account: string): number {
    return this.generations.get(account);
  }

  async read(account: string, project: string, scope: string): Promise<TaskListData | null> {
    const still = this.generations.since(account);
    const data = await this.ask<TaskListData>({ op: "read", account, project, scope });
    return still() ? data : null;
  }

  /** What a list or board shows first, before the whole list is read; null when none is kept. */
  async head(account: string, project: string, scope: string): Promise<TaskListData | null> {
    const still = this.generations.since(account);
    const data = await this.ask<TaskListData>({ op: "head", account, project, scope });
    return still() ? data : null;
  }

  write(account: string, project: string, scope: string, data: TaskListData): Promise<boolean | null> {
    return this.ask<boolean>({ op: "write", account, project, scope, data });
  }

  change(account: string, project: string, task: Task | null, taskId?: string | null): Promise<unknown> {
    return this.ask({ op: "change", account, project, ...(task ? { task } : {}), ...(taskId ? { taskId } : {}) });
  }

  /** Several changes in one step of the worker and one transaction. */
  changes(account: string, project: string, tasks: readonly Task[], taskIds: readonly string[] = []): Promise<unknown> {
    return this.ask({ op: "change", account, project, tasks: [...tasks], taskIds: [...taskIds] });
  }

  /** Syncs in flight are shared; one begun after a clear never joins one begun before it. */
  sync(account: string, project: string, scope: string, projectKey: string): Promise<boolean> {
    const key = JSON.stringify([account, project, scope, projectKey, this.generations.get(account)]);
    const running = this.syncing.get(key);
    if (running) return running;
    const step = this.syncOnce(account, project, scope, projectKey).finally(() => this.syncing.delete(key));
    this.syncing.set(key, step);
    return step;
  }

  private async syncOnce(account: string, project: string, scope: string, projectKey: string): Promise<boolean> {
    // Only the tab's own account syncs: a signed-out account's tasks are never fetched again.
    const token = this.deps.uid() === account ? await this.deps.token() : null;
    if (!token || this.deps.uid() !== account) throw new Error(SIGN_IN_MESSAGE);
    const answer = await this.ask<{ status: FetchStatus }>({ op: "fetch", account, project, scope, base: this.deps.base, token, projectKey });
    if (answer?.status === "denied") throw new ApiError(403, "forbidden", DENIED_MESSAGE);
    if (answer?.status === "ok") return true;
    if (answer?.status === "retry") return false;
    throw new Error(RETRY_MESSAGE);
  }

  async refresh(account: string, project: string, scope: string, projectKey: string): Promise<TaskListData | null> {
    await this.sync(account, project, scope, projectKey);
    return this.read(account, project, scope);
  }

  /** Clears at once on the page, in this page's worker and in the other tabs' workers. */
  clear(account: string, project?: string, scope?: string, reason?: string): Promise<unknown> {
    this.deps.channel?.postMessage({ account, project, scope, reason } satisfies TasksClearedDetail);
    return this.clearHere(account, project, scope, reason);
  }

  private clearHere(account: string, project?: string, scope?: string, reason?: string): Promise<unknown> {
    this.generations.raise(account);
    const detail: TasksClearedDetail = { account, project, scope, reason };
    this.deps.target.dispatchEvent(new CustomEvent<TasksClearedDetail>(TASKS_CLEARED_EVENT, { detail }));
    return this.ask({ op: "clear", account, ...(project ? { project } : {}), ...(scope ? { scope } : {}), ...(reason ? { reason } : {}) });
  }

  /** For tests: the next worker comes from `factory`; the current one ends. */
  replaceFactory(factory: WorkerFactory<TaskStoreRequest, WorkerMessage>): void {
    this.deps.factory = factory;
    this.worker.fail();
  }

  get waiting(): number {
    return this.worker.waiting;
  }
}

let shared: TaskStoreClient | null = null;

/** The page's one task store client. */
export function taskStore(): TaskStoreClient {
  shared ??= new TaskStoreClient();
  return shared;
}
