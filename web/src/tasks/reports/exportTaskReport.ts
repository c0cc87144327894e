// The task report as files: pages of 1200 x 1600, saved as one PNG, a ZIP of
// PNG pages, or a PDF of JPEG pages. The pages are drawn and encoded in a worker
// where the engine has OffscreenCanvas, else on the page's canvas a page at a
// time between frames; both draw the same pixels. The PDF writer and the ZIP
// library load only when an export first needs them.
import { loadPdfWriter, type PdfPage } from "../../app/pdf/index.js";
import { clock } from "../../app/api/index.js";
import { cancelled, Slicer, type ExportRun } from "../../app/pictures/index.js";
import { reportFileBase, reportPages, type TaskReport } from "./report.js";
import { drawReportPage, PAGE_H, PAGE_W } from "./reportDrawing.js";
import type { ReportAnswer, ReportAsk } from "./reportProtocol.js";
import { saveBlob } from "../../app/files/index.js";

export { drawReportPage, PAGE_H, PAGE_W };
export type ReportKind = "png" | "pdf";

export interface ReportFile {
  name: string;
  blob: Blob;
}

const PDF_W = 595;
const PDF_H = (PAGE_H / PAGE_W) * PDF_W;
export const CANNOT_DRAW = "Your device could not prepare this report.";
export const CANNOT_ENCODE = "Your device could not save this report.";
/** A worker that says nothing for this long is taken for one that cannot draw: the page draws the report. */
export const PAGE_LIMIT_MS = 30_000;

function encode(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    try {
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(CANNOT_ENCODE))), type, quality);
    } catch {
      reject(new Error(CANNOT_ENCODE));
    }
  });
}

/** The names of the files an export of `pages` pages makes. */
export function reportFileNames(generatedIso: string, kind: ReportKind, pages: number): { file: string; pages: string[] } {
  const base = reportFileBase(generatedIso);
  if (kind === "pdf") return { file: base + ".pdf", pages: [] };
  if (pages === 1) return { file: base + ".png", pages: [base + ".png"] };
  return { file: base + "-images.zip", pages: Array.from({ length: pages }, (_, i) => `${base}-${i + 1}.png`) };
}

async function fontsReady(): Promise<void> {
  try {
    await document.fonts?.ready;
  } catch {
    // Drawing falls back to the system font.
  }
}

/** Each page's encoded bytes, made in a worker; null where the engine cannot (the page then makes them). */
function pagesInWorker(ask: ReportAsk, run: ExportRun): Promise<Uint8Array[] | null> {
  if (typeof OffscreenCanvas === "undefined" || typeof Worker === "undefined") return Promise.resolve(null);
  let worker: Worker;
  try {
    worker = new Worker(new URL("./report.worker.ts", import.meta.url), { type: "module", name: "task-report" });
  } catch {
    return Promise.resolve(null);
  }
  return new Promise<Uint8Array[] | null>((resolve, reject) => {
    const pages: Uint8Array[] = [];
    let silent: unknown = null;
    const wait = () => {
      clock().clearTimeout(silent);
      silent = clock().setTimeout(() => (end(), resolve(null)), PAGE_LIMIT_MS);
    };
    const end = () => {
      clock().clearTimeout(silent);
      run.signal?.removeEventListener("abort", stop);
      worker.terminate();
    };
    const stop = () => {
      end();
      try {
        cancelled(run.signal);
      } catch (e) {
        reject(e);
      }
    };
    run.signal?.addEventListener("abort", stop, { once: true });
    worker.onmessage = (event: MessageEvent<ReportAnswer>) => {
      const answer = event.data;
      if (answer.kind === "unable") {
        end();
        resolve(null);
      } else if (answer.kind === "failed") {
        end();
        reject(new Error(answer.step === "draw" ? CANNOT_DRAW : CANNOT_ENCODE));
      } else {
        pages[answer.index] = new Uint8Array(answer.bytes);
        run.progress?.((answer.index + 1) / ask.pages.length * 0.9);
        if (answer.index === ask.pages.length - 1) {
          end();
          resolve(pages);
        } else wait();
      }
    };
    // A worker that does not start (or breaks) leaves the report to the page.
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      resolve(null);
    };
    worker.postMessage(ask);
    wait();
  });
}

/** Each page's encoded bytes, drawn on one canvas of the page, a page between frames. */
async function pagesOnPage(ask: ReportAsk, run: ExportRun): Promise<Uint8Array[]> {
  await fontsReady();
  const canvas = document.createElement("canvas");
  canvas.width = PAGE_W;
  canvas.height = PAGE_H;
  let g: CanvasRenderingContext2D | null = null;
  try {
    g = canvas.getContext("2d");
  } catch {
    g = null;
  }
  if (!g) throw new Error(CANNOT_DRAW);
  const slicer = new Slicer(run);
  const encoded: Uint8Array[] = [];
  for (let i = 0; i < ask.pages.length; i++) {
    drawReportPage(g, ask.report, ask.pages[i]!, i + 1, ask.pages.length, ask.generated);
    const blob = await encode(canvas, ask.type, ask.quality);
    encoded.push(new Uint8Array(await blob.arrayBuffer()));
    run.progress?.((i + 1) / ask.pages.length * 0.9);
    await slicer.pause();
  }
  return encoded;
}

/** The export's one file, without saving it. */
export async function taskReportFile(report: TaskReport, kind: ReportKind, now = new Date(), run: ExportRun = {}): Promise<ReportFile> {
  const generatedIso = now.toISOString();
  const generated = now.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  const split = reportPages(report.people);
  const names = reportFileNames(generatedIso, kind, split.length);
  const ask: ReportAsk = { report, pages: split, generated, ...(kind === "pdf" ? { type: "image/jpeg", quality: 0.95 } : { type: "image/png" }) };
  const encoded = (await pagesInWorker(ask, run)) ?? (await pagesOnPage(ask, run));
  cancelled(run.signal);
  if (kind === "png" && split.length === 1) return { name: names.file, blob: new Blob([encoded[0]! as BlobPart], { type: "image/png" }) };
  if (kind === "pdf") {
    const buildPdf = await loadPdfWriter();
    const pages: PdfPage[] = encoded.map((jpeg) => ({ jpeg, w: PAGE_W, h: PAGE_H, pw: PDF_W, ph: PDF_H }));
    return { name: names.file, blob: new Blob([buildPdf(pages) as BlobPart], { type: "application/pdf" }) };
  }
  const { zipSync } = await import("fflate");
  // PNG pages are compressed already: stored, not deflated again.
  const zip = zipSync(Object.fromEntries(names.pages.map((name, i) => [name, [encoded[i]!, { level: 0 }]])));
  return { name: names.file, blob: new Blob([zip as BlobPart], { type: "application/zip" }) };
}

function save(file: ReportFile): void {
  saveBlob(file.blob, file.name);
}

/** Draws the pages and saves one file through the browser's download; nothing is saved once cancelled. */
export async function exportTaskReport(report: TaskReport, kind: ReportKind, run: ExportRun = {}): Promise<void> {
  save(await taskReportFile(report, kind, new Date(), run));
}
