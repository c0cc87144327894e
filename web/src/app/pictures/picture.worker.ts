// Puts a picture together off the page and encodes it: the page hands over the
// picture a band of rows at a time, so neither the whole picture's pixels nor its
// PNG or JPEG encoding ever hold the page up.
import type { PictureAnswer, PictureAsk } from "./protocol.js";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<PictureAsk>) => void) | null;
  postMessage(message: PictureAnswer, transfer?: Transferable[]): void;
};

let canvas: OffscreenCanvas | null = null;
let context: OffscreenCanvasRenderingContext2D | null = null;
let broken = false;

scope.onmessage = async (event) => {
  const ask = event.data;
  if (ask.kind === "start") {
    try {
      if (typeof OffscreenCanvas === "undefined") throw new Error("no OffscreenCanvas");
      canvas = new OffscreenCanvas(ask.w, ask.h);
      context = canvas.getContext("2d");
      scope.postMessage({ kind: "started", ok: context !== null });
    } catch {
      scope.postMessage({ kind: "started", ok: false });
    }
  } else if (ask.kind === "band") {
    try {
      // A band lands on rows nothing has touched yet: drawn over clear pixels at whole
      // pixel offsets, its pixels arrive exactly as they were.
      if (!context || !(ask.bitmap instanceof ImageBitmap)) throw new Error("no picture to draw on");
      context.drawImage(ask.bitmap, 0, ask.y);
    } catch {
      broken = true;
    } finally {
      ask.bitmap?.close?.();
    }
  } else if (ask.kind === "finish") {
    try {
      if (!canvas || broken) throw new Error("the picture is incomplete");
      const blob = await canvas.convertToBlob(ask.quality === undefined ? { type: ask.type } : { type: ask.type, quality: ask.quality });
      const bytes = await blob.arrayBuffer();
      scope.postMessage({ kind: "finished", bytes }, [bytes]);
    } catch {
      scope.postMessage({ kind: "finished", bytes: null });
    }
  }
};
