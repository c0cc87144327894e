// How addresses name a workspace and its sections.
import type { SectionCounts } from "../workspaces/types.js";

export interface WorkspaceNaming {
  short_id: string;
  name: string;
}

export type { SectionCounts };

/** Lower case, accents folded away, other runs of characters as "-", at most 40 characters. */
export function workspaceSlug(name: string): string {
  return name
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
}

export function workspaceRef(project: WorkspaceNaming): string {
  const slug = workspaceSlug(project.name);
  return slug ? project.short_id + "-" + slug : project.short_id;
}

export function workspacePath(project: WorkspaceNaming, section = "home"): string {
  return "/p/" + workspaceRef(project) + "/" + section;
}

export const workspaceSections = [
  { key: "home", label: "Home", short: "Home" },
  { key: "chat", label: "Chat", short: "Chat" },
  { key: "meetings", label: "Meetings", short: "Meet" },
  { key: "board", label: "Whiteboard", short: "Board" },
  { key: "tasks", label: "Tasks", short: "Tasks" },
  { key: "time", label: "Time", short: "Time" },
  { key: "files", label: "Files", short: "Files" },
] as const;

export type SectionKey = (typeof workspaceSections)[number]["key"];

const SECTION_KEYS = new Set<string>(workspaceSections.map((s) => s.key));

export function isSectionKey(value: string): value is SectionKey {
  return SECTION_KEYS.has(value);
}

/** The section of /p/{ref}/{section}; "home" for anything else. */
export function sectionOfPath(path: string): SectionKey {
  const section = path.split("/")[3] ?? "";
  return isSectionKey(section) ? section : "home";
}

export type SectionBadges = Record<Exclude<SectionKey, "home">, number>;

export function sectionBadges(project: SectionCounts): SectionBadges {
  return {
    chat: project.unread_count ?? 0,
    meetings: project.new_meetings ?? 0,
    board: project.new_board ?? 0,
    tasks: project.new_tasks ?? 0,
    time: project.new_time ?? 0,
    files: project.new_files ?? 0,
  };
}

export function badgeTotal(project: SectionCounts): number {
  return Object.values(sectionBadges(project)).reduce((sum, n) => sum + (Number.isFinite(n) ? n : 0), 0);
}
