// Moving files and folders: the drag data between the page's own items, and the
// requests with the toasts that tell how it went.
import { apiPatch, apiPost, ApiError } from "../app/api/index.js";
import type { Folder } from "./api.js";

export const MOVE_TYPE = "application/x-vorpin-move";

export type MovePayload = { kind: "file"; id: string } | { kind: "files"; ids: string[] } | { kind: "folder"; id: string };

export function setMoveData(data: DataTransfer, payload: MovePayload): void {
  data.setData(MOVE_TYPE, JSON.stringify(payload));
  data.effectAllowed = "move";
}

export function readMoveData(data: DataTransfer): MovePayload | null {
  try {
    const v = JSON.parse(data.getData(MOVE_TYPE)) as MovePayload;
    if (v.kind === "files" && Array.isArray(v.ids) && v.ids.every((x) => typeof x === "string")) return v;
    if ((v.kind === "file" || v.kind === "folder") && typeof v.id === "string") return v;
  } catch {
    // Not one of ours.
  }
  return null;
}

export const isMoveDrag = (data: DataTransfer | null) => data !== null && Array.from(data.types).includes(MOVE_TYPE);

const place = (target: Folder | null, known: boolean) => (target ? target.name : known ? "the folder" : "the top level");

/** Moves files one request each; the toast says how many went. */
export async function moveFiles(project: string, ids: string[], target: Folder | null, targetId: string | null): Promise<string> {
  const path = (id: string) => `/projects/${encodeURIComponent(project)}/files/${encodeURIComponent(id)}/folder`;
  if (ids.length === 1) {
    try {
      await apiPost(path(ids[0]!), { folder_id: targetId });
    } catch (e) {
      throw new Error(e instanceof ApiError && e.message ? e.message : "That could not be moved. Try again.");
    }
    return targetId === null ? "Moved to the top level." : `Moved to ${target?.name ?? "the folder"}.`;
  }
  let moved = 0;
  for (const id of ids) {
    try {
      await apiPost(path(id), { folder_id: targetId });
      moved += 1;
    } catch {
      // Counted below.
    }
  }
  const where = place(target, targetId !== null);
  return moved === ids.length
    ? `Moved ${moved} ${moved === 1 ? "file" : "files"} to ${where}.`
    : `Moved ${moved} of ${ids.length} to ${where}. The rest could not be moved.`;
}

export async function moveFolder(folder: Folder, target: Folder | null, targetId: string | null): Promise<string> {
  try {
    await apiPatch(`/folders/${encodeURIComponent(folder.id)}`, { parent_id: targetId });
  } catch (e) {
    throw new Error(e instanceof ApiError && e.message ? e.message : "That could not be moved. Try again.");
  }
  return targetId === null ? "Moved to the top level." : `Moved into ${target?.name ?? "the folder"}.`;
}
