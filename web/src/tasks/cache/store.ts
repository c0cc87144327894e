// The task cache's storage steps over "vorpin.taskStore.v1". Runs in the cache
// worker; tests run it against fake-indexeddb.
import { eachCursor, LazyDatabase, requestResult, transactionDone } from "../../app/workers/idb.js";
import { inScope, isSpaceScope, scopeKey, taskKey } from "../scope.js";
import type { Task, TaskListData } from "../types.js";
import { TASK_DB, type ScopeRow, type TaskRow } from "./protocol.js";

const STORES = ["tasks", "scopes"];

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

  /** The asked scope's tasks from the newest usable copy: its own, or a newer "all" that knows the Space. */
  async read(account: string, project: string, scope: string): Promise<TaskListData | null> {
    const db = await this.db.get();
    const tx = db.transaction(STORES, "readonly");
    const done = transactionDone(tx);
    const rows = (await requestResult(tx.objectStore("scopes").index("project").getAll([account, project]))) as ScopeRow[];
    const exact = rows.find((r) => r.scope === scope);
    const whole = rows.find((r) => r.scope === "all");
    const row = whole && (!exact || whole.at >= exact.at) ? whole : exact;
    if (!row) return done.then(() => null);
    if (row.scope === "all" && isSpaceScope(scope) && !(row.data.sub_projects ?? []).some((s) => s.id === scope)) {
      return done.then(() => null);
    }
    const stored = (await requestResult(tx.objectStore("tasks").index("scopeKey").getAll(row.key))) as TaskRow[];
    await done;
    return { ...row.data, tasks: stored.map((r) => r.task).filter((t) => inScope(t, scope)) };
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
        const scopeRow: ScopeRow = { key, account, project, scope, at: this.now(), data: meta };
        tx.objectStore("scopes").put(scopeRow);
      })
      .catch(() => tx.abort());
    await done;
    return written;
  }

  /** One task changed or went: every cached scope of the workspace follows. */
  async change(account: string, project: string, task: Task | undefined, taskId: string | undefined): Promise<void> {
    const { tx, done } = await this.writing();
    const tasks = tx.objectStore("tasks");
    const scopes = (await requestResult(tx.objectStore("scopes").index("project").getAll([account, project]))) as ScopeRow[];
    for (const row of scopes) {
      if (task) {
        const rowKey = taskKey(account, row.key, task.id);
        if (inScope(task, row.scope)) tasks.put({ key: rowKey, account, scopeKey: row.key, task } satisfies TaskRow);
        else tasks.delete(rowKey);
      }
      if (taskId) {
        void eachCursor(tasks.index("scopeKey").openCursor(IDBKeyRange.only(row.key)), (cursor) => {
          const stored = (cursor.value as TaskRow).task;
          if (stored.id === taskId || stored.parent_id === taskId) {
            cursor.delete();
          } else if (Array.isArray(stored.depends_on) && stored.depends_on.includes(taskId)) {
            cursor.update({ ...(cursor.value as TaskRow), task: { ...stored, depends_on: stored.depends_on.filter((id) => id !== taskId) } });
          }
        }).catch(() => tx.abort());
      }
    }
    await done;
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
