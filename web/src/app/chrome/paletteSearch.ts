// What the command palette offers for a query.

export interface PaletteTask {
  id: string;
  number: number;
  ticket_key?: string | null;
  title: string;
  stage_id?: string;
  completed_at?: string | null;
  archived_at?: string | null;
}

export interface PaletteStage {
  id: string;
  is_done?: boolean;
}

export interface PaletteAction {
  key: string;
  label: string;
  hint?: string;
  /** Relative to the workspace's "/p/{key}/"; none for actions that open something in place. */
  path?: string;
}

export const PALETTE_ACTIONS: readonly PaletteAction[] = [
  { key: "new-task", label: "New task", hint: "C" },
  { key: "home", label: "Home", path: "home" },
  { key: "tasks", label: "Tasks", path: "tasks" },
  { key: "my-tasks", label: "My open tasks here", path: "tasks?view=list&who=me" },
  { key: "late", label: "Late tasks", path: "tasks?view=list&when=late" },
  { key: "chat", label: "Chat", path: "chat" },
  { key: "meetings", label: "Meetings", path: "meetings" },
  { key: "board", label: "Whiteboard", path: "board" },
  { key: "time", label: "Time", path: "time" },
  { key: "files", label: "Files", path: "files" },
  { key: "people", label: "Team", path: "people" },
  { key: "settings", label: "Settings", path: "settings" },
  { key: "shortcuts", label: "Keyboard shortcuts", hint: "?" },
];

export const TASK_RESULT_LIMIT = 8;

export type PaletteResult =
  | { kind: "task"; task: PaletteTask; label: string; done: boolean }
  | { kind: "action"; action: PaletteAction };

export function taskReference(task: PaletteTask): string {
  return task.ticket_key ? task.ticket_key : "#" + task.number;
}

function isDone(task: PaletteTask, doneStages: Set<string>): boolean {
  return Boolean(task.completed_at) || (task.stage_id !== undefined && doneStages.has(task.stage_id));
}

/**
 * Tasks by number ("#12" or "12": numbers starting with those digits, the task
 * with exactly that number first) or, from two characters, by title; open ones
 * before finished ones, higher numbers first; then the matching actions.
 */
export function paletteResults(query: string, tasks: readonly PaletteTask[], stages: readonly PaletteStage[] = []): PaletteResult[] {
  const q = query.trim().toLowerCase();
  const doneStages = new Set(stages.filter((s) => s.is_done).map((s) => s.id));
  const digits = /^#?(\d+)$/.exec(q)?.[1];
  const live = tasks.filter((t) => !t.archived_at);
  const matching = digits
    ? live.filter((t) => String(t.number).startsWith(digits))
    : q.length >= 2
      ? live.filter((t) => t.title.toLowerCase().includes(q))
      : [];
  const exact = digits ? Number(digits) : null;
  const found = matching
    .map((task) => ({ task, done: isDone(task, doneStages) }))
    .sort(
      (a, b) =>
        Number(b.task.number === exact) - Number(a.task.number === exact) ||
        Number(a.done) - Number(b.done) ||
        b.task.number - a.task.number,
    )
    .slice(0, TASK_RESULT_LIMIT)
    .map(({ task, done }): PaletteResult => ({ kind: "task", task, done, label: taskReference(task) + " " + task.title }));
  const actions = PALETTE_ACTIONS.filter((a) => a.label.toLowerCase().includes(q)).map((action): PaletteResult => ({ kind: "action", action }));
  return [...found, ...actions];
}
