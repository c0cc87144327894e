// The small task list that chat references and the command palette read: one
// shared entry per account, workspace and scope across the page.
import { useEffect, useReducer } from "react";
import { useLocation } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { useProject } from "../../workspaces/index.js";
import { TASKS_CLEARED_EVENT, TASKS_STORED_EVENT, taskStore, type TasksClearedDetail, type TasksStoredDetail } from "../cache/client.js";
import { isValidScope } from "../scope.js";
import type { Task } from "../types.js";

export interface TaskListItem {
  id: string;
  number: number;
  ticket_key: string | null;
  title: string;
  done: boolean;
}

interface Entry {
  tasks: TaskListItem[];
  loading: boolean;
  /** A change came while a read was under way: one more read follows it. */
  again: boolean;
  generation: number;
  loaded: boolean;
  watchers: Set<() => void>;
}

const entries = new Map<string, Entry>();

function entryOf(key: string): Entry {
  let entry = entries.get(key);
  if (!entry) entries.set(key, (entry = { tasks: [], loading: false, again: false, generation: 0, loaded: false, watchers: new Set() }));
  return entry;
}

function items(data: { tasks: Task[]; stages: { id: string; is_done: boolean }[] }): TaskListItem[] {
  const done = new Set(data.stages.filter((s) => s.is_done).map((s) => s.id));
  return data.tasks.map((t) => ({ id: t.id, number: t.number, ticket_key: t.ticket_key ?? null, title: t.title, done: done.has(t.stage_id) }));
}

async function load(entry: Entry, account: string, project: string, scope: string, projectKey: string): Promise<void> {
  if (entry.loading) {
    entry.again = true;
    return;
  }
  entry.loading = true;
  entry.again = false;
  const generation = entry.generation;
  try {
    let data = await taskStore().read(account, project, scope);
    if (!data && !entry.loaded) data = await taskStore().refresh(account, project, scope, projectKey);
    if (data && entry.generation === generation) {
      entry.tasks = items(data);
      entry.loaded = true;
      for (const watch of entry.watchers) watch();
    }
  } catch {
    // The references simply stay plain text.
  } finally {
    entry.loading = false;
  }
  // A burst of changes costs one read after the one under way, not one each.
  if (entry.again) await load(entry, account, project, scope, projectKey);
}

/**
 * The scope a person may see: the address's (when it is a scope at all), else
 * "all" with the Main area, else their first Space, never a fallback they
 * would be refused.
 */
export function taskListScope(addressScope: string | null, mainAccess: boolean, spaces: readonly string[]): string | null {
  if (isValidScope(addressScope) && (mainAccess || (addressScope !== "all" && addressScope !== "main"))) return addressScope;
  if (mainAccess) return "all";
  return spaces[0] ?? null;
}

/** The open workspace's tasks in the address's scope, or the one the person may see. */
export function useWorkspaceTaskList(projectKey: string): TaskListItem[] {
  const { view } = useProject();
  const { projects } = useProjectList();
  const projectId = view.project.id;
  const mainAccess = view.main_access !== false;
  const spaces = (projects.find((p) => p.id === projectId)?.sub_projects ?? []).map((s) => s.id);
  const { state } = useAuth();
  const account = state.status === "signedIn" ? state.uid : null;
  const { search } = useLocation();
  const scope = taskListScope(new URLSearchParams(search).get("scope"), mainAccess, spaces);
  const key = account && scope ? JSON.stringify([account, projectId, scope]) : null;
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    if (!key || !account || !scope) return;
    const entry = entryOf(key);
    entry.watchers.add(rerender);
    void load(entry, account, projectId, scope, projectKey);
    const onStored = (e: Event) => {
      const d = (e as CustomEvent<TasksStoredDetail>).detail;
      if (d.account !== account || (d.project && d.project !== projectId) || (d.scope && d.scope !== scope && d.scope !== "all")) return;
      void load(entry, account, projectId, scope, projectKey);
    };
    const onCleared = (e: Event) => {
      const d = (e as CustomEvent<TasksClearedDetail>).detail;
      if (d.account !== account || (d.project && d.project !== projectId)) return;
      entry.generation++;
      entry.tasks = [];
      for (const watch of entry.watchers) watch();
    };
    window.addEventListener(TASKS_STORED_EVENT, onStored);
    window.addEventListener(TASKS_CLEARED_EVENT, onCleared);
    return () => {
      entry.watchers.delete(rerender);
      window.removeEventListener(TASKS_STORED_EVENT, onStored);
      window.removeEventListener(TASKS_CLEARED_EVENT, onCleared);
    };
  }, [key, account, projectId, scope, projectKey]);

  return key ? entryOf(key).tasks : [];
}
