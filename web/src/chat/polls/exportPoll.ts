// Poll results as a picture: drawn on a canvas, saved as PNG, or as a one-page
// PDF through the client's PDF writer. The card is drawn on the page (it holds
// the product's logo, a picture only the page can draw) and encoded in a worker
// where the engine has OffscreenCanvas.
import { loadPdfWriter } from "../../app/pdf/index.js";
import { cancelled, encodeOffPage, type ExportRun, type PictureType } from "../../app/pictures/index.js";
import type { PollState } from "./types.js";
import { saveBlob } from "../../app/files/index.js";

export const EXPORT_WIDTH = 1000;
const QUESTION_WIDTH = 920;
const OPTION_WIDTH = 820;
const PDF_WIDTH_PT = 595;
export const REFUSED_BEFORE_RESULTS = "Vote first to see the results.";
export const EXPORT_FAILED = "Could not export the poll.";

/** Lines of `text` within `width`, broken at any character and at line breaks. */
export function wrapText(measure: (text: string) => number, text: string, width: number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split("\n")) {
    let line = "";
    for (const char of [...paragraph]) {
      if (line !== "" && measure(line + char) > width) {
        lines.push(line);
        line = char;
      } else line += char;
    }
    lines.push(line);
  }
  return lines;
}

export interface PollLayout {
  height: number;
  question: string[];
  options: { text: string[]; votes: number }[];
}

export function layoutPoll(poll: PollState, measure: (text: string, font: string) => number): PollLayout {
  const question = wrapText((t) => measure(t, "bold 28px sans-serif"), poll.question, QUESTION_WIDTH);
  const options = poll.options.map((o) => ({
    text: wrapText((t) => measure(t, "bold 24px sans-serif"), o.text + (o.id === poll.winner ? " · Winner" : ""), OPTION_WIDTH),
    votes: o.votes ?? 0,
  }));
  const height = 200 + 36 * question.length + options.reduce((sum, o) => sum + 30 * o.text.length + 65, 0);
  return { height, question, options };
}

function loadLogo(): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = "/brand/vorpin-logo.svg";
  });
}

export async function drawPoll(poll: PollState): Promise<HTMLCanvasElement> {
  const canvas = document.createElement("canvas");
  const g = canvas.getContext("2d");
  if (!g) throw new Error(EXPORT_FAILED);
  const measure = (text: string, font: string) => {
    g.font = font;
    return g.measureText(text).width;
  };
  const layout = layoutPoll(poll, measure);
  canvas.width = EXPORT_WIDTH;
  canvas.height = layout.height;
  g.fillStyle = "#faf9f7";
  g.fillRect(0, 0, canvas.width, canvas.height);
  const logo = await loadLogo();
  if (logo && logo.naturalWidth > 0) g.drawImage(logo, 40, 25, 155, (155 * logo.naturalHeight) / logo.naturalWidth);
  g.fillStyle = "#1b191d";
  g.textBaseline = "alphabetic";
  let y = 115;
  g.font = "bold 28px sans-serif";
  for (const line of layout.question) {
    g.fillText(line, 40, y);
    y += 36;
  }
  const voters = poll.total_voters ?? 0;
  g.font = "18px sans-serif";
  g.fillText(`${poll.anonymous ? "Anonymous poll" : "Named poll"} · ${voters} people voted${poll.closed ? " · Closed" : ""}`, 40, y + 5);
  y += 55;
  for (const option of layout.options) {
    g.font = "bold 24px sans-serif";
    g.textAlign = "right";
    g.fillText(String(option.votes), 960, y);
    g.textAlign = "left";
    for (const line of option.text) {
      g.fillText(line, 40, y);
      y += 30;
    }
    g.fillStyle = "#e9e5e9";
    g.fillRect(40, y - 12, 920, 16);
    g.fillStyle = "#bd315e";
    g.fillRect(40, y - 12, voters > 0 ? 920 * Math.min(1, option.votes / voters) : 0, 16);
    g.fillStyle = "#1b191d";
    y += 65;
  }
  return canvas;
}

function blobOf(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(EXPORT_FAILED))), type, quality));
}

async function encoded(canvas: HTMLCanvasElement, type: PictureType, quality: number | undefined, run: ExportRun): Promise<Blob> {
  const blob = (await encodeOffPage(canvas, type, quality, run.signal)) ?? (await blobOf(canvas, type, quality));
  cancelled(run.signal);
  return blob;
}

/** The file's bytes and name; refused while the results are hidden. */
export async function pollFile(poll: PollState, kind: "png" | "pdf", run: ExportRun = {}): Promise<{ blob: Blob; name: string }> {
  if (!poll.results_visible) throw new Error(REFUSED_BEFORE_RESULTS);
  const name = `Vorpin-poll-${poll.id}.${kind}`;
  try {
    const canvas = await drawPoll(poll);
    cancelled(run.signal);
    if (kind === "png") return { blob: await encoded(canvas, "image/png", undefined, run), name };
    const jpeg = new Uint8Array(await (await encoded(canvas, "image/jpeg", 0.92, run)).arrayBuffer());
    const buildPdf = await loadPdfWriter();
    const pdf = buildPdf([{ jpeg, w: canvas.width, h: canvas.height, pw: PDF_WIDTH_PT, ph: (PDF_WIDTH_PT * canvas.height) / canvas.width }]);
    return { blob: new Blob([pdf as BlobPart], { type: "application/pdf" }), name };
  } catch (e) {
    if (run.signal?.aborted) throw e;
    throw new Error(EXPORT_FAILED);
  }
}

/** Saves the file; nothing is saved once cancelled. */
export async function exportPoll(poll: PollState, kind: "png" | "pdf", run: ExportRun = {}): Promise<void> {
  const { blob, name } = await pollFile(poll, kind, run);
  saveBlob(blob, name);
}
