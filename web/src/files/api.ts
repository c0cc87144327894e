// What the service answers about the files and folders of a workspace.
import type { Attachment, AttachmentKind } from "../app/files/index.js";

export interface WorkspaceFile {
  file: Attachment;
  /** A conversation's name, "board" or "Files". */
  where: string;
  /** Lives in Files itself: may be renamed or removed here. */
  library: boolean;
  conversation_id: string | null;
  uploader: string;
  folder_id: string | null;
  space_id: string | null;
  created_at: string;
  modified_at: string | null;
  can_edit: boolean;
  can_remove: boolean;
  can_manage: boolean;
}

/**
 * An entry without a link to its bytes is an upload that has not finished (or
 * failed): it shows as such, never as a file that opens, downloads or is shared.
 */
export const uploadUnfinished = (entry: WorkspaceFile): boolean => !entry.file.url;
export const UNFINISHED_LABEL = "Upload not finished";
export const UNFINISHED_NOTE = "This file has not finished uploading, so it cannot be opened or shared yet.";

export interface FilesAnswer {
  files: WorkspaceFile[];
  more: boolean;
  can_edit: boolean;
}

export interface Folder {
  id: string;
  name: string;
  parent_id: string | null;
  sub_project_id: string | null;
  items?: number;
  bytes?: number;
  created_at: string;
  modified_at: string;
  can_edit: boolean;
  can_remove: boolean;
  can_manage: boolean;
}

export type FilesView = "grid" | "list" | "tree";
export type SortKey = "name" | "kind" | "size" | "created" | "modified";
export interface SortChoice {
  by: SortKey;
  desc: boolean;
}

export const VIEW_KEY = "vorpin.files.view";
export const SORT_KEY = "vorpin.files.sort";
const SORT_KEYS: SortKey[] = ["name", "kind", "size", "created", "modified"];
export const DEFAULT_SORT: SortChoice = { by: "created", desc: true };

export function readView(): FilesView {
  try {
    const v = localStorage.getItem(VIEW_KEY);
    return v === "list" || v === "tree" ? v : "grid";
  } catch {
    return "grid";
  }
}

export function readSort(): SortChoice {
  try {
    const v = JSON.parse(localStorage.getItem(SORT_KEY) ?? "null") as unknown;
    if (v && typeof v === "object" && SORT_KEYS.includes((v as SortChoice).by) && typeof (v as SortChoice).desc === "boolean") {
      return { by: (v as SortChoice).by, desc: (v as SortChoice).desc };
    }
  } catch {
    // A broken value is the default.
  }
  return DEFAULT_SORT;
}

export function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage may be off; the choice lasts this page.
  }
}

export interface ListParams {
  scope: string | null;
  kinds: AttachmentKind[];
  q: string;
  folder: string | null;
  sort: SortChoice;
  offset?: number;
}

/** The list query in the service's order; the folder is left out while searching or filtering. */
export function listQuery(p: ListParams): string {
  const q = new URLSearchParams();
  if (p.scope) q.set("scope", p.scope);
  if (p.kinds.length > 0) q.set("kind", p.kinds.join(","));
  if (p.q) q.set("q", p.q);
  if (!p.q && p.kinds.length === 0) q.set("folder", p.folder ?? "top");
  q.set("sort", p.sort.by);
  q.set("dir", p.sort.desc ? "desc" : "asc");
  if (p.offset) q.set("offset", String(p.offset));
  return q.toString();
}

export const canEditFile = (e: Pick<WorkspaceFile, "can_edit">) => e.can_edit === true;
export const canRemoveFile = (e: Pick<WorkspaceFile, "can_edit" | "can_remove">) => canEditFile(e) && e.can_remove === true;

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
