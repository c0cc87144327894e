// The files of the message being written: checked, prepared with the service,
// uploaded (thumbnail, then file) at most three at a time, and handed to the
// composer as attachments once the message is sent.
import { apiPost } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import type { Attachment, AttachmentKind } from "../../app/files/index.js";
import { formatBytes } from "../../app/format/index.js";
import { fileNameProblem, safeName } from "../../app/names/index.js";
import { mediaMetadata, resumableUpload, type MediaFacts } from "../../app/uploads/index.js";

export const MAX_QUEUED = 10;
export const MAX_FILE_BYTES = 524_288_000;
export const RUNNING_AT_ONCE = 3;
export const RELEASE_AFTER_MS = 60_000;
export const TOO_MANY = "You can send up to 10 files in one message.";
export const UPLOAD_FAILED = "The upload failed.";

export type QueueState = "preparing" | "uploading" | "done" | "error";

export interface QueueItem {
  key: string;
  file: File;
  kind: AttachmentKind;
  state: QueueState;
  sent: number;
  previewUrl: string | null;
  voice?: { duration_ms: number; peaks: number[] };
  attachment?: Attachment;
  error?: string;
}

export interface UploadTicketAnswer {
  attachment_id: string;
  upload_url: string;
  thumb_upload_url?: string;
}

/** What an item's work calls; tests hand in their own. */
export interface QueueDeps {
  measure(file: File, kind: AttachmentKind): Promise<MediaFacts>;
  ticket(conversationId: string, body: Record<string, unknown>): Promise<UploadTicketAnswer>;
  upload(url: string, blob: Blob, onProgress: (bytes: number) => void, signal: AbortSignal): Promise<void>;
  objectUrl(blob: Blob): string;
  revoke(url: string): void;
}

const defaultDeps: QueueDeps = {
  measure: (file, kind) => mediaMetadata(file, kind),
  ticket: (cid, body) => apiPost<UploadTicketAnswer>(`/conversations/${encodeURIComponent(cid)}/uploads`, body),
  upload: (url, blob, onProgress, signal) => resumableUpload(url, blob, onProgress, signal),
  objectUrl: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url),
};

const PHOTO = new Set(["image/jpeg", "image/png", "image/gif", "image/webp", "image/avif"]);
const VIDEO = new Set(["video/mp4", "video/webm", "video/quicktime", "video/ogg", "video/x-m4v"]);
const DOCUMENT = new Set(["application/pdf", "text/plain", "text/csv"]);

export function uploadKind(type: string): AttachmentKind {
  const mime = type.toLowerCase();
  if (PHOTO.has(mime)) return "photo";
  if (VIDEO.has(mime)) return "video";
  if (DOCUMENT.has(mime) || mime.startsWith("application/vnd.openxmlformats-officedocument")) return "document";
  return "file";
}

/** The sentence for a file that cannot be queued, or null. */
export function fileProblem(file: Pick<File, "name" | "size">): string | null {
  const named = fileNameProblem(file.name);
  if (named) return named;
  if (file.size === 0) return `${safeName(file.name)} is empty.`;
  if (file.size > MAX_FILE_BYTES) return `${safeName(file.name)} is ${formatBytes(file.size)}. Files can be up to 500 MB.`;
  return null;
}

export function voiceFileName(type: string): string {
  return "Voice note." + (type.includes("mp4") ? "m4a" : type.includes("ogg") ? "ogg" : "webm");
}

function failureText(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : UPLOAD_FAILED;
}

export class UploadQueue {
  private list: QueueItem[] = [];
  private readonly line: string[] = [];
  private readonly running = new Map<string, AbortController>();
  private readonly thumbs = new Map<string, string>();
  private readonly listeners = new Set<() => void>();
  private readonly deps: QueueDeps;

  constructor(
    readonly conversationId: string,
    private readonly onProblem: (text: string) => void,
    deps: Partial<QueueDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
  }

  get items(): readonly QueueItem[] {
    return this.list;
  }

  get busy(): boolean {
    return this.list.some((i) => i.state === "preparing" || i.state === "uploading");
  }

  get failed(): boolean {
    return this.list.some((i) => i.state === "error");
  }

  get ready(): number {
    return this.list.filter((i) => i.state === "done").length;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): readonly QueueItem[] => this.list;

  add(files: readonly File[]): void {
    const room = MAX_QUEUED - this.list.length;
    let considered = files;
    if (files.length > room) {
      this.onProblem(TOO_MANY);
      considered = files.slice(0, Math.max(0, room));
    }
    const added: QueueItem[] = [];
    for (const file of considered) {
      const problem = fileProblem(file);
      if (problem) {
        this.onProblem(problem);
        continue;
      }
      const kind = uploadKind(file.type);
      added.push({
        key: crypto.randomUUID(), file, kind, state: "preparing", sent: 0,
        previewUrl: kind === "photo" || kind === "video" ? this.deps.objectUrl(file) : null,
      });
    }
    this.join(added);
  }

  addVoice(blob: Blob, duration_ms: number, peaks: number[]): void {
    const file = new File([blob], voiceFileName(blob.type), { type: blob.type || "audio/webm" });
    this.join([{
      key: crypto.randomUUID(), file, kind: "voice", state: "preparing", sent: 0, previewUrl: this.deps.objectUrl(blob),
      voice: { duration_ms, peaks },
    }]);
  }

  forget(key: string): void {
    const item = this.list.find((i) => i.key === key);
    if (!item) return;
    this.running.get(key)?.abort();
    this.running.delete(key);
    this.dropFromLine(key);
    this.set(this.list.filter((i) => i.key !== key));
    this.release(item);
    this.schedule();
  }

  retry(key: string): void {
    const item = this.list.find((i) => i.key === key);
    if (!item || item.state !== "error") return;
    this.patch(key, { state: "preparing", error: undefined, sent: 0, attachment: undefined });
    this.line.push(key);
    this.schedule();
  }

  /** Removes the finished items (all, or those whose attachment is listed) and gives their attachments. */
  take(ids?: readonly string[]): Attachment[] {
    const wanted = ids ? new Set(ids) : null;
    const taken = this.list.filter((i) => i.state === "done" && i.attachment && (!wanted || wanted.has(i.attachment.id)));
    if (taken.length === 0) return [];
    const keys = new Set(taken.map((i) => i.key));
    this.set(this.list.filter((i) => !keys.has(i.key)));
    // The sent message still shows the local pictures for a while.
    clock().setTimeout(() => taken.forEach((item) => this.release(item)), RELEASE_AFTER_MS);
    return taken.map((i) => i.attachment!);
  }

  /** Another conversation, or leaving: every upload stops and the queue empties. */
  dispose(): void {
    for (const controller of this.running.values()) controller.abort();
    this.running.clear();
    this.line.length = 0;
    for (const item of this.list) this.release(item);
    this.set([]);
  }

  /** Puts an edited picture in place of the queued one; it is prepared anew. */
  replace(key: string, file: File): void {
    const item = this.list.find((i) => i.key === key);
    if (!item) return;
    this.running.get(key)?.abort();
    this.running.delete(key);
    this.dropFromLine(key);
    this.release(item);
    const kind = uploadKind(file.type);
    const next: QueueItem = {
      key: crypto.randomUUID(), file, kind, state: "preparing", sent: 0,
      previewUrl: kind === "photo" || kind === "video" ? this.deps.objectUrl(file) : null,
    };
    this.set(this.list.map((i) => (i.key === key ? next : i)));
    this.line.push(next.key);
    this.schedule();
  }

  private join(items: QueueItem[]): void {
    if (items.length === 0) return;
    this.set([...this.list, ...items]);
    this.line.push(...items.map((i) => i.key));
    this.schedule();
  }

  private schedule(): void {
    while (this.running.size < RUNNING_AT_ONCE && this.line.length > 0) {
      const key = this.line.shift()!;
      if (!this.list.some((i) => i.key === key)) continue;
      const controller = new AbortController();
      this.running.set(key, controller);
      void this.work(key, controller).finally(() => {
        if (this.running.get(key) === controller) this.running.delete(key);
        this.schedule();
      });
    }
  }

  private async work(key: string, controller: AbortController): Promise<void> {
    const signal = controller.signal;
    this.patch(key, { state: "preparing", error: undefined, sent: 0 });
    const item = this.list.find((i) => i.key === key);
    if (!item) return;
    const { file, kind } = item;
    try {
      const facts: MediaFacts = kind === "voice"
        ? { width: null, height: null, duration_ms: item.voice!.duration_ms, thumb: null }
        : await this.deps.measure(file, kind);
      if (signal.aborted) return;
      const mime = file.type || "application/octet-stream";
      const ticket = await this.deps.ticket(this.conversationId, {
        name: file.name, mime, bytes: file.size, width: facts.width, height: facts.height, duration_ms: facts.duration_ms,
        thumb_bytes: facts.thumb ? facts.thumb.size : null,
        ...(kind === "voice" ? { voice: true, peaks: item.voice!.peaks } : {}),
      });
      if (signal.aborted) return;
      const thumbUrl = facts.thumb ? this.deps.objectUrl(facts.thumb) : null;
      if (thumbUrl) this.thumbs.set(key, thumbUrl);
      const attachment: Attachment = {
        id: ticket.attachment_id, kind, name: file.name, mime, bytes: file.size, width: facts.width, height: facts.height,
        duration_ms: facts.duration_ms, peaks: kind === "voice" ? item.voice!.peaks : null, url: item.previewUrl, thumb_url: thumbUrl,
      };
      this.patch(key, { state: "uploading", attachment });
      if (facts.thumb && ticket.thumb_upload_url) {
        try {
          await this.deps.upload(ticket.thumb_upload_url, facts.thumb, () => {}, signal);
        } catch (failure) {
          // A missing thumbnail is no reason to fail; a cancel is.
          if (signal.aborted) return;
          void failure;
        }
      }
      await this.deps.upload(ticket.upload_url, file, (bytes) => !signal.aborted && this.patch(key, { sent: bytes }), signal);
      if (signal.aborted) return;
      this.patch(key, { state: "done", sent: file.size });
    } catch (failure) {
      if (signal.aborted) return;
      this.patch(key, { state: "error", error: failureText(failure) });
    }
  }

  private dropFromLine(key: string): void {
    const at = this.line.indexOf(key);
    if (at >= 0) this.line.splice(at, 1);
  }

  private release(item: QueueItem): void {
    if (item.previewUrl) this.deps.revoke(item.previewUrl);
    const thumb = this.thumbs.get(item.key);
    if (thumb) this.deps.revoke(thumb);
    this.thumbs.delete(item.key);
  }

  private patch(key: string, change: Partial<QueueItem>): void {
    if (!this.list.some((i) => i.key === key)) return;
    this.set(this.list.map((i) => (i.key === key ? { ...i, ...change } : i)));
  }

  private set(list: QueueItem[]): void {
    this.list = list;
    for (const listener of [...this.listeners]) listener();
  }
}
