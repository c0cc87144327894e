// The task list as the service sends it: keys in snake case, and keys the
// client does not know are kept as they come.

export interface Stage {
  id: string;
  name: string;
  is_done: boolean;
  [key: string]: unknown;
}

export type Priority = "urgent" | "high" | "normal" | "low";

export interface Task {
  id: string;
  number: number;
  ticket_key: string | null;
  title: string;
  notes: string;
  stage_id: string;
  position: number;
  parent_id: string | null;
  depends_on: string[];
  sub_project_id: string | null;
  priority: Priority | string;
  assignee_id: string | null;
  due_at: string | null;
  start_at: string | null;
  completed_at: string | null;
  archived_at: string | null;
  estimate_minutes: number | null;
  tracked_minutes: number;
  milestone: boolean;
  repeat: string | null;
  labels: string[];
  fields: Record<string, unknown>;
  subsystem: string | null;
  created_at: string;
  updated_at: string;
  created_by: string | null;
  [key: string]: unknown;
}

export interface TaskPerson {
  user_id: string;
  name: string;
  avatar_url: string | null;
  kind: "person" | "agent";
  time_zone: string;
  [key: string]: unknown;
}

export type FieldKind = "text" | "number" | "date" | "choice" | "multi" | "person" | "checkbox";

export interface CustomField {
  id: string;
  name: string;
  kind: FieldKind;
  options: { id: string; name: string }[];
  [key: string]: unknown;
}

export type LabelColor = "marmalade" | "mint" | "vor" | "blueberry" | "grey";

export interface Label {
  id: string;
  name: string;
  color: LabelColor | string;
  [key: string]: unknown;
}

export interface TaskSpace {
  id: string;
  name: string;
  color?: string;
  archived_at?: string | null;
  [key: string]: unknown;
}

/** The list without its tasks: what the cache keeps per scope beside the task rows. */
export interface TaskListMeta {
  stages: Stage[];
  people: TaskPerson[];
  fields: CustomField[];
  labels: Label[];
  sub_projects: TaskSpace[];
  [key: string]: unknown;
}

export interface TaskListData extends TaskListMeta {
  tasks: Task[];
}

export const EMPTY_LIST: TaskListData = { stages: [], tasks: [], people: [], fields: [], labels: [], sub_projects: [] };
