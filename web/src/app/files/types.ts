// A stored file as messages, comments and file lists show it.

export type AttachmentKind = "photo" | "video" | "voice" | "document" | "file";

export interface Attachment {
  id: string;
  name: string;
  kind: AttachmentKind;
  mime: string;
  bytes: number;
  width: number | null;
  height: number | null;
  duration_ms: number | null;
  /** Voice waveform peaks. */
  peaks: number[] | null;
  /** Time-limited links; null when the reader has none. */
  url: string | null;
  thumb_url: string | null;
  /** The reader may not open it. */
  restricted?: boolean;
}
