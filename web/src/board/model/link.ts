// The seam between a board's document and how it is carried: the board socket in
// the app, an in-memory relay in tests.
import type * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import type { BoardStatus } from "./types.js";

export interface BoardLink {
  readonly doc: Y.Doc;
  readonly awareness: Awareness;
  readonly status: BoardStatus;
  readonly canWrite: boolean;
  readonly fileProjection: boolean;
  /** Runs after every change of status, canWrite or fileProjection. */
  onStatus(listener: () => void): () => void;
  destroy(): void;
}

/** Origins of the document's transactions. */
export const LOCAL_EDIT = "local-edit";
export const SHARED = "shared";
