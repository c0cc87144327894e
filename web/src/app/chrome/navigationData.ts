// What the sidebar and rail read: the page's workspace, Space and section, and
// the count of the person's open tasks.
import { useLocation } from "react-router";
import { apiRequest, useApiData } from "../api/index.js";
import type { ProjectSummary } from "../workspaces/index.js";
import { type SectionKey, sectionOfPath, workspacePath } from "./workspaceRef.js";

/** A reference names a workspace by its short id, alone or followed by "-" and anything. */
export function refMatches(project: { short_id: string }, ref: string): boolean {
  return ref === project.short_id || ref.startsWith(project.short_id + "-");
}

export interface PagePlace {
  /** The reference in a /p/{ref} path, else null. */
  ref: string | null;
  section: SectionKey;
  scope: string | null;
}

export function usePagePlace(): PagePlace {
  const { pathname, search } = useLocation();
  const parts = pathname.split("/");
  return {
    ref: parts[1] === "p" && parts[2] ? decodeURIComponent(parts[2]) : null,
    section: sectionOfPath(pathname),
    scope: new URLSearchParams(search).get("scope"),
  };
}

/** Where a click on the workspace goes: the current section, in the first Space for someone without the Main area. */
export function workspaceLink(project: ProjectSummary, section: SectionKey): string {
  const first = project.sub_projects?.[0];
  const scope = project.main_access === false && first ? first.id : "all";
  return workspacePath(project, section) + "?scope=" + encodeURIComponent(scope);
}

export interface MyTasksCount {
  count: number | null;
  loading: boolean;
}

/** The number of the person's open tasks, loaded again on every change of path. */
export function useMyTasksCount(): MyTasksCount {
  const { pathname } = useLocation();
  const { data, error, loading } = useApiData(() => apiRequest<{ tasks?: unknown[] }>("/me/tasks"), [pathname]);
  const count = data && Array.isArray(data.tasks) ? data.tasks.length : null;
  return { count: error && !data ? null : count, loading: loading && data === undefined };
}

export function myTasksLabel({ count, loading }: MyTasksCount): string {
  if (count !== null) return count === 0 ? "My tasks, none open" : "My tasks, " + count + " open";
  return loading ? "My tasks, loading the count" : "My tasks, count not available";
}
