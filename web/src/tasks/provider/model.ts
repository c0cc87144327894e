// One open task list: the account, workspace, short id and scope it belongs to,
// what is shown of it, and its changes. A list is made per identity; once it is
// left (disposed) every change begun under it fails and touches nothing.
import { apiDelete, apiPatch, apiPost } from "../../app/api/request.js";
import { ApiError } from "../../app/api/errors.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import type { TasksClearedDetail, TasksStoredDetail, TaskStoreClient } from "../cache/client.js";
import { positionBetween } from "../filters.js";
import { inScope, isSpaceScope } from "../scope.js";
import type { Task, TaskListData } from "../types.js";

export const CONTEXT_CHANGED = "The account or Space changed. Reopen the task to check its latest state before continuing.";
export const ACCESS_UNVERIFIED = "Task access is being checked. Try again shortly.";
export const STORAGE_UNAVAILABLE = "Local task storage is unavailable.";
export const LOAD_FAILED = "We could not load the tasks.";
export const RECHECK = "Task access needs to be checked again.";
export const ACCESS_CHANGED_REASON = "access-changed";

export interface TaskListIdentity {
  /** The sign-in uid: the cache's account. */
  account: string;
  /** The signed-in person's id, which the identity also names. */
  person: string;
  project: string;
  projectKey: string;
  scope: string;
}

export interface TaskListSnapshot {
  data: TaskListData | null;
  error: string | null;
}

export interface TaskRequests {
  post<T>(path: string, body?: unknown): Promise<T>;
  patch<T>(path: string, body: unknown): Promise<T>;
  remove(path: string): Promise<unknown>;
}

export const serviceRequests: TaskRequests = {
  post: (path, body) => apiPost(path, body),
  patch: (path, body) => apiPatch(path, body),
  remove: (path) => apiDelete(path),
};

const enc = encodeURIComponent;

function dropTask(data: TaskListData, id: string): TaskListData {
  return {
    ...data,
    tasks: data.tasks
      .filter((t) => t.id !== id && t.parent_id !== id)
      .map((t) => (t.depends_on?.includes(id) ? { ...t, depends_on: t.depends_on.filter((d) => d !== id) } : t)),
  };
}

export class TaskListModel {
  private snapshot: TaskListSnapshot = { data: null, error: null };
  private readonly listeners = new Set<() => void>();
  private counter = 0;
  private denied = false;
  private disposed = false;
  /** Whether data from the service (not only the device) arrived. */
  private fresh = false;

  constructor(
    readonly identity: TaskListIdentity,
    private readonly store: TaskStoreClient,
    private readonly requests: TaskRequests = serviceRequests,
    private readonly now: () => number = () => Date.now(),
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): TaskListSnapshot => this.snapshot;

  private set(next: Partial<TaskListSnapshot>): void {
    if (this.disposed) return;
    this.snapshot = { ...this.snapshot, ...next };
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Shows the device's copy at once (its first screen first, then the whole
   * list), then asks the service.
   */
  async start(): Promise<void> {
    const { account, project, scope } = this.identity;
    const usable = () => !this.disposed && !this.denied && !this.fresh;
    let at = this.counter;
    const head = await this.store.head(account, project, scope);
    const partial = !!head && usable() && at === this.counter;
    if (partial) this.set({ data: head });
    // A change shown meanwhile is in the store too: a partial list reads again rather than stay partial.
    for (let tries = 0; tries < 5 && usable(); tries++) {
      at = this.counter;
      const stored = await this.store.read(account, project, scope);
      if (!stored || !usable()) break;
      if (at === this.counter) {
        this.set({ data: stored });
        break;
      }
      if (!partial) break;
    }
    await this.refresh();
  }

  async refresh(): Promise<void> {
    if (this.disposed) return;
    const n = ++this.counter;
    const { account, project, scope, projectKey } = this.identity;
    try {
      const data = await this.store.refresh(account, project, scope, projectKey);
      if (this.disposed || n !== this.counter) return;
      if (!data) throw new Error(STORAGE_UNAVAILABLE);
      this.denied = false;
      this.fresh = true;
      this.set({ data, error: null });
    } catch (error) {
      if (this.disposed || n !== this.counter) return;
      if (error instanceof ApiError && (error.status === 403 || error.status === 404)) {
        this.denied = true;
        this.set({ data: null, error: error.message });
        void this.store.clear(account, project);
        return;
      }
      const message = error instanceof ApiError ? error.message : error instanceof Error && error.message === STORAGE_UNAVAILABLE ? STORAGE_UNAVAILABLE : LOAD_FAILED;
      this.set({ error: message });
    }
  }

  /** The worker stored a newer copy of this list. */
  async stored(detail: TasksStoredDetail): Promise<void> {
    const { account, project, scope } = this.identity;
    if (detail.account !== account || (detail.project && detail.project !== project)) return;
    if (detail.scope && detail.scope !== scope && detail.scope !== "all") return;
    const at = this.counter;
    const data = await this.store.read(account, project, scope);
    if (data && !this.disposed && !this.denied && at === this.counter) this.set({ data });
  }

  cleared(detail: TasksClearedDetail): void {
    const { account, project, scope } = this.identity;
    if (detail.account !== account || (detail.project && detail.project !== project) || (detail.scope && detail.scope !== scope)) return;
    this.counter++;
    const wasDenied = this.denied && this.snapshot.error !== null;
    this.denied = true;
    if (detail.reason === ACCESS_CHANGED_REASON) {
      this.set({ data: null, error: null });
      if (detail.cleared) void this.refresh();
      return;
    }
    // A refusal already says why; the clear it caused changes nothing on screen.
    this.set(wasDenied ? { data: null } : { data: null, error: RECHECK });
  }

  frame(frame: RealtimeFrame): void {
    const project = frame.project_id;
    if (frame.type === "connected") return void this.refresh();
    if (project !== this.identity.project) return;
    if (frame.type === "stages.changed" || frame.type === "tasks.reload") return void this.refresh();
    if (frame.type === "task.changed" && frame.task && typeof frame.task === "object") this.upsert(frame.task as Task);
    if (frame.type === "task.deleted" && typeof frame.task_id === "string") {
      this.counter++;
      const data = this.snapshot.data;
      if (data) this.set({ data: dropTask(data, frame.task_id) });
    }
  }

  /** Replaces the task on screen (or adds it, or takes it off when it left the scope). */
  private show(task: Task): void {
    this.counter++;
    const data = this.snapshot.data;
    if (!data) return;
    const rest = data.tasks.filter((t) => t.id !== task.id);
    const found = rest.length !== data.tasks.length;
    if (!inScope(task, this.identity.scope)) {
      if (found) this.set({ data: { ...data, tasks: rest } });
      return;
    }
    this.set({ data: { ...data, tasks: found ? data.tasks.map((t) => (t.id === task.id ? task : t)) : [...data.tasks, task] } });
  }

  upsert(task: Task): void {
    this.show(task);
    void this.store.change(this.identity.account, this.identity.project, task);
  }

  /** Before each change's request and again after its answer. */
  guard(): void {
    if (this.disposed) throw new ApiError(409, "task_context_changed", CONTEXT_CHANGED);
    if (this.denied || !this.snapshot.data) throw new ApiError(403, "task_access_unverified", ACCESS_UNVERIFIED);
  }

  async create(fields: Partial<Task>): Promise<Task> {
    this.guard();
    const { scope, projectKey } = this.identity;
    const body = { ...fields, sub_project_id: fields.sub_project_id !== undefined ? fields.sub_project_id : isSpaceScope(scope) ? scope : null };
    const { task } = await this.requests.post<{ task: Task }>(`/projects/${enc(projectKey)}/tasks?scope=${enc(scope)}`, body);
    this.guard();
    this.upsert(task);
    return task;
  }

  async update(id: string, patch: Partial<Task>): Promise<Task> {
    this.guard();
    const { task } = await this.requests.patch<{ task: Task }>(`/tasks/${enc(id)}`, patch);
    this.guard();
    this.upsert(task);
    return task;
  }

  async move(id: string, stageId: string, beforeId: string | null): Promise<void> {
    this.guard();
    const data = this.snapshot.data!;
    const task = data.tasks.find((t) => t.id === id);
    const stage = data.stages.find((s) => s.id === stageId);
    if (task && stage) {
      this.counter++;
      const position = positionBetween(data.tasks.filter((t) => t.stage_id === stageId), id, beforeId);
      const completed_at = stage.is_done ? (task.completed_at ?? new Date(this.now()).toISOString()) : null;
      this.set({ data: { ...data, tasks: data.tasks.map((t) => (t.id === id ? { ...t, stage_id: stageId, position, completed_at } : t)) } });
    }
    let answer: { task: Task };
    try {
      answer = await this.requests.post<{ task: Task }>(`/tasks/${enc(id)}/move`, { stage_id: stageId, before_id: beforeId });
    } catch (error) {
      // The optimistic place is undone by the reload.
      void this.refresh();
      throw error;
    }
    this.guard();
    this.upsert(answer.task);
  }

  async moveScope(id: string, space: string | null): Promise<Task> {
    this.guard();
    const { task } = await this.requests.post<{ task: Task }>(`/tasks/${enc(id)}/scope`, { sub_project_id: space });
    this.guard();
    this.upsert(task);
    return task;
  }

  private async gone(id: string, request: () => Promise<unknown>): Promise<void> {
    this.guard();
    await request();
    this.guard();
    this.counter++;
    void this.store.change(this.identity.account, this.identity.project, null, id);
    const data = this.snapshot.data;
    if (data) this.set({ data: dropTask(data, id) });
  }

  remove(id: string): Promise<void> {
    return this.gone(id, () => this.requests.remove(`/tasks/${enc(id)}`));
  }

  archive(id: string): Promise<void> {
    return this.gone(id, () => this.requests.post(`/tasks/${enc(id)}/archive`));
  }

  /** Leaving the identity: nothing begun under it shows or changes anything any more. */
  dispose(): void {
    this.disposed = true;
    this.listeners.clear();
  }
}
