// Task fixtures for this feature's tests.
import type { Stage, Task, TaskListData } from "./types.js";

export const STAGES: Stage[] = [
  { id: "s-todo", name: "To do", is_done: false },
  { id: "s-doing", name: "Doing", is_done: false },
  { id: "s-done", name: "Done", is_done: true },
];

export function task(n: number, over: Partial<Task> = {}): Task {
  return {
    id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
    number: n,
    ticket_key: null,
    title: `Task ${n}`,
    notes: "",
    stage_id: "s-todo",
    position: n,
    parent_id: null,
    depends_on: [],
    sub_project_id: null,
    priority: "normal",
    assignee_id: null,
    due_at: null,
    start_at: null,
    completed_at: null,
    archived_at: null,
    estimate_minutes: null,
    tracked_minutes: 0,
    milestone: false,
    repeat: null,
    labels: [],
    fields: {},
    subsystem: null,
    created_at: "2030-01-01T00:00:00.000Z",
    updated_at: "2030-01-01T00:00:00.000Z",
    created_by: null,
    ...over,
  };
}

export function list(tasks: Task[], over: Partial<TaskListData> = {}): TaskListData {
  return { stages: STAGES, tasks, people: [], fields: [], labels: [], sub_projects: [], ...over };
}
