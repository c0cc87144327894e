// Resumable upload sessions as the storage service keeps them: a session knows its
// object, its declared size and how many bytes it has stored. The stand-in keeps
// only a running SHA-256 of the stored bytes, never the bytes themselves.
import { createHash, randomBytes, type Hash } from "node:crypto";

export const STORAGE_CHUNK_GRANULE = 262_144;

export interface UploadSession {
  id: string;
  bucket: string;
  name: string;
  contentType: string;
  /** Declared when the session started; null until a chunk names the total. */
  size: number | null;
  stored: number;
  complete: boolean;
  hash: Hash;
  sha256: string | null;
  created: number;
  /** Every Content-Range this session was sent, in order. */
  ranges: string[];
  /** The header names of every request, lower case, in order. */
  headerNames: string[][];
  /** Where the stored bytes go, for sessions whose object is kept. */
  sink: ObjectSink | null;
}

export interface ObjectSink {
  write(bytes: Buffer): void;
  seal(): void;
}

export interface SessionView {
  upload_id: string;
  bucket: string;
  name: string;
  content_type: string;
  size: number | null;
  stored: number;
  complete: boolean;
  sha256: string | null;
  ranges: string[];
  header_names: string[][];
}

export function view(s: UploadSession): SessionView {
  return {
    upload_id: s.id, bucket: s.bucket, name: s.name, content_type: s.contentType, size: s.size, stored: s.stored,
    complete: s.complete, sha256: s.sha256, ranges: [...s.ranges], header_names: s.headerNames.map((h) => [...h]),
  };
}

export type ContentRange =
  | { kind: "probe"; total: number | null }
  | { kind: "chunk"; first: number; last: number; total: number | null };

// A Content-Range request value: a chunk "bytes a-b/total" (total may be "*") or a status request "bytes */total".
export function parseContentRange(value: string | undefined): ContentRange | null {
  if (value === undefined) return null;
  const m = /^bytes (\*|(\d+)-(\d+))\/(\*|\d+)$/.exec(value);
  if (!m) return null;
  const total = m[4] === "*" ? null : Number(m[4]);
  if (m[1] === "*") return { kind: "probe", total };
  const first = Number(m[2]);
  const last = Number(m[3]);
  if (last < first || (total !== null && last >= total)) return null;
  return { kind: "chunk", first, last, total };
}

export type Outcome =
  | { status: 308; range: string | null }
  | { status: 200 | 201; session: UploadSession }
  | { status: 400; message: string };

export class UploadSessions {
  private sessions = new Map<string, UploadSession>();

  start(bucket: string, name: string, contentType: string, size: number | null, sink: ObjectSink | null = null): UploadSession {
    const id = randomBytes(32).toString("base64url");
    const s: UploadSession = {
      id, bucket, name, contentType, size, stored: 0, complete: false, hash: createHash("sha256"), sha256: null,
      created: Date.now(), ranges: [], headerNames: [], sink,
    };
    // Nothing to send for an empty object: it is whole from the start.
    if (size === 0) this.seal(s);
    this.sessions.set(id, s);
    return s;
  }

  get(id: string): UploadSession | undefined {
    return this.sessions.get(id);
  }

  list(): UploadSession[] {
    return [...this.sessions.values()];
  }

  clear(): void {
    this.sessions.clear();
  }

  /** The Range answer header for what a session holds: none while it holds nothing. */
  static rangeOf(s: UploadSession): string | null {
    return s.stored > 0 ? `bytes=0-${s.stored - 1}` : null;
  }

  /**
   * One PUT of a session. `keep` is how many of the chunk's new bytes to store
   * (a storage service may persist less than it was sent); null stores all it may.
   */
  put(s: UploadSession, range: ContentRange, body: Buffer, keep: number | null = null): Outcome {
    if (range.total !== null) {
      if (s.size !== null && range.total !== s.size) return { status: 400, message: "The total does not match the upload's size." };
      s.size = range.total;
    }
    if (s.complete) return { status: 200, session: s };
    if (range.kind === "probe") {
      if (body.length !== 0) return { status: 400, message: "A status request carries no bytes." };
      return { status: 308, range: UploadSessions.rangeOf(s) };
    }
    if (body.length !== range.last - range.first + 1) return { status: 400, message: "The body does not match the range." };
    if (range.first > s.stored) return { status: 400, message: "The range starts after the bytes stored so far." };
    // Bytes already stored are skipped; the rest goes on from the stored end.
    let fresh = body.subarray(s.stored - range.first);
    const final = s.size !== null && range.last === s.size - 1;
    // Short of the end, storage keeps whole granules only.
    if (!final) {
      const end = s.stored + fresh.length;
      fresh = fresh.subarray(0, Math.max(0, end - (end % STORAGE_CHUNK_GRANULE) - s.stored));
    }
    if (keep !== null) fresh = fresh.subarray(0, Math.max(0, Math.min(keep, fresh.length)));
    s.hash.update(fresh);
    s.sink?.write(fresh);
    s.stored += fresh.length;
    if (s.size !== null && s.stored === s.size) {
      this.seal(s);
      return { status: 200, session: s };
    }
    return { status: 308, range: UploadSessions.rangeOf(s) };
  }

  private seal(s: UploadSession): void {
    s.complete = true;
    s.sha256 = s.hash.digest("hex");
    s.sink?.seal();
  }
}
