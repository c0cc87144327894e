// Scopes of a task list: "all", "main" or a Space id, and the keys the cache files them under.
import type { Task } from "./types.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(value: unknown): value is string {
  return typeof value === "string" && UUID.test(value);
}

/** Only these reach a service path or a cache key; anything else from an address is no scope. */
export function isValidScope(value: unknown): value is string {
  return value === "all" || value === "main" || isUuid(value);
}

export function isSpaceScope(scope: string): boolean {
  return scope !== "all" && scope !== "main";
}

/** Whether a task belongs to the scope's list. */
export function inScope(task: Pick<Task, "archived_at" | "sub_project_id">, scope: string): boolean {
  if (task.archived_at) return false;
  if (scope === "all") return true;
  if (scope === "main") return task.sub_project_id === null || task.sub_project_id === undefined;
  return task.sub_project_id === scope;
}

export function scopeKey(account: string, project: string, scope: string): string {
  return JSON.stringify([account, project, scope]);
}

export function taskKey(account: string, key: string, taskId: string): string {
  return JSON.stringify([account, key, taskId]);
}

/** The identity of a workspace for the worker's change counter. */
export function workspaceKey(account: string, project: string): string {
  return JSON.stringify([account, project, ""]);
}
