// What the page and the picture worker say to each other.
export type PictureType = "image/png" | "image/jpeg";

export type PictureAsk =
  | { kind: "start"; w: number; h: number }
  | { kind: "band"; bitmap: ImageBitmap; y: number }
  | { kind: "finish"; type: PictureType; quality?: number };

// The encoded file comes back as its bytes: an engine may refuse to send a worker's Blob
// to the page (the desktop shell's web view does) while it moves bytes freely.
export type PictureAnswer = { kind: "started"; ok: boolean } | { kind: "finished"; bytes: ArrayBuffer | null };
