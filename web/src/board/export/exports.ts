// The three exports of a board, all made from one SVG text: the SVG itself, a
// PNG drawn from it, and a PDF of JPEG pages through the PDF writer. Only the
// page can draw an SVG, so a large board is written, read and drawn a slice at a
// time with the page painting between slices, in layers of objects each read as
// a picture of its own; the drawn picture goes to a worker a band of rows at a
// time, to be put together and encoded there where the engine has OffscreenCanvas.
// The files are the same bytes as when drawn in one go: layers drawn one over
// another in stacking order blend exactly as one drawing does. The drawing itself
// stays on one canvas of the picture's full size: drawn on a smaller canvas moved
// over it, curves crossing its edges come out a hair different.
import { loadPdfWriter, type PdfPage } from "../../app/pdf/index.js";
import { cancelled, offPagePicture, Slicer, type ExportRun, type OffPagePicture, type PictureType } from "../../app/pictures/index.js";
import type { BoardObject } from "../model/types.js";
import type { Box } from "../geometry/boxes.js";
import { boardSvg, boardSvgPieces, onPage, plainColours, routesOf, type BoardSvg, type BoardSvgPieces, type CardData } from "./svg.js";
import { canvasMeasure, type Measure } from "./text.js";
import { saveBlob } from "../../app/files/index.js";

/** No side of a drawn picture exceeds this many pixels. */
export const MAX_SIDE_PX = 8000;
export const PDF_MAX_W = 1190;
export const PDF_MAX_H = 842;

/** The board name kept to letters, digits, "_", "-" and spaces, spaces as "-"; "board" when nothing is left. */
export function exportFileName(boardName: string, extension: "svg" | "png" | "pdf"): string {
  const kept = boardName.replace(/[^\p{L}\p{N}_\- ]/gu, "").trim().replace(/ +/g, "-");
  return `${kept || "board"}.${extension}`;
}

/** Pixels of a drawing at a scale, the scale lowered so that no side exceeds the limit. */
export function rasterSize(frame: Pick<Box, "w" | "h">, scale: number): { w: number; h: number } {
  const s = Math.min(scale, MAX_SIDE_PX / frame.w, MAX_SIDE_PX / frame.h);
  return { w: Math.max(1, Math.round(frame.w * s)), h: Math.max(1, Math.round(frame.h * s)) };
}

/** A PDF page in points: the frame, shrunk to fit 1190 x 842 and never grown. */
export function pdfPageSize(frame: Pick<Box, "w" | "h">): { pw: number; ph: number } {
  const f = Math.min(1, PDF_MAX_W / frame.w, PDF_MAX_H / frame.h);
  return { pw: Math.max(1, Math.round(frame.w * f)), ph: Math.max(1, Math.round(frame.h * f)) };
}

export interface ExportEnv {
  measure: Measure;
  token(name: string): string;
}

export function pageEnv(): ExportEnv {
  const root = getComputedStyle(document.documentElement);
  return { measure: canvasMeasure(), token: (name) => root.getPropertyValue(`--${name}`) };
}

export { EXPORT_CANCELLED, type ExportRun } from "../../app/pictures/index.js";

/** Each layer of a drawing holds objects up to about this much markup: one layer is read and drawn in one go. */
export const LAYER_CHARS = 30_000;

/**
 * The drawing as layers of SVG text in stacking order, colours made plain: the
 * page alone first, then runs of objects. Written a slice at a time.
 */
async function* svgLayers(pieces: BoardSvgPieces, env: ExportEnv, slicer: Slicer, progress: (done: number) => void): AsyncGenerator<string> {
  const colour = (text: string) => plainColours(text, env.token);
  yield colour(pieces.open + pieces.page + pieces.close);
  let body = "";
  for (let i = 0; i < pieces.objects.length; i++) {
    body += pieces.piece(i);
    if (body.length >= LAYER_CHARS) {
      yield colour(pieces.open + body + pieces.close);
      body = "";
      progress((i + 1) / pieces.objects.length);
    }
    await slicer.step();
  }
  if (body !== "") yield colour(pieces.open + body + pieces.close);
  progress(1);
}

/** The whole SVG text, written a slice at a time; the same text as `plainSvg`. */
async function slicedSvg(pieces: BoardSvgPieces, env: ExportEnv, slicer: Slicer): Promise<string> {
  const parts: string[] = [];
  for (let i = 0; i < pieces.objects.length; i++) {
    parts.push(pieces.piece(i));
    await slicer.step();
  }
  return plainColours(pieces.open + pieces.page + parts.join("") + pieces.close, env.token);
}

function loadImage(svg: string): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
  const image = new Image();
  return new Promise<HTMLImageElement>((resolve, reject) => {
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("The drawing could not be read as a picture."));
    image.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

/** Rows of the page drawn at once: filling the whole of a large picture in one go would hold the page up. */
const PAGE_BAND_ROWS = 1024;

/**
 * The layers drawn onto one canvas at a scale, a layer (or a band of the page)
 * between frames. Each layer is drawn through before the next: an engine that
 * records drawing for later would otherwise draw them all in one go when read.
 */
async function rasteriseLayers(pieces: BoardSvgPieces, scale: number, env: ExportEnv, slicer: Slicer, progress: (done: number) => void): Promise<HTMLCanvasElement> {
  const size = rasterSize(pieces.frame, scale);
  const canvas = document.createElement("canvas");
  canvas.width = size.w;
  canvas.height = size.h;
  // Drawn by the processor in every engine: an engine that moves a canvas between the
  // graphics card and the processor as it is read would draw one picture two ways.
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("No canvas to draw on.");
  // Reading a pixel makes an engine that records drawing for later draw it now.
  const drawThrough = () => void context.getImageData(0, 0, 1, 1);
  let first = true;
  for await (const layer of svgLayers(pieces, env, slicer, progress)) {
    const image = await loadImage(layer);
    cancelled(slicer.run.signal);
    if (first) {
      // Whole rows at a time: inside the band every pixel is what one draw gives.
      for (let y = 0; y < size.h; y += PAGE_BAND_ROWS) {
        context.save();
        context.beginPath();
        context.rect(0, y, size.w, Math.min(PAGE_BAND_ROWS, size.h - y));
        context.clip();
        context.drawImage(image, 0, 0, size.w, size.h);
        context.restore();
        drawThrough();
        await slicer.pause();
      }
      first = false;
    } else {
      context.drawImage(image, 0, 0, size.w, size.h);
      drawThrough();
      await slicer.step();
    }
  }
  return canvas;
}

/** Each band handed over holds about this many pixels: copying one out stays well inside a frame. */
const BAND_PIXELS = 2_000_000;

/** Rows of a band of a picture `width` pixels wide. */
export const bandRows = (width: number): number => Math.max(16, Math.floor(BAND_PIXELS / width));

/** The drawing as an encoded picture at a scale: put together and encoded off the page where the engine can, else on it. */
async function drawnPicture(
  pieces: BoardSvgPieces, scale: number, type: PictureType, quality: number | undefined, env: ExportEnv, slicer: Slicer, progress: (done: number) => void,
): Promise<{ blob: Blob; w: number; h: number }> {
  const size = rasterSize(pieces.frame, scale);
  const picture = await offPagePicture(size.w, size.h, slicer.run.signal);
  try {
    // Drawing is most of the work; copying out and encoding the rest.
    const canvas = await rasteriseLayers(pieces, scale, env, slicer, (done) => progress(done * 0.8));
    if (!picture) {
      const blob = await canvasBlob(canvas, type, quality);
      cancelled(slicer.run.signal);
      return { blob, ...size };
    }
    // Read out through a canvas of one band: a bitmap taken straight from the large
    // canvas makes some engines copy all of it first, in one go.
    const rows = bandRows(size.w);
    const band = document.createElement("canvas");
    band.width = size.w;
    band.height = Math.min(rows, size.h);
    const copy = band.getContext("2d");
    if (!copy) throw new Error("No canvas to draw on.");
    // Each band's pixels replace the last band's exactly, nothing blended.
    copy.globalCompositeOperation = "copy";
    for (let y = 0; y < size.h; y += rows) {
      const h = Math.min(rows, size.h - y);
      copy.drawImage(canvas, 0, y, size.w, h, 0, 0, size.w, h);
      picture.band(await createImageBitmap(band, 0, 0, size.w, h), y);
      progress(0.8 + (0.1 * Math.min(size.h, y + rows)) / size.h);
      await slicer.step();
    }
    // The page's copy can go before the worker encodes.
    canvas.width = canvas.height = 0;
    try {
      return { blob: await picture.finish(type, quality), ...size };
    } catch {
      // Only a cancel goes on up; anything else is the worker's failing.
      cancelled(slicer.run.signal);
    }
  } finally {
    picture?.close();
  }
  // The worker broke or fell silent: the page draws and encodes the same picture again.
  const canvas = await rasteriseLayers(pieces, scale, env, slicer, (done) => progress(0.9 + done * 0.1));
  const blob = await canvasBlob(canvas, type, quality);
  cancelled(slicer.run.signal);
  return { blob, ...size };
}

/** The SVG as it is saved: design tokens replaced by the current theme's colours. */
export function plainSvg(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, env: ExportEnv, box?: Box): BoardSvg {
  const drawn = boardSvg(objects, all, cards, env.measure, box);
  return { svg: plainColours(drawn.svg, env.token), frame: drawn.frame };
}

export function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The picture could not be made."))), type, quality),
  );
}

/** Saves through a temporary link. */
export const download = saveBlob;

function blobDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** Each media object's picture fetched once, as a data address; one that cannot be fetched is left out. */
export async function fetchPictures(objects: readonly BoardObject[], cards: CardData): Promise<CardData> {
  const pictures = new Map(cards.pictures ?? []);
  await Promise.all(
    objects.map(async (o) => {
      if (o.t !== "media" || pictures.has(o.id)) return;
      const a = cards.files.get(o.ref ?? "");
      const address = o.kind === "video" ? a?.thumb_url : (a?.url ?? a?.thumb_url);
      if (!address) return;
      try {
        const answer = await fetch(address);
        if (!answer.ok) return;
        const blob = await answer.blob();
        if (blob.type.startsWith("image/")) pictures.set(o.id, await blobDataUrl(blob));
      } catch {
        // Drawn as a card with its name instead.
      }
    }),
  );
  return { ...cards, pictures };
}

export async function exportBoardSvg(
  objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, boardName: string, env = pageEnv(), run: ExportRun = {},
): Promise<Blob> {
  const blob = await boardSvgFile(objects, all, cards, env, run);
  download(blob, exportFileName(boardName, "svg"));
  return blob;
}

/** The SVG file of objects, written a slice at a time. */
export async function boardSvgFile(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, env = pageEnv(), run: ExportRun = {}): Promise<Blob> {
  const slicer = new Slicer(run);
  const pieces = boardSvgPieces(objects, all, await fetchPictures(objects, cards), env.measure);
  const svg = await slicedSvg(pieces, env, slicer);
  run.progress?.(1);
  return new Blob([svg], { type: "image/svg+xml" });
}

/** The PNG of objects at scale 2. */
export async function boardPng(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, env = pageEnv(), run: ExportRun = {}): Promise<Blob> {
  const slicer = new Slicer(run);
  const pieces = boardSvgPieces(objects, all, await fetchPictures(objects, cards), env.measure);
  const { blob } = await drawnPicture(pieces, 2, "image/png", undefined, env, slicer, (done) => run.progress?.(done));
  run.progress?.(1);
  return blob;
}

export async function exportBoardPng(
  objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, fileName: string, env = pageEnv(), run: ExportRun = {},
): Promise<Blob> {
  const blob = await boardPng(objects, all, cards, env, run);
  download(blob, exportFileName(fileName, "png"));
  return blob;
}

/** The page boxes and their objects: each section in order, or the whole board without sections; empty pages left out. */
export function pdfPages(all: ReadonlyMap<string, BoardObject>, sections: readonly BoardObject[]): { box?: Box; objects: BoardObject[] }[] {
  const objects = [...all.values()];
  if (sections.length === 0) return objects.length > 0 ? [{ objects }] : [];
  const routes = routesOf(objects, all);
  return sections
    .map((s) => {
      const box = { x: s.x, y: s.y, w: s.w, h: s.h };
      return { box, objects: onPage(objects, box, routes) };
    })
    .filter((p) => p.objects.length > 0);
}

/** The PDF of the pages, each a JPEG drawn at scale 2; null when no page has objects. */
export async function boardPdf(all: ReadonlyMap<string, BoardObject>, cards: CardData, sections: readonly BoardObject[], env = pageEnv(), run: ExportRun = {}): Promise<Blob | null> {
  const pages = pdfPages(all, sections);
  if (pages.length === 0) return null;
  const slicer = new Slicer(run);
  const withPictures = await fetchPictures([...all.values()], cards);
  const buildPdf = await loadPdfWriter();
  const out: PdfPage[] = [];
  for (const [i, page] of pages.entries()) {
    const part = (done: number) => run.progress?.(((i + done) / pages.length) * 0.95);
    const pieces = boardSvgPieces(page.objects, all, withPictures, env.measure, page.box);
    const drawn = await drawnPicture(pieces, 2, "image/jpeg", 0.92, env, slicer, part);
    const jpeg = new Uint8Array(await drawn.blob.arrayBuffer());
    out.push({ jpeg, w: drawn.w, h: drawn.h, ...pdfPageSize(pieces.frame) });
    part(1);
    await slicer.step();
  }
  const blob = new Blob([buildPdf(out) as BlobPart], { type: "application/pdf" });
  run.progress?.(1);
  return blob;
}

/** Nothing is saved when no page has objects. */
export async function exportBoardPdf(
  all: ReadonlyMap<string, BoardObject>, cards: CardData, boardName: string, sections: readonly BoardObject[], env = pageEnv(), run: ExportRun = {},
): Promise<Blob | null> {
  const blob = await boardPdf(all, cards, sections, env, run);
  if (blob) download(blob, exportFileName(boardName, "pdf"));
  return blob;
}
