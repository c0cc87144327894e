// What the task cache worker and its page say to each other, and the rows it keeps.
// `account` is the sign-in uid; `project` the workspace id; `projectKey` its short id.
import type { Task, TaskListData, TaskListMeta } from "../types.js";

export const TASK_DB = "vorpin.taskStore.v1";

export type TaskStoreOp = "fetch" | "read" | "head" | "write" | "change" | "clear";

export interface TaskStoreRequest {
  id: number;
  op: TaskStoreOp | string;
  account: string;
  project?: string;
  scope?: string;
  /** fetch: the API origin, the account's ID token and the workspace's short id. */
  base?: string;
  token?: string;
  projectKey?: string;
  data?: TaskListData;
  task?: Task;
  taskId?: string;
  /** change: several at once. */
  tasks?: Task[];
  taskIds?: string[];
  reason?: string;
}

export interface TaskStoreReply {
  id: number;
  value: unknown;
}

export interface ChangedMessage {
  changed: true;
  account: string;
  project: string;
  scope?: string;
  /** Task rows a write put or deleted; unchanged rows cost nothing. */
  written?: number;
  /** A change: the tasks as stored and the ids that went, so a page can follow without reading the list. */
  tasks?: Task[];
  gone?: string[];
}

export interface ClearedMessage {
  cleared: true;
  account: string;
  project?: string;
  scope?: string;
  reason?: string;
}

export type WorkerMessage = TaskStoreReply | ChangedMessage | ClearedMessage;

export type FetchStatus = "ok" | "retry" | "denied";

export interface TaskRow {
  key: string;
  account: string;
  scopeKey: string;
  task: Task;
}

export interface ScopeRow {
  key: string;
  account: string;
  project: string;
  scope: string;
  at: number;
  data: TaskListMeta;
}
