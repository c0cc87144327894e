// A file added to a workspace's Files: measured, announced to the service, sent to
// storage (thumbnail first), then finished with its folder and modification time.
import { mediaMetadata } from "./media.js";
import { resumableUpload } from "./resumable.js";

export interface UploadTicket {
  attachment_id: string;
  upload_url: string;
  thumb_upload_url?: string;
}

/** POSTs a JSON body to an API path as some account; the caller picks which. */
export type UploadRequest = <T>(path: string, body?: unknown) => Promise<T>;

export async function workspaceUpload(
  key: string,
  file: File,
  onProgress: (bytesDone: number) => void,
  signal: AbortSignal | undefined,
  request: UploadRequest,
  kindOf: (mime: string) => string,
  folder?: string,
  scope?: string,
): Promise<string> {
  const mime = file.type || "application/octet-stream";
  const facts = await mediaMetadata(file, kindOf(mime));
  const project = encodeURIComponent(key);
  const ticket = await request<UploadTicket>(
    `/projects/${project}/files/uploads${scope !== undefined ? `?scope=${encodeURIComponent(scope)}` : ""}`,
    {
      name: file.name,
      mime,
      bytes: file.size,
      width: facts.width,
      height: facts.height,
      duration_ms: facts.duration_ms,
      thumb_bytes: facts.thumb ? facts.thumb.size : null,
    },
  );
  if (facts.thumb && ticket.thumb_upload_url) {
    try {
      await resumableUpload(ticket.thumb_upload_url, facts.thumb, undefined, signal);
    } catch (error) {
      // A missing thumbnail is no reason to stop; a cancel is.
      if (signal?.aborted) throw error;
    }
  }
  await resumableUpload(ticket.upload_url, file, onProgress, signal);
  const query = new URLSearchParams();
  if (folder !== undefined) query.set("folder", folder);
  if (Number.isFinite(file.lastModified) && file.lastModified > 0) query.set("modified", String(file.lastModified));
  const tail = query.size > 0 ? `?${query}` : "";
  await request(`/projects/${project}/files/${encodeURIComponent(ticket.attachment_id)}/finish${tail}`);
  return ticket.attachment_id;
}
