// The marks of the image editor and how they are drawn onto the picture.
export const EDIT_MAX_BYTES = 41_943_040;
export const EDIT_MAX_SIDE = 4_096;
export const MAX_MARKS = 100;
export const MAX_POINTS = 2_000;
export const MAX_TEXT = 200;
export const DEFAULT_COLOUR = "#e43b78";
export const EDIT_STICKERS = ["❤️", "👍", "⭐", "😂", "🔥", "✅"] as const;
export const TOO_LARGE = "This image is too large to edit here. You can still send the original.";
export const SAVE_FAILED = "Could not save this edit.";

export type Mark =
  | { type: "stroke"; colour: string; width: number; points: [number, number][] }
  | { type: "text"; colour: string; text: string; x: number; y: number; size: number }
  | { type: "sticker"; emoji: string; x: number; y: number; size: number };

export interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The picture's size after fitting it into 4,096 px on its longer side. */
export function fitted(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, EDIT_MAX_SIDE / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

export const penWidth = (imageWidth: number) => Math.max(3, imageWidth / 150);
export const textSize = (imageWidth: number) => Math.max(20, imageWidth / 18);
export const stickerSize = (imageWidth: number) => Math.max(40, imageWidth / 8);

export function squareCrop(width: number, height: number): Crop {
  const side = Math.min(width, height);
  return { x: Math.round((width - side) / 2), y: Math.round((height - side) / 2), w: side, h: side };
}

/** A rectangle from two corners, kept inside the picture. */
export function cropBetween(a: [number, number], b: [number, number], width: number, height: number): Crop | null {
  const x0 = Math.max(0, Math.min(a[0], b[0]));
  const y0 = Math.max(0, Math.min(a[1], b[1]));
  const x1 = Math.min(width, Math.max(a[0], b[0]));
  const y1 = Math.min(height, Math.max(a[1], b[1]));
  return x1 - x0 >= 2 && y1 - y0 >= 2 ? { x: Math.round(x0), y: Math.round(y0), w: Math.round(x1 - x0), h: Math.round(y1 - y0) } : null;
}

export function drawMarks(ctx: CanvasRenderingContext2D, marks: readonly Mark[]): void {
  for (const mark of marks) {
    ctx.save();
    if (mark.type === "stroke") {
      ctx.strokeStyle = mark.colour;
      ctx.lineWidth = mark.width;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      ctx.beginPath();
      mark.points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
      if (mark.points.length === 1) ctx.lineTo(mark.points[0]![0] + 0.1, mark.points[0]![1]);
      ctx.stroke();
    } else if (mark.type === "text") {
      ctx.font = `bold ${mark.size}px sans-serif`;
      ctx.textBaseline = "middle";
      ctx.lineJoin = "round";
      ctx.lineWidth = Math.max(2, mark.size / 8);
      ctx.strokeStyle = "#1d1b22";
      ctx.strokeText(mark.text, mark.x, mark.y);
      ctx.fillStyle = mark.colour;
      ctx.fillText(mark.text, mark.x, mark.y);
    } else {
      ctx.font = `${mark.size}px sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(mark.emoji, mark.x, mark.y);
    }
    ctx.restore();
  }
}

/** "holiday.jpg" -> "holiday-edited.png" */
export function editedName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name) + "-edited.png";
}

/** Draws the picture with its marks, cuts the crop and encodes PNG. */
export async function renderEdit(image: CanvasImageSource, size: { width: number; height: number }, marks: readonly Mark[], crop: Crop | null): Promise<Blob> {
  const full = document.createElement("canvas");
  full.width = size.width;
  full.height = size.height;
  const ctx = full.getContext("2d");
  if (!ctx) throw new Error(SAVE_FAILED);
  ctx.drawImage(image, 0, 0, size.width, size.height);
  drawMarks(ctx, marks);
  const area = crop ?? { x: 0, y: 0, w: size.width, h: size.height };
  const out = document.createElement("canvas");
  out.width = area.w;
  out.height = area.h;
  out.getContext("2d")!.drawImage(full, area.x, area.y, area.w, area.h, 0, 0, area.w, area.h);
  return new Promise((resolve, reject) => out.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(SAVE_FAILED))), "image/png"));
}
