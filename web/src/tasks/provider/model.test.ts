import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../app/api/errors.js";
import type { TaskStoreClient } from "../cache/client.js";
import { list, task } from "../testTasks.js";
import type { Task, TaskListData } from "../types.js";
import { ACCESS_UNVERIFIED, CONTEXT_CHANGED, TaskListModel, type TaskRequests } from "./model.js";

const SPACE = "5ace0000-0000-4000-8000-000000000001";

function fakeStore(data: TaskListData | null, refresh: () => Promise<TaskListData | null> = () => Promise.resolve(data)) {
  return {
    head: vi.fn(async () => null),
    read: vi.fn(async () => data),
    refresh: vi.fn(refresh),
    change: vi.fn(async () => null),
    changes: vi.fn(async () => null),
    clear: vi.fn(async () => null),
  } as unknown as TaskStoreClient & { change: ReturnType<typeof vi.fn>; changes: ReturnType<typeof vi.fn>; clear: ReturnType<typeof vi.fn> };
}

function requests(answer: (path: string, body?: unknown) => Promise<unknown> = async (_, body) => ({ task: { ...task(9), ...(body as object) } })) {
  const calls: [string, unknown][] = [];
  const r: TaskRequests = {
    post: (path, body) => (calls.push([path, body]), answer(path, body)) as never,
    patch: (path, body) => (calls.push([path, body]), answer(path, body)) as never,
    remove: (path) => (calls.push([path, undefined]), answer(path)),
  };
  return { r, calls };
}

const identity = (scope = "all") => ({ account: "uid", person: "me", project: "p", projectKey: "ab12cd34", scope });

async function thrown(run: () => Promise<unknown>): Promise<ApiError> {
  try {
    await run();
  } catch (error) {
    return error as ApiError;
  }
  throw new Error("did not throw");
}

describe("the task list's guards", () => {
  it("refuses every change while the list is unverified, before any request", async () => {
    const { r, calls } = requests();
    // Denied by the service: nothing on screen, so nothing may be changed.
    const model = new TaskListModel(identity(), fakeStore(null, () => Promise.reject(new ApiError(403, "forbidden", "These tasks are no longer available."))), r);
    await model.start();
    expect(model.getSnapshot()).toEqual({ data: null, error: "These tasks are no longer available." });
    for (const change of [
      () => model.create({ title: "New" }),
      () => model.update(task(1).id, { title: "x" }),
      () => model.move(task(1).id, "s-done", null),
      () => model.moveScope(task(1).id, null),
      () => model.archive(task(1).id),
      () => model.remove(task(1).id),
    ]) {
      const error = await thrown(change);
      expect([error.status, error.code, error.message]).toEqual([403, "task_access_unverified", ACCESS_UNVERIFIED]);
    }
    expect(calls).toEqual([]);
  });

  it("drops an answer that arrives after the list was left, and changes nothing", async () => {
    let answer!: (value: unknown) => void;
    const { r, calls } = requests(() => new Promise((resolve) => (answer = resolve)));
    const store = fakeStore(list([task(1)]));
    const model = new TaskListModel(identity(), store, r);
    await model.start();
    const updating = model.update(task(1).id, { title: "Late" });
    model.dispose();
    answer({ task: task(1, { title: "Late" }) });
    const error = await thrown(() => updating);
    expect([error.status, error.code, error.message]).toEqual([409, "task_context_changed", CONTEXT_CHANGED]);
    expect(calls).toHaveLength(1);
    expect(store.change).not.toHaveBeenCalled();
    expect(store.changes).not.toHaveBeenCalled();
    expect(await thrown(() => model.create({ title: "After" }))).toMatchObject({ status: 409 });
  });

  it("creates in the Space of a Space scope and sends every path part encoded", async () => {
    const { r, calls } = requests();
    const model = new TaskListModel(identity(SPACE), fakeStore(list([])), r);
    await model.start();
    await model.create({ title: "In the Space" });
    expect(model.getSnapshot().data!.tasks.map((t: Task) => t.title)).toEqual(["In the Space"]);
    await model.update("a/b", { title: "x" });
    expect(calls).toEqual([
      [`/projects/ab12cd34/tasks?scope=${SPACE}`, { title: "In the Space", sub_project_id: SPACE }],
      ["/tasks/a%2Fb", { title: "x" }],
    ]);
  });
});

describe("moving a task", () => {
  it("places it at once, keeps an existing finish time in a done stage, and reloads after a failure", async () => {
    const finished = task(2, { stage_id: "s-done", completed_at: "2030-01-01T10:00:00.000Z", position: 5 });
    const refreshed = list([task(1), finished]);
    const store = fakeStore(list([task(1), finished]), () => Promise.resolve(refreshed));
    const { r } = requests(() => Promise.reject(new ApiError(503, "internal", "down")));
    const model = new TaskListModel(identity(), store, r);
    await model.start();
    const moving = model.move(task(1).id, "s-done", finished.id);
    const shown = model.getSnapshot().data!.tasks.find((t) => t.number === 1)!;
    expect([shown.stage_id, shown.position]).toEqual(["s-done", 4]);
    expect(shown.completed_at).toEqual(expect.any(String));
    await expect(moving).rejects.toMatchObject({ status: 503 });
    expect(store.refresh).toHaveBeenCalledTimes(2);
  });
});

describe("events of the open list", () => {
  it("takes a changed task that left the scope off the screen, and a deleted one with its subtasks", async () => {
    const parent = task(1);
    const model = new TaskListModel(identity("main"), fakeStore(list([parent, task(2, { parent_id: parent.id }), task(3, { depends_on: [parent.id] }), task(4)])), requests().r);
    await model.start();
    model.frame({ type: "task.changed", project_id: "p", task: task(4, { sub_project_id: SPACE }) });
    model.frame({ type: "task.deleted", project_id: "p", task_id: parent.id });
    model.frame({ type: "task.changed", project_id: "another", task: task(8) });
    model.flushChanges();
    expect(model.getSnapshot().data!.tasks.map((t) => [t.number, t.depends_on])).toEqual([[3, []]]);
  });

  it("applies a burst of changes once, at the next frame, and stores exactly the changed tasks", async () => {
    const tasks = Array.from({ length: 200 }, (_, i) => task(i + 1));
    const store = fakeStore(list(tasks));
    const model = new TaskListModel(identity(), store, requests().r);
    await model.start();
    const before = model.getSnapshot().data!.tasks;
    let applied = 0;
    model.subscribe(() => applied++);
    const changed = [5, 17, 17, 120, 201].map((n, i) => task(n, { title: `Changed ${i}` }));
    for (const t of changed) model.frame({ type: "task.changed", project_id: "p", task: t });
    // Nothing yet: the burst waits for the frame.
    expect([applied, store.changes.mock.calls.length, model.getSnapshot().data!.tasks]).toEqual([0, 0, before]);
    await vi.waitFor(() => expect(applied).toBe(1));
    const after = model.getSnapshot().data!.tasks;
    expect(after.length).toBe(201);
    expect([after[4]!.title, after[16]!.title, after[119]!.title, after[200]!.title]).toEqual(["Changed 0", "Changed 2", "Changed 3", "Changed 4"]);
    // Every other task is the very object it was: nothing else re-renders.
    expect(after.filter((t, i) => t !== before[i]).map((t) => t.number)).toEqual([5, 17, 120, 201]);
    expect(store.changes).toHaveBeenCalledTimes(1);
    expect(store.changes.mock.calls[0]!.slice(0, 3)).toEqual(["uid", "p", [changed[0], changed[2], changed[3], changed[4]]]);
    expect(store.changes.mock.calls[0]![3]).toEqual([]);
    expect(store.read).toHaveBeenCalledTimes(1);

    // The store's word on the same changes shows nothing new and reads nothing.
    await model.stored({ changed: true, account: "uid", project: "p", tasks: changed.slice(1), gone: [], written: 4 });
    model.flushChanges();
    expect([applied, vi.mocked(store.read).mock.calls.length, store.changes.mock.calls.length]).toEqual([1, 1, 1]);
    // The store's word on a change does not void a read under way: that read already has it.
    let answer!: (data: TaskListData) => void;
    vi.mocked(store.read).mockImplementationOnce(() => new Promise((r) => (answer = r)));
    const reading = model.stored({ changed: true, account: "uid", project: "p", scope: "all", written: 1 });
    await model.stored({ changed: true, account: "uid", project: "p", tasks: [changed[0]!], gone: [] });
    answer(list(after.map((t) => (t.number === 50 ? { ...t, title: "From the service" } : t))));
    await reading;
    expect(model.getSnapshot().data!.tasks[49]!.title).toBe("From the service");
    model.flushChanges();
    // An older copy of a task shown newer is not taken.
    const newer = task(7, { title: "Newest", updated_at: "2030-01-02T00:00:00.000Z" });
    model.frame({ type: "task.changed", project_id: "p", task: newer });
    model.flushChanges();
    await model.stored({ changed: true, account: "uid", project: "p", tasks: [task(7, { title: "Stale", updated_at: "2030-01-01T00:00:00.000Z" })] });
    model.flushChanges();
    expect(model.getSnapshot().data!.tasks[6]!.title).toBe("Newest");
    // A task added after one went is stored after it (it could be its subtask).
    model.frame({ type: "task.deleted", project_id: "p", task_id: task(1).id });
    model.frame({ type: "task.changed", project_id: "p", task: task(300, { parent_id: task(1).id }) });
    model.flushChanges();
    expect(store.changes.mock.calls.slice(2).map((c) => [c[2].map((t: Task) => t.number), c[3]])).toEqual([[[], [task(1).id]], [[300], []]]);
    expect(model.getSnapshot().data!.tasks.some((t) => t.number === 300)).toBe(true);
  });

  it("keeps the service's refusal on screen when the clear it caused is announced", async () => {
    const store = fakeStore(null, () => Promise.reject(new ApiError(404, "not_found", "These tasks are no longer available.")));
    const model = new TaskListModel(identity(), store, requests().r);
    await model.start();
    model.cleared({ account: "uid", project: "p", cleared: true });
    expect(model.getSnapshot().error).toBe("These tasks are no longer available.");
    expect(store.clear).toHaveBeenCalledWith("uid", "p");
  });
});

describe("a cold open", () => {
  it("shows the kept first screen, then the whole list, reading again when a change lands between them, even while the service fails", async () => {
    const full = list([task(1), task(2), task(3)]);
    const seen: number[][] = [];
    const store = fakeStore(full, () => Promise.reject(new Error("offline")));
    let model!: TaskListModel;
    let reads = 0;
    store.head = vi.fn(async () => list([task(1)]));
    store.read = vi.fn(async () => {
      reads += 1;
      // A realtime change shows on the first screen while the first whole read is under way.
      if (reads === 1) model.frame({ type: "task.changed", project_id: "p", task: task(1, { title: "Renamed" }) });
      return reads === 1 ? full : list([task(1, { title: "Renamed" }), task(2), task(3)]);
    });
    model = new TaskListModel(identity(), store, requests().r);
    model.subscribe(() => seen.push(model.getSnapshot().data?.tasks.map((t) => t.number) ?? []));
    await model.start();
    expect(seen[0]).toEqual([1]);
    expect(reads).toBe(2);
    expect(model.getSnapshot().data!.tasks.map((t) => [t.number, t.title])).toEqual([[1, "Renamed"], [2, "Task 2"], [3, "Task 3"]]);
  });
});
