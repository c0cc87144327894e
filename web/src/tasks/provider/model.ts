// One open task list: the account, workspace, short id and scope it belongs to,
// what is shown of it, and its changes. A list is made per identity; once it is
// left (disposed) every change begun under it fails and touches nothing.
import { apiDelete, apiPatch, apiPost } from "../../app/api/request.js";
import { ApiError } from "../../app/api/errors.js";
import { frameBatch, type FrameBatch } from "../../app/realtime/frameBatch.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import type { TasksClearedDetail, TasksStoredDetail, TaskStoreClient } from "../cache/client.js";
import { storeSteps, type TaskChange } from "../cache/changeSteps.js";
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

function dropTasks(tasks: readonly Task[], gone: ReadonlySet<string>): Task[] {
  return tasks
    .filter((t) => !gone.has(t.id) && !(typeof t.parent_id === "string" && gone.has(t.parent_id)))
    .map((t) => (t.depends_on?.some((d) => gone.has(d)) ? { ...t, depends_on: t.depends_on.filter((d) => !gone.has(d)) } : t));
}

const same = (a: Task, b: Task) => a === b || JSON.stringify(a) === JSON.stringify(b);
const older = (a: Task, b: Task) => typeof a.updated_at === "string" && typeof b.updated_at === "string" && a.updated_at < b.updated_at;

/**
 * The list with the changes made in order, in one pass per run of changed tasks
 * (a task that went takes its subtasks, so it closes a run); the list itself
 * when nothing on it differs.
 */
export function applyTaskChanges(tasks: readonly Task[], changes: readonly TaskChange[], scope: string): readonly Task[] {
  let out: readonly Task[] = tasks;
  let run = new Map<string, TaskChange & { task: Task }>();
  const put = () => {
    if (run.size === 0) return;
    const seen = new Set<string>();
    let differs = false;
    const next: Task[] = [];
    for (const t of out) {
      const change = run.get(t.id);
      // The device's copy of a change can come after a newer one was shown.
      const changed = change && !(change.stored && older(change.task, t)) ? change.task : undefined;
      if (!changed) next.push(t);
      else {
        seen.add(t.id);
        if (inScope(changed, scope)) next.push(changed);
        if (!inScope(changed, scope) || !same(t, changed)) differs = true;
      }
    }
    for (const [id, { task: t }] of run) {
      if (seen.has(id) || !inScope(t, scope)) continue;
      next.push(t);
      differs = true;
    }
    if (differs) out = next;
    run = new Map();
  };
  for (const change of changes) {
    if ("task" in change) {
      // A task changed twice in a run lands where its first change found it, as the last change left it.
      run.set(change.task.id, change);
      continue;
    }
    put();
    const gone = new Set([change.gone]);
    const next = dropTasks(out, gone);
    if (next.length !== out.length || next.some((t, i) => t !== out[i])) out = next;
  }
  put();
  return out;
}

export type { TaskChange };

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
    // A change says what it stored: following it needs no read of the whole list.
    if (!detail.scope && (Array.isArray(detail.tasks) || Array.isArray(detail.gone))) {
      if (this.disposed || this.denied) return;
      for (const task of detail.tasks ?? []) this.queue({ task, stored: true });
      for (const gone of detail.gone ?? []) this.queue({ gone, stored: true });
      return;
    }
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
    if (frame.type === "task.changed" && frame.task && typeof frame.task === "object" && typeof (frame.task as Task).id === "string") this.queue({ task: frame.task as Task });
    if (frame.type === "task.deleted" && typeof frame.task_id === "string") this.queue({ gone: frame.task_id });
  }

  /**
   * Changes that arrive faster than frames are shown and stored together, once
   * a frame. The counter moves at once: a read begun before a change the
   * device does not have yet must not land after it.
   */
  private readonly changes: FrameBatch<TaskChange> = frameBatch((changes) => this.apply(changes));

  private queue(change: TaskChange): void {
    if (this.disposed) return;
    // The device's copy already has a stored change: a read of it answers with it, and may stand.
    if (!change.stored) this.counter++;
    this.changes.push(change);
  }

  /** Applies the changes waiting for the next frame now. */
  flushChanges(): void {
    this.changes.flush();
  }

  /** Shows the changes (a task that left the scope goes off the list) and stores the ones the device does not have yet. */
  private apply(changes: readonly TaskChange[]): void {
    if (this.disposed) return;
    if (changes.some((c) => !c.stored)) this.counter++;
    const data = this.snapshot.data;
    if (data) {
      const tasks = applyTaskChanges(data.tasks, changes, this.identity.scope);
      if (tasks !== data.tasks) this.set({ data: { ...data, tasks: tasks as Task[] } });
    }
    const { account, project } = this.identity;
    for (const step of storeSteps(changes)) void this.store.changes(account, project, step.tasks, step.gone);
  }

  /** Replaces the task on screen (or adds it, or takes it off when it left the scope), after what was waiting. */
  upsert(task: Task): void {
    this.queue({ task });
    this.changes.flush();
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
    this.queue({ gone: id });
    this.changes.flush();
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
    this.changes.cancel();
    this.listeners.clear();
  }
}
