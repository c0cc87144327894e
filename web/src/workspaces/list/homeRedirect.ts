// Where "/" sends the person instead of listing their workspaces.
import type { ProjectSummary } from "../../app/workspaces/index.js";
import { workspacePath } from "../../app/chrome/index.js";
import { refMatches } from "../resolve.js";

export const WIDE_SCREEN_PX = 768;

/** A workspace's home, in its first Space for someone without the Main area. */
export function homeOf(project: ProjectSummary): string {
  const first = project.sub_projects?.[0];
  const base = workspacePath(project, "home");
  return project.main_access === false && first ? base + "?scope=" + encodeURIComponent(first.id) : base;
}

export interface HomeRedirectInput {
  projects: readonly ProjectSummary[];
  /** Undefined while the deleted ones are still loading. */
  deletedCount: number | undefined;
  lastProject: string | null;
  width: number;
  /** "/" is the first page of this tab's history (the app was opened here). */
  firstPage: boolean;
}

/**
 * The redirects that skip the list happen only where the app was opened: a person
 * who goes to "/" on purpose (the logo, "Your workspaces", after deleting one)
 * gets the list, with "Recently deleted", at any width, also in the desktop
 * shell, which is never narrower than a wide screen.
 */
export function homeRedirect({ projects, deletedCount, lastProject, width, firstPage }: HomeRedirectInput): string | null {
  if (!firstPage) return null;
  const shortId = lastProject?.split("-")[0] ?? "";
  const last = shortId ? projects.find((p) => refMatches(p.short_id, shortId)) : undefined;
  if (width >= WIDE_SCREEN_PX && last) return homeOf(last);
  if (projects.length === 1) return homeOf(projects[0]!);
  if (projects.length === 0 && deletedCount === 0) return "/new?welcome=1";
  return null;
}

/** Whether the page the router shows is the first of this tab's history. */
export function isFirstPage(): boolean {
  const state = window.history.state as { idx?: unknown } | null;
  return state === null || typeof state.idx !== "number" || state.idx === 0;
}
