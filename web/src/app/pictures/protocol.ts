// What the page and the picture worker say to each other.
export type PictureType = "image/png" | "image/jpeg";

export type PictureAsk =
  | { kind: "start"; w: number; h: number }
  | { kind: "band"; bitmap: ImageBitmap; y: number }
  | { kind: "finish"; type: PictureType; quality?: number };

export type PictureAnswer = { kind: "started"; ok: boolean } | { kind: "finished"; blob: Blob | null };
