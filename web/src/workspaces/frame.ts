// The workspace frame's inputs, worked out from the view, the Spaces and the address.
import { sectionBadges, sectionOfPath, workspaceRef, type SectionBadges, type SectionKey } from "../app/chrome/workspaceRef.js";
import type { ProjectSummary } from "../app/workspaces/index.js";
import { canManage } from "./roles.js";
import type { Space, WorkspaceView } from "./types.js";

/** /p/{ref}/rest?query with the reference made canonical; null when it already is. */
export function canonicalAddress(view: WorkspaceView, pathname: string, search: string, hash = ""): string | null {
  const parts = pathname.split("/");
  const canonical = workspaceRef(view.project);
  if (parts[2] === canonical) return null;
  const rest = parts.slice(3).join("/");
  return "/p/" + canonical + (parts.length > 3 ? "/" + rest : "") + search + hash;
}

export interface ScopeChoice {
  value: string;
  label: string;
  color?: string;
}

export function mainAreaName(view: WorkspaceView): string {
  return view.project.main_space_name || "Main";
}

export function scopeChoices(view: WorkspaceView, listed: readonly Space[], fetched: Space | null): ScopeChoice[] {
  const main = view.main_access !== false;
  const choices: ScopeChoice[] = [];
  if (main) choices.push({ value: "main", label: mainAreaName(view) });
  for (const space of listed) choices.push({ value: space.id, label: space.name, color: space.color });
  if (fetched && !listed.some((s) => s.id === fetched.id)) choices.push({ value: fetched.id, label: fetched.name, color: fetched.color });
  if (main) choices.push({ value: "all", label: "Everything" });
  return choices;
}

export function scopeValue(space: Space | null, scope: string | null): string {
  if (space) return space.id;
  return scope === "main" ? "main" : "all";
}

/** The query for another scope: task, stage and n belong to the old one. */
export function scopeQuery(search: string, value: string): string {
  const query = new URLSearchParams(search);
  for (const key of ["task", "stage", "n"]) query.delete(key);
  query.set("scope", value);
  return "?" + query.toString();
}

/** Where choosing `value` in the Space chooser goes. */
export function choiceAddress(ref: string, pathname: string, search: string, value: string): string {
  if (value === "browse") return `/p/${ref}/spaces`;
  return `/p/${ref}/${sectionOfPath(pathname)}${scopeQuery(search, value)}`;
}

export function sectionHref(ref: string, section: string, space: Space | null, scope: string | null): string {
  const base = `/p/${ref}/${section}`;
  if (space) return base + "?scope=" + encodeURIComponent(space.id);
  if (scope === "main" || scope === "all") return base + "?scope=" + scope;
  return base;
}

export function spaceAccessLabel(space: Space, mainAccess: boolean): string {
  if (space.access_mode === "restricted") return "Restricted Space";
  return mainAccess ? "Workspace access" : "Space-only access";
}

/** The section counters beside the links: none inside a Space, and the open section reads as seen. */
export function frameBadges(listed: ProjectSummary | undefined, space: Space | null, section: SectionKey): Partial<SectionBadges> {
  if (space || !listed) return {};
  const badges = sectionBadges(listed);
  if (section !== "home") badges[section] = 0;
  return badges;
}

const SEEN_SECTIONS = new Set<string>(["meetings", "board", "tasks", "time", "files"]);

/** The section whose seen mark the frame posts, or null. */
export function seenSection(pathname: string, scope: string | null): string | null {
  if (scope !== null && scope !== "all") return null;
  const section = sectionOfPath(pathname);
  return SEEN_SECTIONS.has(section) ? section : null;
}

const PLAN_PEOPLE: Record<string, number> = { free: 3, basic: 5, pro: 25 };

export function peopleLimit(view: WorkspaceView): number | null {
  if (typeof view.team_limit === "number") return view.team_limit;
  return PLAN_PEOPLE[view.project.plan] ?? null;
}

export type ReadOnlyNotice =
  | { kind: "none" }
  | { kind: "manage"; limit: number | null }
  | { kind: "member"; limit: number | null }
  | { kind: "space-only" };

export function readOnlyNotice(view: WorkspaceView): ReadOnlyNotice {
  if (!view.project.read_only) return { kind: "none" };
  if (view.main_access === false) return { kind: "space-only" };
  return { kind: canManage(view.role) ? "manage" : "member", limit: peopleLimit(view) };
}

export function peopleCount(n: number): string {
  return n + (n === 1 ? " person" : " people");
}

/** The scope remembered for the global header: a Space id, "main" or "all". */
export function rememberedScope(scope: string | null): string {
  return scope === null || scope === "" ? "all" : scope;
}

/** A board page: /board/{id} ends the path. */
export function isBoardPage(pathname: string): boolean {
  return /\/board\/[^/]+\/?$/.test(pathname);
}
