// Keeps every cached task scope of the account fresh with no screen open:
// full passes every five minutes and on focus, at most eight scopes a second,
// a back-off after failures, and realtime changes written into the store.
import { ApiError } from "../../app/api/errors.js";
import { clock, every } from "../../app/api/clock.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import { onSyncRetry, syncProgress, updateSyncProgress } from "../../app/sync/progress.js";
import type { Task } from "../types.js";
import { frameBatch } from "../../app/realtime/frameBatch.js";
import { storeSteps, type TaskChange } from "./changeSteps.js";
import { taskStore, type TaskStoreClient } from "./client.js";

export const FULL_PASS_MS = 300_000;
export const TICK_MS = 1_000;
export const RETRY_MS = 30_000;
export const PER_DRAIN = 8;

/** A workspace of the account: its id, short id and the scopes to keep. */
export interface SchedulerWorkspace {
  id: string;
  key: string;
  scopes: string[];
}

interface Entry {
  project: string;
  projectKey: string;
  scope: string;
}

export interface SchedulerDeps {
  store: Pick<TaskStoreClient, "sync" | "changes" | "clear">;
  token(): Promise<string | null>;
  online(): boolean;
  target: EventTarget;
}

export interface TaskSyncScheduler {
  receive(frame: RealtimeFrame): void;
  /** Runs a drain now (when one is due); resolves when it has finished. */
  drain(): Promise<void>;
  stop(): void;
}

const RELOAD_EVENTS = new Set(["tasks.reload", "stages.changed", "space.changed"]);
const ACCESS_EVENTS = new Set(["space.access_changed", "files.permissions_changed"]);

export function taskSyncScheduler(
  account: string,
  workspaces: readonly SchedulerWorkspace[],
  overrides: Partial<SchedulerDeps> = {},
): TaskSyncScheduler {
  const deps: SchedulerDeps = {
    store: taskStore(),
    token: () => Promise.resolve(null),
    online: () => typeof navigator === "undefined" || navigator.onLine !== false,
    target: window,
    ...overrides,
  };
  const now = () => clock().now();
  const queue = new Map<string, Entry>();
  const retryAt = new Map<string, number>();
  let backoffUntil = 0;
  let running: Promise<void> | null = null;
  let stopped = false;
  // A burst of realtime changes is stored once a frame, one step per workspace.
  const changes = frameBatch<{ project: string; change: TaskChange }>((items) => {
    if (stopped) return;
    const byProject = new Map<string, TaskChange[]>();
    for (const { project, change } of items) {
      const list = byProject.get(project);
      if (list) list.push(change);
      else byProject.set(project, [change]);
    }
    for (const [project, list] of byProject) for (const step of storeSteps(list)) void deps.store.changes(account, project, step.tasks, step.gone);
  });

  const entryKey = (e: Entry) => JSON.stringify([e.project, e.scope]);
  const report = (patch: Parameters<typeof updateSyncProgress>[2], quiet = false) => {
    if (!stopped) updateSyncProgress(account, "tasks", patch, quiet);
  };
  const isDue = (key: string) => {
    const at = retryAt.get(key);
    return at === undefined || at <= now();
  };

  const enqueue = (projectId?: string) => {
    for (const w of workspaces) {
      if (projectId !== undefined && w.id !== projectId) continue;
      for (const scope of w.scopes) {
        const entry = { project: w.id, projectKey: w.key, scope };
        queue.set(entryKey(entry), entry);
      }
    }
  };

  const syncOne = async (key: string, entry: Entry) => {
    queue.delete(key);
    try {
      const stored = await deps.store.sync(account, entry.project, entry.scope, entry.projectKey);
      if (stopped) return;
      if (!stored) {
        queue.set(key, entry);
        return;
      }
      retryAt.delete(key);
      report({ failed: retryAt.size > 0, lastSynced: now() });
    } catch (error) {
      if (stopped) return;
      if (error instanceof ApiError && (error.status === 403 || error.status === 404)) {
        // The workspace's cache is already cleared; the next full pass asks again.
        retryAt.delete(key);
        return;
      }
      queue.set(key, entry);
      retryAt.set(key, now() + RETRY_MS);
    }
  };

  const drainOnce = async () => {
    report({ busy: true, pending: queue.size });
    try {
      const token = await deps.token();
      if (stopped) return;
      if (!token) {
        if (syncProgress(account).domains.tasks.failed) backoffUntil = now() + RETRY_MS;
        return;
      }
      const due = [...queue].filter(([key]) => isDue(key)).slice(0, PER_DRAIN);
      await Promise.all(due.map(([key, entry]) => syncOne(key, entry)));
    } catch {
      backoffUntil = now() + RETRY_MS;
    } finally {
      if (!stopped) {
        const backingOff = now() < backoffUntil;
        const retryOpen = !backingOff && [...retryAt.values()].some((at) => at === 0);
        report({ busy: false, pending: queue.size, failed: retryAt.size > 0 || backingOff }, retryOpen);
      }
    }
  };

  const drain = (): Promise<void> => {
    if (stopped || running || !deps.online() || now() < backoffUntil) return running ?? Promise.resolve();
    if (![...queue.keys()].some(isDue)) return Promise.resolve();
    running = drainOnce().finally(() => (running = null));
    return running;
  };

  const fullPass = () => {
    if (stopped) return;
    backoffUntil = 0;
    enqueue();
    void drain();
  };
  const retryAll = () => {
    for (const key of retryAt.keys()) retryAt.set(key, 0);
    fullPass();
  };

  const stopFull = every(FULL_PASS_MS, fullPass);
  const stopTick = every(TICK_MS, () => {
    if (queue.size > 0) void drain();
  });
  const stopRetry = onSyncRetry(account, "tasks", retryAll);
  deps.target.addEventListener("focus", fullPass);
  deps.target.addEventListener("online", retryAll);
  fullPass();

  return {
    drain,
    receive(frame) {
      if (stopped) return;
      const project = typeof frame.project_id === "string" ? frame.project_id : undefined;
      if (frame.type === "connected") return retryAll();
      if (ACCESS_EVENTS.has(frame.type)) {
        for (const [key, entry] of [...queue]) {
          if (project !== undefined && entry.project !== project) continue;
          queue.delete(key);
          retryAt.delete(key);
        }
        for (const key of [...retryAt.keys()]) if (project === undefined || key.startsWith(JSON.stringify([project]).slice(0, -1))) retryAt.delete(key);
        void Promise.resolve(deps.store.clear(account, project, undefined, "access-changed")).then(() => {
          if (stopped) return;
          enqueue(project);
          void drain();
        });
        return;
      }
      if (!project) return;
      if (frame.type === "task.changed" && frame.task && typeof frame.task === "object" && typeof (frame.task as Task).id === "string") {
        changes.push({ project, change: { task: frame.task as Task } });
      } else if (frame.type === "task.deleted" && typeof frame.task_id === "string") {
        changes.push({ project, change: { gone: frame.task_id } });
      } else if (RELOAD_EVENTS.has(frame.type)) {
        enqueue(project);
      }
    },
    stop() {
      stopped = true;
      changes.cancel();
      queue.clear();
      stopFull();
      stopTick();
      stopRetry();
      deps.target.removeEventListener("focus", fullPass);
      deps.target.removeEventListener("online", retryAll);
    },
  };
}
