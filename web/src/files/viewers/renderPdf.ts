// PDF pages as canvases, drawn one after another by PDF.js in its worker, with
// scripting and forms switched off.
import { getDocument, GlobalWorkerOptions } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export const PDF_PAGES = 150;

GlobalWorkerOptions.workerSrc = workerUrl;

export function pdfOptions(data: Uint8Array) {
  return { data, isEvalSupported: false, enableXfa: false, stopAtErrors: true, disableFontFace: false, useSystemFonts: false };
}

/** Draws pages 1 to min(n, 150) at `width` css pixels; stops when `alive` turns false. */
export async function drawPdf(bytes: Uint8Array, into: HTMLElement, width: number, alive: () => boolean): Promise<{ drawn: number; pages: number }> {
  const task = getDocument(pdfOptions(bytes));
  const pdf = await task.promise;
  const pages = pdf.numPages;
  const ratio = Math.min(2, window.devicePixelRatio || 1);
  let drawn = 0;
  try {
    for (let i = 1; i <= Math.min(pages, PDF_PAGES) && alive(); i++) {
      const page = await pdf.getPage(i);
      const base = page.getViewport({ scale: 1 });
      const viewport = page.getViewport({ scale: (width / base.width) * ratio });
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      canvas.style.width = `${width}px`;
      canvas.setAttribute("role", "img");
      canvas.setAttribute("aria-label", `Page ${i} of ${pages}`);
      canvas.className = "doc-page block max-w-full shadow-overlay";
      into.appendChild(canvas);
      await page.render({ canvasContext: canvas.getContext("2d")!, viewport }).promise;
      page.cleanup();
      drawn = i;
    }
  } finally {
    void pdf.destroy();
  }
  return { drawn, pages };
}

/** The first page as a JPEG picture fitting 560 x 560, for list tiles. */
export async function firstPagePicture(bytes: Uint8Array): Promise<{ picture: Blob; pages: number }> {
  const pdf = await getDocument(pdfOptions(bytes)).promise;
  try {
    const page = await pdf.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const scale = Math.min(560 / base.width, 560 / base.height);
    const viewport = page.getViewport({ scale });
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const context = canvas.getContext("2d")!;
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: context, viewport }).promise;
    const picture = await new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("no picture"))), "image/jpeg", 0.8));
    return { picture, pages: pdf.numPages };
  } finally {
    void pdf.destroy();
  }
}
