// Files put onto a board (picked, pasted or dropped): one after another, each
// announced to the service, sent through the resumable client, then made into a
// card at the next place along the row.
import { ApiError } from "../../app/api/index.js";
import { fileNameProblem, safeName } from "../../app/names/index.js";
import { mediaMetadata, resumableUpload, UploadRefusedError, type MediaFacts, type UploadTicket } from "../../app/uploads/index.js";
import type { Point } from "../geometry/boxes.js";
import type { NewObject } from "../model/store.js";

export const MAX_BOARD_UPLOAD_BYTES = 524_288_000;
export const UPLOAD_ACCEPT = "image/*,video/*,application/pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.csv,.txt";
const GAP = 24;

export const uploadKind = (mime: string): "photo" | "video" | null =>
  mime.startsWith("image/") ? "photo" : mime.startsWith("video/") ? "video" : null;

/** The card for an uploaded file with its left edge at the point and its middle at the point's height. */
export function uploadedCard(attachmentId: string, name: string, kind: "photo" | "video" | null, facts: Pick<MediaFacts, "width" | "height">, at: Point): NewObject {
  if (kind) {
    const ratio = facts.width && facts.height ? facts.width / facts.height : 4 / 3;
    const w = ratio >= 1 ? 360 : 260;
    const h = Math.round(w / ratio);
    return { t: "media", ref: attachmentId, kind, name, x: at.x, y: at.y - h / 2, w, h };
  }
  return { t: "file", ref: attachmentId, name, x: at.x, y: at.y - 36, w: 300, h: 72 };
}

export interface BoardUploadDeps {
  boardId: string;
  post<T>(path: string, body: unknown): Promise<T>;
  create(card: NewObject): void;
  toast(text: string): void;
  /** For tests: the media reader and the upload client. */
  measure?: typeof mediaMetadata;
  send?: typeof resumableUpload;
}

const failure = (error: unknown, name: string) => {
  if (error instanceof ApiError && error.message) return error.message;
  // Storage or the shell refused it: trying the same again is not the answer.
  if (error instanceof UploadRefusedError) return `${safeName(name)} didn't upload. ${error.message}`;
  return `${safeName(name)} didn't upload. Try again.`;
};

export async function uploadOntoBoard(files: readonly File[], at: Point, deps: BoardUploadDeps): Promise<void> {
  const measure = deps.measure ?? mediaMetadata;
  const send = deps.send ?? resumableUpload;
  let x = at.x;
  for (const file of files) {
    const name = file.name || "Pasted picture.png";
    const refused = fileNameProblem(name);
    if (refused) {
      deps.toast(refused);
      continue;
    }
    if (file.size > MAX_BOARD_UPLOAD_BYTES) {
      deps.toast(`${safeName(name)} is over 500 MB.`);
      continue;
    }
    try {
      const mime = file.type || "application/octet-stream";
      const kind = uploadKind(mime);
      const facts = await measure(file, kind ?? "file");
      const ticket = await deps.post<UploadTicket>(`/boards/${encodeURIComponent(deps.boardId)}/uploads`, {
        name, mime, bytes: file.size, width: facts.width, height: facts.height, duration_ms: facts.duration_ms,
        thumb_bytes: facts.thumb ? facts.thumb.size : null,
      });
      deps.toast(`Uploading ${file.name ? safeName(file.name) : "the picture"}…`);
      if (facts.thumb && ticket.thumb_upload_url) {
        // A missing thumbnail is no reason to stop.
        await send(ticket.thumb_upload_url, facts.thumb).catch(() => {});
      }
      await send(ticket.upload_url, file);
      const card = uploadedCard(ticket.attachment_id, name, kind, facts, { x, y: at.y });
      deps.create(card);
      x += (card.w ?? 0) + GAP;
    } catch (error) {
      deps.toast(failure(error, name));
    }
  }
}
