// What the service answers about one workspace for the signed-in person.
import type { Role, SpaceSummary } from "../app/workspaces/index.js";

export interface Workspace {
  id: string;
  short_id: string;
  name: string;
  initials?: string;
  color?: string;
  visibility: "private" | "public";
  plan: "free" | "basic" | "pro";
  read_only?: boolean;
  /** The Main area's name; null for the default. */
  main_space_name?: string | null;
  discoverable?: boolean;
  description?: string | null;
  [key: string]: unknown;
}

export interface WorkspaceView {
  project: Workspace;
  /** null for a visitor of a public workspace. */
  role: Role | null;
  /** False for a Space-only member. */
  main_access?: boolean;
  member_count?: number;
  team_limit?: number | null;
  description?: string | null;
  pending_request?: boolean;
  task_settings?: unknown;
  chat_background?: unknown;
  [key: string]: unknown;
}

export interface Space extends SpaceSummary {
  project_id?: string;
}

export interface SpacesAnswer {
  sub_projects: Space[];
  can_create: boolean;
  limit: number | null;
  usage?: unknown;
}
