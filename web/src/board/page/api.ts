// The service's board records, lists and saved versions.
import { ApiError, apiDelete, apiPatch, apiPost, apiRequest, GENERIC_MESSAGE } from "../../app/api/index.js";
import type { BoardObject } from "../model/types.js";

export interface Board {
  id: string;
  name: string;
  sub_project_id: string | null;
  created_by: string | null;
  updated_at: string;
}

export interface BoardVersion {
  id: string;
  at: string;
  objects: number;
  note?: string | null;
}

const enc = encodeURIComponent;

export const boardsApi = {
  list: (project: string, scope: string) => apiRequest<{ boards: Board[] }>(`/projects/${enc(project)}/boards?scope=${enc(scope)}`),
  make: (project: string, name: string, space: string | null) =>
    apiPost<{ board: Board }>(`/projects/${enc(project)}/boards`, { name, sub_project_id: space }),
  get: (board: string) => apiRequest<{ board: Board }>(`/boards/${enc(board)}`),
  rename: (board: string, name: string) => apiPatch<void>(`/boards/${enc(board)}`, { name }),
  move: (board: string, space: string | null) => apiPost<void>(`/boards/${enc(board)}/scope`, { sub_project_id: space }),
  remove: (board: string) => apiDelete<void>(`/boards/${enc(board)}`),
  versions: (board: string) => apiRequest<{ versions: BoardVersion[] }>(`/boards/${enc(board)}/versions`),
  version: (board: string, version: string) => apiRequest<{ objects: BoardObject[] }>(`/boards/${enc(board)}/versions/${enc(version)}`),
  restore: (board: string, version: string) => apiPost<void>(`/boards/${enc(board)}/versions/${enc(version)}/restore`, {}),
};

/** The service's own message when it sent one, else the screen's fallback. */
export function messageOf(e: unknown, fallback: string): string {
  return e instanceof ApiError && e.status !== 0 && e.message && e.message !== GENERIC_MESSAGE ? e.message : fallback;
}
