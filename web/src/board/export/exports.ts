// The three exports of a board, all made in the page from one SVG text: the SVG
// itself, a PNG drawn from it, and a PDF of JPEG pages through the PDF writer.
import { loadPdfWriter, type PdfPage } from "../../app/pdf/index.js";
import type { BoardObject } from "../model/types.js";
import type { Box } from "../geometry/boxes.js";
import { boardSvg, onPage, plainColours, routesOf, type BoardSvg, type CardData } from "./svg.js";
import { canvasMeasure, type Measure } from "./text.js";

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

/** The SVG as it is saved: design tokens replaced by the current theme's colours. */
export function plainSvg(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, env: ExportEnv, box?: Box): BoardSvg {
  const drawn = boardSvg(objects, all, cards, env.measure, box);
  return { svg: plainColours(drawn.svg, env.token), frame: drawn.frame };
}

/** Draws an SVG text onto a canvas at a scale; an image that does not load fails. */
export async function rasterise(drawn: BoardSvg, scale: number): Promise<HTMLCanvasElement> {
  const url = URL.createObjectURL(new Blob([drawn.svg], { type: "image/svg+xml" }));
  try {
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("The drawing could not be read as a picture."));
      image.src = url;
    });
    const size = rasterSize(drawn.frame, scale);
    const canvas = document.createElement("canvas");
    canvas.width = size.w;
    canvas.height = size.h;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("No canvas to draw on.");
    context.drawImage(image, 0, 0, size.w, size.h);
    return canvas;
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The picture could not be made."))), type, quality),
  );
}

/** Saves through a temporary link; its address goes 4 seconds later. */
export function download(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}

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

export async function exportBoardSvg(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, boardName: string, env = pageEnv()): Promise<Blob> {
  const drawn = plainSvg(objects, all, await fetchPictures(objects, cards), env);
  const blob = new Blob([drawn.svg], { type: "image/svg+xml" });
  download(blob, exportFileName(boardName, "svg"));
  return blob;
}

/** The PNG of objects at scale 2. */
export async function boardPng(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, env = pageEnv()): Promise<Blob> {
  const drawn = plainSvg(objects, all, await fetchPictures(objects, cards), env);
  return canvasBlob(await rasterise(drawn, 2), "image/png");
}

export async function exportBoardPng(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>, cards: CardData, fileName: string, env = pageEnv()): Promise<Blob> {
  const blob = await boardPng(objects, all, cards, env);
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
export async function boardPdf(all: ReadonlyMap<string, BoardObject>, cards: CardData, sections: readonly BoardObject[], env = pageEnv()): Promise<Blob | null> {
  const pages = pdfPages(all, sections);
  if (pages.length === 0) return null;
  const withPictures = await fetchPictures([...all.values()], cards);
  const buildPdf = await loadPdfWriter();
  const out: PdfPage[] = [];
  for (const page of pages) {
    const drawn = plainSvg(page.objects, all, withPictures, env, page.box);
    const canvas = await rasterise(drawn, 2);
    const jpeg = new Uint8Array(await (await canvasBlob(canvas, "image/jpeg", 0.92)).arrayBuffer());
    out.push({ jpeg, w: canvas.width, h: canvas.height, ...pdfPageSize(drawn.frame) });
  }
  return new Blob([buildPdf(out) as BlobPart], { type: "application/pdf" });
}

/** Nothing is saved when no page has objects. */
export async function exportBoardPdf(all: ReadonlyMap<string, BoardObject>, cards: CardData, boardName: string, sections: readonly BoardObject[], env = pageEnv()): Promise<Blob | null> {
  const blob = await boardPdf(all, cards, sections, env);
  if (blob) download(blob, exportFileName(boardName, "pdf"));
  return blob;
}
