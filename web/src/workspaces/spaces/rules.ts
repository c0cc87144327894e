// The Spaces page's lines and filters.
import { formatBytes } from "../../app/format/index.js";
import type { SpaceCard } from "./types.js";

export type SpaceFilter = "all" | "attention" | "following" | "favourites" | "active" | "paused" | "completed";

export const spaceFilters: { key: SpaceFilter; label: string }[] = [
  { key: "all", label: "All active Spaces" },
  { key: "attention", label: "Needs attention" },
  { key: "following", label: "Following" },
  { key: "favourites", label: "Favourites" },
  { key: "active", label: "In progress" },
  { key: "paused", label: "Paused" },
  { key: "completed", label: "Completed" },
];

export interface Flags {
  following: Set<string>;
  favourite: Set<string>;
}

export function matchesFilter(space: SpaceCard, filter: SpaceFilter, flags: Flags): boolean {
  switch (filter) {
    case "attention":
      return space.overdue_tasks > 0 || space.blocked_tasks > 0;
    case "following":
      return flags.following.has(space.id);
    case "favourites":
      return flags.favourite.has(space.id);
    case "active":
    case "paused":
    case "completed":
      return (space.state || "active") === filter;
    default:
      return true;
  }
}

export function matchesSearch(space: SpaceCard, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  return [space.name, space.purpose, space.owner_name ?? ""].some((field) => field.toLowerCase().includes(q));
}

export function usageLine(limit: number | null, active: number, mainAccess: boolean): string {
  if (!mainAccess) return "Spaces you have access to. Main workspace access is separate.";
  if (limit === null) return "Your plan has no limit on Spaces. " + active + " in use.";
  if (limit === 0) return "Your plan does not include Spaces.";
  return active + " of " + limit + " Spaces in use. Archived ones do not count.";
}

const plural = (n: number, one: string, many: string) => n + " " + (n === 1 ? one : many);

export function shortDate(value: string): string {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

export function ownerLine(space: SpaceCard): string {
  return (space.owner_name || "No owner") + (space.target_at ? " · Target " + shortDate(space.target_at) : "") + " · " + (space.state || "active");
}

export function progressLine(space: SpaceCard): string {
  return (
    (space.open_tasks || space.tasks) + " open · " + space.done_tasks + " done" +
    (space.overdue_tasks > 0 ? " · " + space.overdue_tasks + " overdue" : "") +
    (space.blocked_tasks > 0 ? " · " + space.blocked_tasks + " blocked" : "")
  );
}

export function holdingsLine(space: SpaceCard): string {
  return (
    plural(space.tasks, "task", "tasks") + ", " + plural(space.boards, "whiteboard", "whiteboards") +
    (space.storage_bytes > 0 ? ", " + formatBytes(space.storage_bytes) + " of files" : "")
  );
}

export function removeText(space: SpaceCard, workspace: string): string {
  return (
    "The Space brief, decisions, activity and personal preferences are deleted. Its " + space.tasks + " " + (space.tasks === 1 ? "task" : "tasks") +
    " and " + space.boards + " " + (space.boards === 1 ? "whiteboard" : "whiteboards") + " move back into " + workspace +
    " and become visible to its workspace members. Chats remain accessible to their existing audience. Archive instead to preserve the Space itself."
  );
}

/** A day picked in a date field, kept as that day at noon UTC so it reads the same everywhere. */
export function targetFromDay(day: string): string | null {
  return /^\d{4}-\d{2}-\d{2}$/.test(day) ? day + "T12:00:00.000Z" : null;
}

export const dayOfTarget = (target: string | null) => (target ? target.slice(0, 10) : "");
