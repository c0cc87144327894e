// First-page pictures of PDF attachments: one made at a time, kept for the
// last 24 files (never for restricted ones), each within the preview limits.
import { joinBytes } from "./bytes.js";
import type { Attachment } from "./types.js";

export const PREVIEW_MAX_BYTES = 41_943_040;
export const PICTURE_BOX = 560;
export const PICTURES_KEPT = 24;
const FETCH_MS = 30_000;

export interface FirstPage {
  /** An object address of the JPEG picture. */
  url: string;
  pages: number;
}

/** Draws page 1 of a PDF into a JPEG; PDF.js loads on the first call. */
export type PageDrawer = (data: Uint8Array) => Promise<{ picture: Blob; pages: number }>;

const loopback = new Set(["127.0.0.1", "localhost", "[::1]"]);

/** https, or plain http to this machine (which browsers count as secure too). */
export function isSecureLink(link: string): boolean {
  try {
    const url = new URL(link);
    return url.protocol === "https:" || (url.protocol === "http:" && loopback.has(url.hostname));
  } catch {
    return false;
  }
}

async function readCapped(link: string, restricted: boolean): Promise<Uint8Array> {
  const answer = await fetch(link, {
    signal: AbortSignal.timeout(FETCH_MS),
    ...(restricted ? { cache: "no-store", redirect: "error", referrerPolicy: "no-referrer" } : {}),
  } as RequestInit);
  const announced = Number(answer.headers.get("content-length") ?? "0");
  if (!answer.ok || announced > PREVIEW_MAX_BYTES || !answer.body) throw new Error("refused");
  const reader = answer.body.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > PREVIEW_MAX_BYTES) {
      void reader.cancel();
      throw new Error("refused");
    }
    parts.push(value);
  }
  return joinBytes(parts, total);
}

const drawWithPdfJs: PageDrawer = async (data) => {
  const [pdfjs, worker] = await Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.min.mjs?url")]);
  pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
  const doc = await pdfjs.getDocument({ data, isEvalSupported: false, enableXfa: false, stopAtErrors: true }).promise;
  try {
    const page = await doc.getPage(1);
    const natural = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: Math.min(PICTURE_BOX / natural.width, PICTURE_BOX / natural.height) });
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(viewport.width));
    canvas.height = Math.max(1, Math.round(viewport.height));
    const context = canvas.getContext("2d")!;
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: context, viewport }).promise;
    const picture = await new Promise<Blob>((done, fail) =>
      canvas.toBlob((b) => (b ? done(b) : fail(new Error("no picture"))), "image/jpeg", 0.8));
    return { picture, pages: doc.numPages };
  } finally {
    void doc.destroy();
  }
};

export class FirstPagePictures {
  private readonly kept = new Map<string, Promise<FirstPage>>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly draw: PageDrawer = drawWithPdfJs) {}

  /** The picture of `file` for `owner` (the signed-in person); rejects when it cannot be made. */
  picture(owner: string, file: Pick<Attachment, "id" | "url" | "bytes" | "restricted">): Promise<FirstPage> {
    const link = file.url;
    if (!link || !file.bytes || file.bytes > PREVIEW_MAX_BYTES || !isSecureLink(link)) return Promise.reject(new Error("refused"));
    const key = `${owner}:${file.id}:${file.bytes}`;
    const known = this.kept.get(key);
    if (known) {
      // Most recently used last, so the oldest is the one dropped.
      this.kept.delete(key);
      this.kept.set(key, known);
      return known;
    }
    const made = this.queue.then(async () => {
      const { picture, pages } = await this.draw(await readCapped(link, !!file.restricted));
      return { url: URL.createObjectURL(picture), pages };
    });
    this.queue = made.catch(() => undefined);
    if (!file.restricted) {
      this.kept.set(key, made);
      made.catch(() => this.kept.get(key) === made && this.kept.delete(key));
      while (this.kept.size > PICTURES_KEPT) {
        const oldest = this.kept.keys().next().value!;
        void this.kept.get(oldest)!.then((p) => URL.revokeObjectURL(p.url), () => undefined);
        this.kept.delete(oldest);
      }
    }
    return made;
  }
}

export const firstPagePictures = new FirstPagePictures();
