// Runs inside Chromium: fills the real task cache worker's store, then mounts
// the task list as the page does and times what the person would wait for.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { MemoryRouter } from "react-router";
import { RealtimeContext, type RealtimeValue } from "../../web/src/app/realtime/context.js";
import type { RealtimeFrame } from "../../web/src/app/realtime/frames.js";
import { ProjectContext } from "../../web/src/workspaces/context.js";
import type { WorkspaceView } from "../../web/src/workspaces/types.js";
import { TASKS_STORED_EVENT, taskStore, type TasksStoredDetail } from "../../web/src/tasks/cache/client.js";
import { NO_FILTERS, type TaskFilters } from "../../web/src/tasks/filters.js";
import { TaskListProvider } from "../../web/src/tasks/provider/TasksProvider.js";
import { list, task } from "../../web/src/tasks/testTasks.js";
import { ListView } from "../../web/src/tasks/views/ListView.js";

const ACCOUNT = "bench-" + crypto.randomUUID();
const PROJECT = "bench-project";
const me = { id: "bench-person", name: "Bench" };

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

function spaceTasks(space: string, count: number) {
  const now = Date.now();
  return Array.from({ length: count }, (_, i) =>
    task(i + 1, {
      id: `${space}-${i + 1}`,
      sub_project_id: space,
      title: `Task ${i + 1} of the plan`,
      due_at: i % 3 === 0 ? null : new Date(now + ((i % 40) - 10) * 86_400_000).toISOString(),
      stage_id: i % 5 === 4 ? "s-done" : "s-todo",
    }),
  );
}

let listeners: ((f: RealtimeFrame) => void)[] = [];
const realtime: RealtimeValue = {
  connected: true,
  onlineIn: () => [],
  subscribe: (listener) => {
    listeners.push(listener);
    return () => void (listeners = listeners.filter((l) => l !== listener));
  },
  send: () => {},
};
const view = { project: { id: PROJECT, short_id: "be0c0000", name: "Bench", visibility: "private", plan: "pro" }, role: "member" } as WorkspaceView;

let setFilters: (f: TaskFilters) => void = () => {};
function Screen({ scope }: { scope: string }) {
  const [filters, set] = useState(NO_FILTERS);
  setFilters = set;
  return (
    <TaskListProvider account={ACCOUNT} projectId={PROJECT} projectKey="be0c0000" scope={scope} me={me} isOwner={false} edit={() => {}} filters={filters}>
      <ListView />
    </TaskListProvider>
  );
}

const host = document.getElementById("root")!;

async function mount(scope: string): Promise<{ ms: number; unmount(): void }> {
  const root = createRoot(host);
  const started = performance.now();
  root.render(
    <MemoryRouter>
      <RealtimeContext.Provider value={realtime}>
        <ProjectContext.Provider value={{ view, reload: () => {} }}>
          <Screen scope={scope} />
        </ProjectContext.Provider>
      </RealtimeContext.Provider>
    </MemoryRouter>,
  );
  for (;;) {
    if (host.querySelector(".task-row")) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  return { ms: performance.now() - started, unmount: () => root.unmount() };
}

/** Medians of the time to the first rows and to the whole list read behind them. */
async function openTimes(scope: string, runs: number): Promise<{ first: number; whole: number }> {
  const first: number[] = [];
  const whole: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    const { ms, unmount } = await mount(scope);
    first.push(ms);
    // The whole list is read after the first rows show; the next open starts once it is in.
    while (taskStore().waiting > 0) await frame();
    whole.push(performance.now() - started);
    unmount();
    await frame();
  }
  return { first: median(first), whole: median(whole) };
}

async function filterTimes(scope: string, runs: number): Promise<number> {
  const { unmount } = await mount(scope);
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    flushSync(() => setFilters({ ...NO_FILTERS, q: `Task 1${i % 10}` }));
    await frame();
    times.push(performance.now() - started);
  }
  unmount();
  return median(times);
}

async function longestDuringEvents(scope: string, tasks: ReturnType<typeof spaceTasks>): Promise<{ longest: number; stormWritten: number; stormChanged: number }> {
  const { unmount } = await mount(scope);
  // The rows the store put or deleted for the events, against the tasks they changed.
  let stormWritten = 0;
  const changedIds = new Set<string>();
  const onStored = (e: Event) => {
    const d = (e as CustomEvent<TasksStoredDetail>).detail;
    if (!d.scope && typeof d.written === "number") stormWritten += d.written;
  };
  window.addEventListener(TASKS_STORED_EVENT, onStored);
  let longest = 0;
  const observer = new PerformanceObserver((entries) => {
    for (const e of entries.getEntries()) longest = Math.max(longest, e.duration);
  });
  observer.observe({ type: "longtask", buffered: false });
  // A clock that should tick every 4 ms: any longer gap is main-thread work in the way.
  let last = performance.now();
  const lag = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last - 4);
    last = now;
  }, 4);
  for (let i = 0; i < 500; i++) {
    const t = tasks[(i * 37) % tasks.length]!;
    const changed = { ...t, title: `${t.title} (${i})`, updated_at: new Date().toISOString() };
    changedIds.add(t.id);
    for (const l of listeners) l({ type: "task.changed", project_id: PROJECT, task: changed });
    await new Promise((r) => setTimeout(r, 4));
  }
  await frame();
  clearInterval(lag);
  observer.disconnect();
  // The last writes land after the last frame: wait until the store has caught up (or stays still for a second).
  for (let still = 0, seen = -1; stormWritten < changedIds.size && still < 10; ) {
    await new Promise((r) => setTimeout(r, 100));
    still = seen === stormWritten ? still + 1 : 0;
    seen = stormWritten;
  }
  window.removeEventListener(TASKS_STORED_EVENT, onStored);
  unmount();
  return { longest, stormWritten, stormChanged: changedIds.size };
}

function written(): Promise<number> {
  return new Promise((resolve) => {
    const on = (e: Event) => {
      const d = (e as CustomEvent<TasksStoredDetail>).detail;
      if (d.written === undefined) return;
      window.removeEventListener(TASKS_STORED_EVENT, on);
      resolve(d.written);
    };
    window.addEventListener(TASKS_STORED_EVENT, on);
  });
}

async function run(runs: number) {
  const small = spaceTasks("space-small", 500);
  const large = spaceTasks("space-large", 5000);
  await taskStore().write(ACCOUNT, PROJECT, "space-small", list(small, { sub_projects: [{ id: "space-small", name: "Small" }] }));
  await taskStore().write(ACCOUNT, PROJECT, "space-large", list(large, { sub_projects: [{ id: "space-large", name: "Large" }] }));
  // One untimed open each warms the worker, the database and the code.
  await openTimes("space-small", 1);
  await openTimes("space-large", 1);
  const small500 = await openTimes("space-small", runs);
  const large5000 = await openTimes("space-large", runs);
  const [open500, open5000, whole500, whole5000] = [small500.first, large5000.first, small500.whole, large5000.whole];
  const filter500 = await filterTimes("space-small", runs);
  const filter5000 = await filterTimes("space-large", runs);
  const counted = written();
  await taskStore().write(ACCOUNT, PROJECT, "space-large", list(large, { sub_projects: [{ id: "space-large", name: "Large" }] }));
  const rewritten = await counted;
  const { longest, stormWritten, stormChanged } = await longestDuringEvents("space-large", large);
  await taskStore().clear(ACCOUNT);
  return { open500, open5000, whole500, whole5000, filter500, filter5000, longest, rewritten, stormWritten, stormChanged };
}

Object.assign(window, { taskBench: run });
document.title = "ready";
