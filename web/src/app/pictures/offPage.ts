// The page side of the picture worker: a picture of a given size that the page
// fills band by band and gets back encoded. Null where the engine cannot do it
// (no workers, no OffscreenCanvas in them): the caller draws and encodes on the
// page instead.
import { clock } from "../api/clock.js";
import { cancelled } from "./slices.js";
import type { PictureAnswer, PictureAsk, PictureType } from "./protocol.js";

const PICTURE_FAILED = "The picture could not be made.";
/** A worker that has not started by then is taken for one that cannot: the page does the work. */
export const START_LIMIT_MS = 10_000;
/** Encoding the largest picture takes seconds on a busy machine; a worker silent this long has failed. */
export const FINISH_LIMIT_MS = 180_000;

export interface OffPagePicture {
  /** Hands over rows from `y` down; the bitmap is the worker's from now on. */
  band(bitmap: ImageBitmap, y: number): void;
  /** The whole picture, encoded. */
  finish(type: PictureType, quality?: number): Promise<Blob>;
  /** Stops the worker; safe to call more than once. */
  close(): void;
}

export async function offPagePicture(w: number, h: number, signal?: AbortSignal): Promise<OffPagePicture | null> {
  cancelled(signal);
  if (typeof OffscreenCanvas === "undefined" || typeof Worker === "undefined" || typeof createImageBitmap !== "function") return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL("./picture.worker.ts", import.meta.url), { type: "module", name: "picture" });
  } catch {
    return null;
  }
  // One question is open at a time: the start, then the finish; each has its time limit.
  let waiting: ((answer: PictureAnswer | null) => void) | null = null;
  let limit: unknown = null;
  let closed = false;
  const answer = (ms: number) =>
    new Promise<PictureAnswer | null>((resolve) => {
      waiting = resolve;
      limit = clock().setTimeout(() => settle(null), ms);
    });
  const settle = (value: PictureAnswer | null) => {
    clock().clearTimeout(limit);
    const w = waiting;
    waiting = null;
    w?.(value);
  };
  const close = () => {
    if (closed) return;
    closed = true;
    signal?.removeEventListener("abort", close);
    worker.terminate();
    settle(null);
  };
  signal?.addEventListener("abort", close, { once: true });
  worker.onmessage = (event: MessageEvent<PictureAnswer>) => settle(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    close();
  };
  const ask = (message: PictureAsk, transfer: Transferable[] = []) => {
    if (!closed) worker.postMessage(message, transfer);
  };

  const started = answer(START_LIMIT_MS);
  ask({ kind: "start", w, h });
  const first = await started;
  cancelled(signal);
  if (first?.kind !== "started" || !first.ok) {
    close();
    return null;
  }
  return {
    band(bitmap, y) {
      if (closed) bitmap.close();
      else ask({ kind: "band", bitmap, y }, [bitmap]);
    },
    async finish(type, quality) {
      cancelled(signal);
      if (closed) throw new Error(PICTURE_FAILED);
      const finished = answer(FINISH_LIMIT_MS);
      ask(quality === undefined ? { kind: "finish", type } : { kind: "finish", type, quality });
      const last = await finished;
      close();
      cancelled(signal);
      if (last?.kind !== "finished" || !last.bytes) throw new Error(PICTURE_FAILED);
      return new Blob([last.bytes], { type });
    },
    close,
  };
}

/** A canvas drawn on the page, encoded off it; null where the engine cannot, or its worker broke or fell silent. */
export async function encodeOffPage(canvas: HTMLCanvasElement, type: PictureType, quality?: number, signal?: AbortSignal): Promise<Blob | null> {
  const picture = await offPagePicture(canvas.width, canvas.height, signal);
  if (!picture) return null;
  try {
    picture.band(await createImageBitmap(canvas), 0);
    return await picture.finish(type, quality);
  } catch {
    // Only a cancel goes on up: the page encodes what the worker could not.
    cancelled(signal);
    return null;
  } finally {
    picture.close();
  }
}
