// The person's workspaces as GET /projects lists them.

/** A member's role; a Space grant may also carry "manager". */
export type Role = "owner" | "co-owner" | "admin" | "member" | "viewer";

export interface SpaceSummary {
  id: string;
  name: string;
  color: string;
  access_mode?: "project" | "restricted";
  favourite?: boolean;
  following?: boolean;
  unread?: number;
}

/** The unread and "new" counters a workspace carries per section. */
export interface SectionCounts {
  unread_count?: number;
  new_meetings?: number;
  new_board?: number;
  new_tasks?: number;
  new_time?: number;
  new_files?: number;
}

export interface ProjectSummary extends SectionCounts {
  id: string;
  short_id: string;
  name: string;
  initials?: string;
  color?: string;
  visibility?: "private" | "public";
  plan?: "free" | "basic" | "pro";
  read_only?: boolean;
  role?: Role | null;
  /** False for a Space-only member. */
  main_access?: boolean;
  member_count?: number;
  sub_projects?: SpaceSummary[];
  [key: string]: unknown;
}

export interface ProjectListValue {
  projects: ProjectSummary[];
  loaded: boolean;
  refresh(): void;
}
