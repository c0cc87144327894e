// Changes as the task store takes them: a burst in as few steps as keep its order.
import type { Task } from "../types.js";

/** A task that changed, or one that went; `stored` when it comes from the device copy, which has it already. */
export type TaskChange = { task: Task; stored?: boolean } | { gone: string; stored?: boolean };

/** The store's calls for the changes: each run of changed tasks once, with the tasks that went after it. */
export function storeSteps(changes: readonly TaskChange[]): { tasks: Task[]; gone: string[] }[] {
  const steps: { tasks: Task[]; gone: string[] }[] = [];
  let tasks = new Map<string, Task>();
  let gone: string[] = [];
  const close = () => {
    if (tasks.size > 0 || gone.length > 0) steps.push({ tasks: [...tasks.values()], gone });
    tasks = new Map();
    gone = [];
  };
  for (const change of changes) {
    if (change.stored) continue;
    if ("task" in change) {
      // A task put after one went could be its subtask: the delete has to come first.
      if (gone.length > 0) close();
      tasks.set(change.task.id, change.task);
    } else gone.push(change.gone);
  }
  close();
  return steps;
}

