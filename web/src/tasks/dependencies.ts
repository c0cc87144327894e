// What a task waits for. A wait may never close a loop, so choices and links
// leave out every task that already waits for this one, directly or through others.
import type { Task } from "./types.js";

/** Every task that waits for `id`, directly or through others (O(n + e)). */
export function waitingFor(tasks: readonly Task[], id: string): Set<string> {
  const waiters = new Map<string, string[]>();
  for (const t of tasks) for (const d of t.depends_on ?? []) (waiters.get(d) ?? waiters.set(d, []).get(d)!).push(t.id);
  const found = new Set<string>();
  const stack = [id];
  while (stack.length > 0) {
    for (const w of waiters.get(stack.pop()!) ?? []) {
      if (!found.has(w)) {
        found.add(w);
        stack.push(w);
      }
    }
  }
  return found;
}

/** Whether making `task` wait for `other` would close a loop (or name itself). */
export function closesLoop(tasks: readonly Task[], task: string, other: string): boolean {
  return task === other || waitingFor(tasks, task).has(other);
}

/** The tasks `task` may be made to wait for. */
export function waitChoices(tasks: readonly Task[], task: Task): Task[] {
  const blocked = waitingFor(tasks, task.id);
  const already = new Set(task.depends_on ?? []);
  return tasks.filter((t) => t.id !== task.id && !already.has(t.id) && !blocked.has(t.id));
}
