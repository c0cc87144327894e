// The one way task screens read and change a workspace's tasks: the list of
// one scope from the device at once, then from the service, kept current by
// the store's and the socket's events, filtered by the page's filters.
import { createContext, type ReactNode, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ApiError } from "../../app/api/errors.js";
import { useAuth } from "../../app/accounts/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { TASKS_CLEARED_EVENT, TASKS_STORED_EVENT, taskStore, type TasksClearedDetail, type TasksStoredDetail } from "../cache/client.js";
import { byPosition, matchesTaskFilters, NO_FILTERS, sortTasks, type TaskFilters } from "../filters.js";
import { EMPTY_LIST, type Task, type TaskListData, type TaskPerson } from "../types.js";
import { ACCESS_UNVERIFIED, TaskListModel, type TaskListSnapshot, type TaskRequests } from "./model.js";

export interface TasksPerson {
  id: string;
  name?: string;
  [key: string]: unknown;
}

export interface TasksValue {
  data: TaskListData;
  everything: Task[];
  total: number;
  filters: TaskFilters;
  scope: string;
  me: TasksPerson;
  isOwner: boolean;
  projectKey: string;
  edit(id: string, stage?: string): void;
  /** Whether the list came from the device or the service (false while it loads or when optional shows nothing yet). */
  loaded: boolean;
  find(id: string): Task | null;
  byNumber(n: number): Task | null;
  subtasks(id: string): Task[];
  person(userId: string | null | undefined): TaskPerson | null;
  subsystems: string[];
  doneStages: ReadonlySet<string>;
  create(fields: Partial<Task>): Promise<Task>;
  update(id: string, patch: Partial<Task>): Promise<Task>;
  move(id: string, stageId: string, beforeId: string | null): Promise<void>;
  moveScope(id: string, space: string | null): Promise<Task>;
  remove(id: string): Promise<void>;
  archive(id: string): Promise<void>;
  reload(): void;
}

const TasksContext = createContext<TasksValue | null>(null);

export function useTasks(): TasksValue {
  const value = useContext(TasksContext);
  if (!value) throw new Error("useTasks outside the tasks page");
  return value;
}

export interface TasksProviderProps {
  projectId: string;
  projectKey: string;
  me: TasksPerson;
  isOwner: boolean;
  edit(id: string, stage?: string): void;
  scope?: string;
  filters?: TaskFilters;
  optional?: boolean;
  children?: ReactNode;
  /** For tests: the service calls. */
  requests?: TaskRequests;
  /** For tests: "now" of the filters. */
  now?: () => number;
}

const noSubscribe = () => () => {};
const noSnapshot = (): TaskListSnapshot => NONE;
const NONE: TaskListSnapshot = { data: null, error: null };

/** Before the list of the identity exists, nothing may be changed. */
function unverified(): Promise<never> {
  return Promise.reject(new ApiError(403, "task_access_unverified", ACCESS_UNVERIFIED));
}

/** The top-level tasks that pass, with those whose subtasks pass. */
function filtered(all: Task[], filters: TaskFilters, personId: string, done: ReadonlySet<string>, now: number): Task[] {
  const passing = new Set<string>();
  for (const t of all) if (matchesTaskFilters(t, filters, personId, done, now)) passing.add(t.parent_id ?? t.id);
  return all.filter((t) => !t.parent_id && passing.has(t.id));
}

/** The tab account's task list. */
export function TasksProvider(props: TasksProviderProps) {
  const { state } = useAuth();
  return <TaskListProvider {...props} account={state.status === "signedIn" ? state.uid : ""} />;
}

/** The same for a given account (the sign-in uid); empty while signed out. */
export function TaskListProvider({
  account, projectId, projectKey, me, isOwner, edit, scope = "all", filters = NO_FILTERS, optional = false, children, requests, now = Date.now,
}: TasksProviderProps & { account: string }) {
  const identity = JSON.stringify([account, me.id, projectId, projectKey, scope]);
  const [held, setHeld] = useState<{ identity: string; model: TaskListModel } | null>(null);
  const latestRequests = useRef(requests);
  latestRequests.current = requests;

  // Each identity gets a list of its own, made and left with the effect, so a
  // change begun under the old one can never land in the new one.
  useEffect(() => {
    if (!account) return;
    const [, person, project, key, inScope] = JSON.parse(identity) as string[];
    const model = new TaskListModel({ account, person: person!, project: project!, projectKey: key!, scope: inScope! }, taskStore(), latestRequests.current);
    setHeld({ identity, model });
    void model.start();
    const onStored = (e: Event) => void model.stored((e as CustomEvent<TasksStoredDetail>).detail);
    const onCleared = (e: Event) => model.cleared((e as CustomEvent<TasksClearedDetail>).detail);
    window.addEventListener(TASKS_STORED_EVENT, onStored);
    window.addEventListener(TASKS_CLEARED_EVENT, onCleared);
    return () => {
      window.removeEventListener(TASKS_STORED_EVENT, onStored);
      window.removeEventListener(TASKS_CLEARED_EVENT, onCleared);
      model.dispose();
    };
  }, [identity, account]);

  const model = held && held.identity === identity ? held.model : null;
  useRealtime((frame) => {
    if (model) model.frame(frame);
  });

  const snapshot = useSyncExternalStore(model?.subscribe ?? noSubscribe, model?.getSnapshot ?? noSnapshot);
  const list = snapshot.data;
  const { q, who, label, pri, when, order } = filters;

  const value = useMemo<TasksValue>(() => {
    const shown = list ?? EMPTY_LIST;
    const everything = shown.tasks;
    const done = new Set(shown.stages.filter((s) => s.is_done).map((s) => s.id));
    const byId = new Map(everything.map((t) => [t.id, t]));
    const people = new Map(shown.people.map((p) => [p.user_id, p]));
    const f = { q, who, label, pri, when, order };
    const nowMs = now();
    const subsystems = [...new Set(everything.map((t) => t.subsystem).filter((s): s is string => !!s))].sort();
    // Every row asks for its subtasks and a reference may ask for a number: both are
    // looked up in tables made once per list, not by a pass over the whole list per ask.
    const children = new Map<string, Task[]>();
    for (const t of everything) {
      if (!t.parent_id) continue;
      let siblings = children.get(t.parent_id);
      if (!siblings) children.set(t.parent_id, (siblings = []));
      siblings.push(t);
    }
    const sortedChildren = new Set<string>();
    let byNumber: Map<number, Task> | null = null;
    return {
      data: { ...shown, tasks: filtered(everything, f, me.id, done, nowMs) },
      everything,
      total: everything.filter((t) => !t.parent_id).length,
      filters: f,
      scope,
      me,
      isOwner,
      projectKey,
      edit,
      loaded: list !== null,
      find: (id) => byId.get(id) ?? null,
      byNumber: (n) => {
        if (!byNumber) {
          byNumber = new Map();
          // The first task of a number, as a search from the start finds it.
          for (const t of everything) if (!byNumber.has(t.number)) byNumber.set(t.number, t);
        }
        return byNumber.get(n) ?? null;
      },
      subtasks: (id) => {
        const siblings = children.get(id);
        if (!siblings) return [];
        if (!sortedChildren.has(id)) {
          siblings.sort((a, b) => sortTasks(f.order, a, b, byPosition));
          sortedChildren.add(id);
        }
        return siblings.slice();
      },
      person: (userId) => (userId ? people.get(userId) ?? null : null),
      subsystems,
      doneStages: done,
      create: (fields) => (model ? model.create(fields) : unverified()),
      update: (id, patch) => (model ? model.update(id, patch) : unverified()),
      move: (id, stage, before) => (model ? model.move(id, stage, before) : unverified()),
      moveScope: (id, space) => (model ? model.moveScope(id, space) : unverified()),
      remove: (id) => (model ? model.remove(id) : unverified()),
      archive: (id) => (model ? model.archive(id) : unverified()),
      reload: () => void model?.refresh(),
    };
  }, [list, q, who, label, pri, when, order, me, isOwner, projectKey, edit, scope, model, now]);

  if (!list && !optional) {
    if (snapshot.error) {
      return (
        <div className="tasks-state stack items-center gap-3 quiet text-15" role="alert">
          <p>{snapshot.error}</p>
          <Button variant="secondary" onClick={() => void model?.refresh()}>
            Retry
          </Button>
        </div>
      );
    }
    return (
      <div className="tasks-state stack items-center gap-3 quiet text-15">
        <Spinner label="Loading tasks" />
      </div>
    );
  }
  return <TasksContext.Provider value={value}>{children}</TasksContext.Provider>;
}
