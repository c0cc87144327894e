// The task cache's storage steps over "vorpin.taskStore.v1". Runs in the cache
// worker; tests run it against fake-indexeddb.
import { eachCursor, LazyDatabase, requestResult, transactionDone } from "../../app/workers/idb.js";
import { inScope, isSpaceScope, scopeKey, taskKey } from "../scope.js";
import type { Task, TaskListData } from "../types.js";
import { TASK_DB, type ScopeRow, type TaskRow } from "./protocol.js";

const STORES = ["tasks", "scopes"];
/** How many open tasks the first read gives in list order, and per stage in board order. */
export const HEAD_LIST_ROWS = 60;
export const HEAD_STAGE_ROWS = 12;

const dueKey = (t: Task) => (typeof t.due_at === "string" ? Date.parse(t.due_at) : Number.POSITIVE_INFINITY);

/**
 * What a list or board shows first, kept beside the scope's rows so a cold open
 * can draw it before the whole list is read: top-level open tasks by due date,
 * then the first cards of every stage by position.
 */
export function headOf(data: Pick<TaskListData, "tasks" | "stages">): Task[] {
  const done = new Set((data.stages ?? []).filter((st) => st.is_done).map((st) => st.id));
  const top = (data.tasks ?? []).filter((t) => t && !t.parent_id);
  const byNumber = (a: Task, b: Task) => a.number - b.number || (a.id < b.id ? -1 : 1);
  const listed = top.filter((t) => !done.has(t.stage_id)).sort((a, b) => dueKey(a) - dueKey(b) || byNumber(a, b)).slice(0, HEAD_LIST_ROWS);
  const picked = new Set(listed.map((t) => t.id));
  const head = [...listed];
  for (const stage of data.stages ?? []) {
    const cards = top.filter((t) => t.stage_id === stage.id).sort((a, b) => a.position - b.position || byNumber(a, b)).slice(0, HEAD_STAGE_ROWS);
    for (const t of cards) if (!picked.has(t.id)) (picked.add(t.id), head.push(t));
  }
  return head;
}

export class TaskDatabase {
  private readonly db: LazyDatabase;

  constructor(
    factory: IDBFactory,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.db = new LazyDatabase(factory, TASK_DB, 1, (db) => {
      const tasks = db.createObjectStore("tasks", { keyPath: "key" });
      tasks.createIndex("scopeKey", "scopeKey");
      tasks.createIndex("account", "account");
      const scopes = db.createObjectStore("scopes", { keyPath: "key" });
      scopes.createIndex("account", "account");
      scopes.createIndex("project", ["account", "project"]);
    });
  }

  close(): Promise<void> {
    return this.db.close();
  }

  private async writing(): Promise<{ tx: IDBTransaction; done: Promise<void> }> {
    const db = await this.db.get();
    const tx = db.transaction(STORES, "readwrite", { durability: "strict" });
    return { tx, done: transactionDone(tx) };
  }

  /** The newest usable copy for a scope: its own, or a newer "all" that knows the Space. */
  private async scopeRow(tx: IDBTransaction, account: string, project: string, scope: string): Promise<ScopeRow | null> {
    const rows = (await requestResult(tx.objectStore("scopes").index("project").getAll([account, project]))) as ScopeRow[];
    const exact = rows.find((r) => r.scope === scope);
    const whole = rows.find((r) => r.scope === "all");
    const row = whole && (!exact || whole.at >= exact.at) ? whole : exact;
    if (!row) return null;
    if (row.scope === "all" && isSpaceScope(scope) && !(row.data.sub_projects ?? []).some((s) => s.id === scope)) return null;
    return row;
  }

  /** The asked scope's tasks from the newest usable copy. */
  async read(account: string, project: string, scope: string): Promise<TaskListData | null> {
    const db = await this.db.get();
    const tx = db.transaction(STORES, "readonly");
    const done = transactionDone(tx);
    const row = await this.scopeRow(tx, account, project, scope);
    if (!row) return done.then(() => null);
    const stored = (await requestResult(tx.objectStore("tasks").index("scopeKey").getAll(row.key))) as TaskRow[];
    await done;
    const { head: _head, ...meta } = row.data;
    return { ...meta, tasks: stored.map((r) => r.task).filter((t) => inScope(t, scope)) };
  }

  /** Only what a list or board shows first (see `headOf`); null when the copy keeps none. */
  async head(account: string, project: string, scope: string): Promise<TaskListData | null> {
    const db = await this.db.get();
    const tx = db.transaction(["scopes"], "readonly");
    const done = transactionDone(tx);
    const row = await this.scopeRow(tx, account, project, scope);
    await done;
    if (!row || !Array.isArray(row.data.head)) return null;
    const { head, ...meta } = row.data;
    return { ...meta, tasks: (head as Task[]).filter((t) => inScope(t, scope)) };
  }

  /** Puts the rows that changed, deletes the ones that vanished; answers how many rows that was. */
  async write(account: string, project: string, scope: string, data: TaskListData): Promise<number> {
    const key = scopeKey(account, project, scope);
    const { tx, done } = await this.writing();
    const tasks = tx.objectStore("tasks");
    const stored = new Map<string, string>();
    let written = 0;
    // A failed walk fails the transaction, which `done` reports.
    void eachCursor(tasks.index("scopeKey").openCursor(IDBKeyRange.only(key)), (cursor) => {
      const row = cursor.value as TaskRow;
      stored.set(row.key, JSON.stringify(row.task));
    })
      .then(() => {
        const kept = new Set<string>();
        for (const task of data.tasks ?? []) {
          if (!task || typeof task.id !== "string" || !inScope(task, scope)) continue;
          const rowKey = taskKey(account, key, task.id);
          kept.add(rowKey);
          if (stored.get(rowKey) === JSON.stringify(task)) continue;
          const row: TaskRow = { key: rowKey, account, scopeKey: key, task };
          tasks.put(row);
          written++;
        }
        for (const rowKey of stored.keys()) {
          if (kept.has(rowKey)) continue;
          tasks.delete(rowKey);
          written++;
        }
        const { tasks: _tasks, ...meta } = data;
        const head = headOf({ ...data, tasks: (data.tasks ?? []).filter((t) => t && typeof t.id === "string" && inScope(t, scope)) });
        const scopeRow: ScopeRow = { key, account, project, scope, at: this.now(), data: { ...meta, head } };
        tx.objectStore("scopes").put(scopeRow);
      })
      .catch(() => tx.abort());
    await done;
    return written;
  }

  /** One task changed or went: every cached scope of the workspace follows. */
  change(account: string, project: string, task: Task | undefined, taskId: string | undefined): Promise<number> {
    return this.changes(account, project, task ? [task] : [], taskId ? [taskId] : []);
  }

  /**
   * Tasks that changed and tasks that went, in one transaction: every cached
   * scope of the workspace follows. Only rows that differ are put, only rows
   * that exist are deleted; answers how many rows that was.
   */
  async changes(account: string, project: string, changed: readonly Task[], gone: readonly string[]): Promise<number> {
    const { tx, done } = await this.writing();
    const tasks = tx.objectStore("tasks");
    const scopes = (await requestResult(tx.objectStore("scopes").index("project").getAll([account, project]))) as ScopeRow[];
    let written = 0;
    const goneIds = new Set(gone);
    const steps: Promise<unknown>[] = [];
    for (const row of scopes) {
      // A kept first screen could now be out of order: the next write makes it anew.
      if (row.data.head !== undefined) {
        const { head: _head, ...meta } = row.data;
        tx.objectStore("scopes").put({ ...row, data: meta } satisfies ScopeRow);
      }
      for (const task of changed) {
        const rowKey = taskKey(account, row.key, task.id);
        const wanted = inScope(task, row.scope);
        steps.push(
          requestResult(tasks.get(rowKey)).then((stored) => {
            const had = stored as TaskRow | undefined;
            if (wanted) {
              if (had && JSON.stringify(had.task) === JSON.stringify(task)) return;
              tasks.put({ key: rowKey, account, scopeKey: row.key, task } satisfies TaskRow);
              written++;
            } else if (had) {
              tasks.delete(rowKey);
              written++;
            }
          }),
        );
      }
      if (goneIds.size > 0) {
        steps.push(
          eachCursor(tasks.index("scopeKey").openCursor(IDBKeyRange.only(row.key)), (cursor) => {
            const stored = (cursor.value as TaskRow).task;
            if (goneIds.has(stored.id) || (typeof stored.parent_id === "string" && goneIds.has(stored.parent_id))) {
              cursor.delete();
              written++;
            } else if (Array.isArray(stored.depends_on) && stored.depends_on.some((id) => goneIds.has(id))) {
              cursor.update({ ...(cursor.value as TaskRow), task: { ...stored, depends_on: stored.depends_on.filter((id) => !goneIds.has(id)) } });
              written++;
            }
          }),
        );
      }
    }
    // A failed step fails the transaction, which `done` reports.
    void Promise.all(steps).catch(() => tx.abort());
    await done;
    return written;
  }

  /** Removes the account's scopes that match (a missing project or scope matches all) with their tasks. */
  async clear(account: string, project?: string, scope?: string): Promise<void> {
    const { tx, done } = await this.writing();
    const tasks = tx.objectStore("tasks");
    void eachCursor(tx.objectStore("scopes").index("account").openCursor(IDBKeyRange.only(account)), (cursor) => {
      const row = cursor.value as ScopeRow;
      if ((project !== undefined && row.project !== project) || (scope !== undefined && row.scope !== scope)) return;
      cursor.delete();
      void eachCursor(tasks.index("scopeKey").openCursor(IDBKeyRange.only(row.key)), (c) => {
        c.delete();
      }).catch(() => tx.abort());
    }).catch(() => tx.abort());
    // Rows of a scope whose scope row is already gone go with a whole-account clear.
    if (project === undefined && scope === undefined) {
      void eachCursor(tasks.index("account").openCursor(IDBKeyRange.only(account)), (c) => {
        c.delete();
      }).catch(() => tx.abort());
    }
    await done;
  }
}
