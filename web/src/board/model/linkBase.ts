// What every board link shares: the document and presence, the status with its
// listeners, and taking back writes the service refused.
import * as Y from "yjs";
import { Awareness } from "y-protocols/awareness";
import type { BoardLink } from "./link.js";
import { LOCAL_EDIT, SHARED } from "./link.js";
import type { BoardStatus } from "./types.js";

export const TOP_MAPS = ["objects", "comments", "replies", "session", "votes"] as const;

/**
 * Writes made while the link is not live are held here until a "ready" says whether
 * the service took them: a read-only answer undoes every one of them, so the screen
 * never shows what nobody else will see.
 */
export class PendingWrites {
  private readonly manager: Y.UndoManager;

  constructor(doc: Y.Doc, holding: () => boolean) {
    this.manager = new Y.UndoManager(
      TOP_MAPS.map((name) => doc.getMap(name)),
      {
        trackedOrigins: new Set<unknown>([LOCAL_EDIT, SHARED, null]),
        captureTimeout: Number.MAX_SAFE_INTEGER,
        captureTransaction: () => holding(),
      },
    );
  }

  get held(): boolean {
    return this.manager.undoStack.length > 0;
  }

  confirm(): void {
    this.manager.clear();
  }

  rollBack(): void {
    while (this.manager.undoStack.length > 0) this.manager.undo();
    this.manager.clear();
  }

  destroy(): void {
    this.manager.destroy();
  }
}

export abstract class LinkBase implements BoardLink {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);
  status: BoardStatus = "connecting";
  canWrite = true;
  fileProjection = false;
  private readonly listeners = new Set<() => void>();
  protected readonly pending = new PendingWrites(this.doc, () => this.status !== "live");

  constructor() {
    // Presence starts as an empty record; the board sets its user.
    this.awareness.setLocalState({});
  }

  onStatus(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  protected changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  protected setStatus(status: BoardStatus): void {
    if (this.status === status) return;
    this.status = status;
    this.changed();
  }

  /** A "ready" answer: live, and writable unless it says otherwise or a projection is shown. */
  protected ready(canWrite: boolean): void {
    this.canWrite = !this.fileProjection && canWrite;
    // Decided before going live, so nothing more is held.
    if (this.canWrite) this.pending.confirm();
    else this.pending.rollBack();
    this.status = "live";
    this.changed();
  }

  abstract destroy(): void;
}
