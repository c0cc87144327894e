// Long exports run in slices: a slice of work, then a pause for a painted frame,
// so the page keeps answering; and each can be cancelled between slices.
import { nextFrame } from "../realtime/frameBatch.js";

/** What a long export is told and tells: a way to stop it, and how far it got (0 to 1). */
export interface ExportRun {
  signal?: AbortSignal;
  progress?(done: number): void;
}

export const EXPORT_CANCELLED = "The export was cancelled.";

export function cancelled(signal?: AbortSignal): void {
  if (signal?.aborted) throw new DOMException(EXPORT_CANCELLED, "AbortError");
}

/** Lets the page paint once a slice of work has run this long. */
const SLICE_MS = 12;

export class Slicer {
  private since = performance.now();
  constructor(readonly run: ExportRun) {}

  /** A pause for a frame when the slice is used up; throws once the export is cancelled. */
  async step(): Promise<void> {
    cancelled(this.run.signal);
    if (performance.now() - this.since < SLICE_MS) return;
    await this.pause();
  }

  async pause(): Promise<void> {
    // After the frame's callbacks, so that the frame itself is painted first.
    await new Promise<void>((resolve) => nextFrame(() => setTimeout(resolve, 0)));
    cancelled(this.run.signal);
    this.since = performance.now();
  }
}
