// Draws and encodes the task report's pages off the page, one OffscreenCanvas
// for every page, and hands each page's bytes back as soon as it is made.
import { drawReportPage, PAGE_H, PAGE_W } from "./reportDrawing.js";
import type { ReportAnswer, ReportAsk } from "./reportProtocol.js";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ReportAsk>) => void) | null;
  postMessage(message: ReportAnswer, transfer?: Transferable[]): void;
  fonts?: { status: string; ready: Promise<unknown> };
};

scope.onmessage = async (event) => {
  const { report, pages, generated, type, quality } = event.data;
  let context: OffscreenCanvasRenderingContext2D | null = null;
  let canvas: OffscreenCanvas | null = null;
  try {
    canvas = new OffscreenCanvas(PAGE_W, PAGE_H);
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  // Without a canvas here the page draws the report itself.
  if (!canvas || !context) return scope.postMessage({ kind: "unable" });
  // The report is drawn in the system's fonts; the worker waits only for a load
  // under way (an engine may keep "ready" pending when nothing loads at all).
  try {
    if (scope.fonts && scope.fonts.status === "loading") await scope.fonts.ready;
  } catch {
    // Drawn in the system font.
  }
  for (let i = 0; i < pages.length; i++) {
    try {
      drawReportPage(context, report, pages[i]!, i + 1, pages.length, generated);
    } catch {
      return scope.postMessage({ kind: "failed", step: "draw" });
    }
    let bytes: ArrayBuffer;
    try {
      bytes = await (await canvas.convertToBlob(quality === undefined ? { type } : { type, quality })).arrayBuffer();
    } catch {
      return scope.postMessage({ kind: "failed", step: "encode" });
    }
    scope.postMessage({ kind: "page", index: i, bytes }, [bytes]);
  }
};
