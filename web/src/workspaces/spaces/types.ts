// Spaces as the Spaces page and a Space's home read them.

export interface SpaceCard {
  id: string;
  name: string;
  color: string;
  purpose: string;
  owner_name: string | null;
  target_at: string | null;
  state: "active" | "paused" | "completed" | string;
  archived_at: string | null;
  delete_after: string | null;
  created_by: string | null;
  tasks: number;
  open_tasks: number;
  done_tasks: number;
  overdue_tasks: number;
  blocked_tasks: number;
  boards: number;
  storage_bytes: number;
  access_mode?: "project" | "restricted";
}

export interface SpacesList {
  sub_projects: SpaceCard[];
  can_create: boolean;
  full_message: string | null;
  /** null: no limit; 0: the plan has no Spaces. */
  limit: number | null;
  usage: { tasks: number; main_tasks: number; boards: number; main_boards: number; storage_bytes: number };
}

export interface Preference {
  favourite: boolean;
  following: boolean;
  notifications: "mentions" | "activity" | "digest" | "muted";
}

export interface Decision {
  id: string;
  title: string;
  state: "proposed" | "decided" | "superseded";
  body: string;
  author: string | null;
  updated_at: string;
}

export interface SpaceHomeAnswer {
  space: {
    id: string;
    project_id?: string;
    name: string;
    color: string;
    purpose: string;
    brief: string;
    outcome: string;
    owner_id: string | null;
    target_at: string | null;
    state: string;
    access_mode: "project" | "restricted";
    archived_at: string | null;
    boards: number;
    task_prefix: string;
    chat_background: string | null;
  };
  stats: { open: number; done: number; overdue: number; blocked: number };
  unread: number;
  preference: Preference;
  can_manage: boolean;
  can_edit: boolean;
  attention: { id: string; title: string; number?: number; ticket_key?: string | null; priority: string; blocked: boolean; assignee: string | null; due_at: string | null }[];
  decisions: Decision[];
  activity: { id: string; summary: string; actor: string | null; created_at: string }[];
  milestones: { id: string; title: string; due_at: string | null; completed_at: string | null }[];
  followers: { id: string; name: string }[];
  meetings: { id: string; title: string; started_at: string | null; scheduled_for: string | null }[];
  watchers: { id: string; name: string; enabled: boolean; conversation: string | null; conversation_id: string }[];
  agent_briefs: { agent_id: string; instructions: string }[];
  channel_id: string | null;
  chat_background: string | null;
}
