// How an address under /p/:ref picks its workspace, its scope and where the gate sends it.
import type { ProjectSummary } from "../app/workspaces/index.js";
import type { WorkspaceView } from "./types.js";

/** Sections a Space-only member may open inside a Space. */
export const SPACE_SECTIONS = ["home", "chat", "meetings", "board", "tasks", "time", "files"] as const;
const SPACE_ONLY_ALLOWED = new Set<string>([...SPACE_SECTIONS, "spaces", "sub-projects"]);

/** The fourth path segment: /p/{ref}/{section}; empty when there is none. */
export function pathSection(path: string): string {
  return path.split("/")[3] ?? "";
}

/** A reference names a workspace by its short id, alone or followed by "-" and any slug. */
export function refMatches(shortId: string, ref: string): boolean {
  return shortId !== "" && (ref === shortId || ref.startsWith(shortId + "-"));
}

export function listedWorkspace(projects: readonly ProjectSummary[], ref: string): ProjectSummary | undefined {
  return projects.find((p) => refMatches(p.short_id, ref));
}

const withoutMain = (listed: ProjectSummary | undefined): listed is ProjectSummary => listed?.main_access === false;

function firstSpaceId(listed: ProjectSummary): string | undefined {
  return listed.sub_projects?.[0]?.id;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/**
 * The address's scope when it is one ("all", "main" or a Space id); anything
 * else reaches no service path and counts as no scope at all.
 */
export function addressScope(raw: string | null): string | null {
  return raw === "all" || raw === "main" || (raw !== null && UUID.test(raw)) ? raw : null;
}

/** The query suffix sent with GET /projects/{ref}. */
export function scopeSuffix(listed: ProjectSummary | undefined, scope: string | null, section: string): string {
  if (scope && scope !== "all" && scope !== "main") return "?scope=" + encodeURIComponent(scope);
  if (withoutMain(listed) && (section === "spaces" || section === "sub-projects")) {
    const first = firstSpaceId(listed);
    if (first) return "?scope=" + encodeURIComponent(first);
  }
  return "";
}

/**
 * Where a Space-only member must go instead of this address, before anything
 * loads; null when the address may stay.
 */
export function spaceOnlyRedirect(listed: ProjectSummary | undefined, ref: string, section: string, suffix: string): string | null {
  if (!withoutMain(listed)) return null;
  const first = firstSpaceId(listed);
  if (suffix === "" && section !== "spaces" && first) {
    const target = (SPACE_SECTIONS as readonly string[]).includes(section) ? section : "home";
    return `/p/${encodeURIComponent(ref)}/${target}?scope=${encodeURIComponent(first)}`;
  }
  if (!SPACE_ONLY_ALLOWED.has(section || "home")) return `/p/${encodeURIComponent(ref)}/home${suffix}`;
  return null;
}

/** An answer counts only for the workspace the address names. */
export function answerMatches(view: WorkspaceView | undefined, ref: string): view is WorkspaceView {
  return view !== undefined && refMatches(view.project?.short_id ?? "", ref);
}

export function signInAddress(pathAndQuery: string): string {
  return "/signin?next=" + encodeURIComponent(pathAndQuery);
}
