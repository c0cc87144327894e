// Test page for the task data layer in a real browser: the page's task store
// client with its worker, and one TasksProvider whose scope the test can change.
import { signInWithEmailAndPassword } from "firebase/auth";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { AuthProvider, markExpectedSwitch, tabAuth, useAuth } from "../src/app/accounts/index.js";
import { ToastProvider } from "../src/app/ui/toast.js";
import { TASKS_STORED_EVENT, taskStore, TasksProvider, useTasks, type TasksStoredDetail, type TasksValue } from "../src/tasks/index.js";

const written: number[] = [];
window.addEventListener(TASKS_STORED_EVENT, (e) => {
  const d = (e as CustomEvent<TasksStoredDetail>).detail;
  if (d.written !== undefined) written.push(d.written);
});

let current: TasksValue | null = null;
let uid: string | null = null;
let setList: (list: { project: string; key: string; scope: string } | null) => void = () => {};

async function settled<T>(run: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false; status: number; code: string; message: string }> {
  try {
    return { ok: true, value: await run() };
  } catch (e) {
    const error = e as { status?: number; code?: string; message?: string };
    return { ok: false, status: error.status ?? 0, code: error.code ?? "", message: error.message ?? "" };
  }
}

const harness = {
  async signIn(email: string, password: string) {
    markExpectedSwitch();
    await signInWithEmailAndPassword(tabAuth(), email, password);
  },
  uid: () => uid,
  written: () => [...written],
  /** One sync as the scheduler makes it; answers whether it stored. */
  sync: (project: string, scope: string, key: string) => settled(() => taskStore().sync(uid!, project, scope, key)),
  read: async (project: string, scope: string) => (await taskStore().read(uid!, project, scope))?.tasks.length ?? null,
  show: (list: { project: string; key: string; scope: string } | null) => setList(list),
  shown: () => (current ? { loaded: current.loaded, count: current.everything.length, titles: current.everything.map((t) => t.title) } : null),
  create: (title: string) => settled(() => current!.create({ title }).then((t) => t.id)),
  /** Starts an update and hands back a handle to wait for its outcome. */
  startUpdate(id: string, title: string) {
    const outcome = settled(() => current!.update(id, { title }).then((t) => t.title));
    (window as unknown as { pending: unknown }).pending = outcome;
  },
  pending: () => (window as unknown as { pending: Promise<unknown> }).pending,
};
Object.assign(window, { tasksHarness: harness });

function Probe() {
  current = useTasks();
  return <p id="count">{current.everything.length}</p>;
}

function Page() {
  const { state } = useAuth();
  const [list, set] = useState<{ project: string; key: string; scope: string } | null>(null);
  setList = set;
  uid = state.status === "signedIn" ? state.uid : null;
  if (state.status !== "signedIn" || !list) return <p id="status">{state.status}</p>;
  return (
    <TasksProvider projectId={list.project} projectKey={list.key} scope={list.scope} me={state.me} isOwner={false} edit={() => {}} optional>
      <Probe />
    </TasksProvider>
  );
}

const host = document.createElement("div");
host.id = "ready";
document.body.append(host);
createRoot(host).render(
  <ToastProvider>
    <AuthProvider>
      <Page />
    </AuthProvider>
  </ToastProvider>,
);
