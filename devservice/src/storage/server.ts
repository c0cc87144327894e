// The storage service's upload host as the client meets it: resumable-upload
// sessions under /upload/storage/v1/b/{bucket}/o, chunks as PUTs with Content-Range,
// 308 with Range while bytes are missing, 200 once whole, status requests with
// "bytes */total". Faults let a test answer a PUT with a status, hold it, cut the
// answer's body or store nothing.
import { randomBytes, timingSafeEqual } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { ObjectStore } from "../files/objects.js";
import { parseContentRange, UploadSessions, view, type UploadSession } from "./sessions.js";

export interface StorageFault {
  id: number;
  /** Which PUTs it takes: chunks, status requests or both. */
  match: "chunk" | "probe" | "any";
  /** Only PUTs of this session (by upload id); any session when absent. */
  uploadId: string | null;
  /** How many PUTs it takes before it goes. */
  count: number;
  /** Answer with this status (and headers) without storing anything. */
  status?: number;
  headers?: Record<string, string>;
  /** Wait this long before answering (after the body came). */
  holdMs?: number;
  /** Send the answer's head and part of its body, then end the connection. */
  cut?: boolean;
  /** Answer 308 with the stored range as it was: nothing of the chunk is kept. */
  forget?: boolean;
  /** Store at most this many of the chunk's new bytes. */
  keep?: number;
}

const PATH = /^\/upload\/storage\/v1\/b\/([^/]+)\/o$/;
const MAX_CHUNK_BYTES = 16 * 1024 * 1024;

export class StorageHost {
  readonly sessions = new UploadSessions();
  private faults: StorageFault[] = [];
  private nextFault = 1;
  /** Starts sessions on the host itself; only the stand-in knows it. */
  readonly serviceKey = randomBytes(24).toString("base64url");
  origin = "";

  constructor(private readonly allowedOrigins: string[]) {}

  /** Where objects of sessions started with `keep` are written; the stand-in sets it. */
  objects: ObjectStore | null = null;

  /** A session and its upload address, as the service hands them out; `keep` writes its bytes to the object store. */
  startSession(bucket: string, name: string, contentType: string, size: number | null, keep = false): { session: UploadSession; url: string } {
    const sink = keep && this.objects ? this.objects.writer(bucket, name) : null;
    const session = this.sessions.start(bucket, name, contentType, size, sink);
    return { session, url: this.uploadUrl(session) };
  }

  uploadUrl(s: UploadSession): string {
    const q = new URLSearchParams({ uploadType: "resumable", name: s.name, upload_id: s.id });
    return `${this.origin}/upload/storage/v1/b/${encodeURIComponent(s.bucket)}/o?${q}`;
  }

  addFault(f: Omit<StorageFault, "id">): StorageFault {
    const fault = { ...f, id: this.nextFault++ };
    this.faults.push(fault);
    return fault;
  }

  listFaults(): StorageFault[] {
    return this.faults.map((f) => ({ ...f }));
  }

  clearFaults(): void {
    this.faults = [];
  }

  reset(): void {
    this.clearFaults();
    this.sessions.clear();
  }

  private takeFault(kind: "chunk" | "probe", uploadId: string): StorageFault | null {
    const i = this.faults.findIndex((f) => (f.match === "any" || f.match === kind) && (f.uploadId === null || f.uploadId === uploadId));
    if (i < 0) return null;
    const f = this.faults[i]!;
    f.count -= 1;
    if (f.count <= 0) this.faults.splice(i, 1);
    return f;
  }

  private cors(req: IncomingMessage, res: ServerResponse): void {
    const origin = req.headers.origin;
    if (origin && this.allowedOrigins.includes(origin)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Expose-Headers", "Range");
      res.setHeader("Vary", "Origin");
    }
  }

  readonly handle = (req: IncomingMessage, res: ServerResponse): void => {
    void this.serve(req, res).catch((e: unknown) => {
      if (!res.headersSent) answer(res, 500, { error: { code: 500, message: (e as Error).message } });
    });
  };

  private async serve(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "https://storage.invalid");
    this.cors(req, res);
    if (req.method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "PUT, POST");
      res.setHeader("Access-Control-Allow-Headers", "Content-Range, Content-Type");
      res.setHeader("Access-Control-Max-Age", "600");
      res.writeHead(204).end();
      return;
    }
    const path = PATH.exec(url.pathname);
    const body = await readAll(req, MAX_CHUNK_BYTES);
    if (body === null) return answer(res, 413, { error: { code: 413, message: "The chunk is too large." } });
    if (!path) return answer(res, 404, { error: { code: 404, message: "No such upload path." } });
    const bucket = decodeURIComponent(path[1]!);
    if (url.searchParams.get("uploadType") !== "resumable") {
      return answer(res, 400, { error: { code: 400, message: "Only resumable uploads are served here." } });
    }
    if (req.method === "POST") return this.startFromRequest(req, res, bucket, url);
    if (req.method !== "PUT") return answer(res, 405, { error: { code: 405, message: "Use PUT for upload chunks." } });

    const ids = url.searchParams.getAll("upload_id");
    const session = ids.length === 1 ? this.sessions.get(ids[0]!) : undefined;
    if (!session || session.bucket !== bucket) return answer(res, 404, { error: { code: 404, message: "No such upload session." } });
    const header = req.headers["content-range"];
    const range = parseContentRange(header);
    session.ranges.push(header ?? "");
    session.headerNames.push(Object.keys(req.headers).sort());
    if (!range) return answer(res, 400, { error: { code: 400, message: "Content-Range is missing or malformed." } });

    const fault = this.takeFault(range.kind, session.id);
    if (fault?.holdMs) await new Promise((r) => setTimeout(r, fault.holdMs));
    if (res.destroyed) return;
    if (fault?.cut) {
      // A head that promises more body than ever comes.
      res.writeHead(fault.status ?? 200, { "Content-Type": "application/json", "Content-Length": "1000" });
      res.write('{"kind":"storage#object",');
      setTimeout(() => res.destroy(), 50);
      return;
    }
    if (fault?.status !== undefined) return answer(res, fault.status, { error: { code: fault.status, message: "Injected." } }, fault.headers);
    if (fault?.forget) return resumeIncomplete(res, UploadSessions.rangeOf(session));

    const outcome = this.sessions.put(session, range, body, fault?.keep ?? null);
    if (outcome.status === 308) return resumeIncomplete(res, outcome.range);
    if ("session" in outcome) return answer(res, outcome.status, objectResource(outcome.session));
    return answer(res, outcome.status, { error: { code: outcome.status, message: outcome.message } });
  }

  // Session start on the host, as a server with the storage credentials does it.
  private startFromRequest(req: IncomingMessage, res: ServerResponse, bucket: string, url: URL): void {
    const auth = req.headers.authorization ?? "";
    const expected = Buffer.from(`Bearer ${this.serviceKey}`);
    const given = Buffer.from(auth);
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      return answer(res, 401, { error: { code: 401, message: "Anonymous caller does not have storage.objects.create access." } });
    }
    const name = url.searchParams.get("name");
    if (!name) return answer(res, 400, { error: { code: 400, message: "The object needs a name." } });
    const declared = req.headers["x-upload-content-length"];
    const size = typeof declared === "string" && /^\d+$/.test(declared) ? Number(declared) : null;
    const type = req.headers["x-upload-content-type"];
    const { url: location } = this.startSession(bucket, name, typeof type === "string" ? type : "application/octet-stream", size);
    res.setHeader("Location", location);
    answer(res, 200, {});
  }

  views() {
    return this.sessions.list().map(view);
  }
}

function objectResource(s: UploadSession) {
  return { kind: "storage#object", bucket: s.bucket, name: s.name, size: String(s.stored), contentType: s.contentType };
}

function resumeIncomplete(res: ServerResponse, range: string | null): void {
  if (range !== null) res.setHeader("Range", range);
  res.writeHead(308, { "Content-Length": "0" });
  res.end();
}

function answer(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  if (res.headersSent || res.destroyed) return;
  const text = JSON.stringify(body);
  res.writeHead(status, { ...headers, "Content-Type": "application/json; charset=UTF-8", "Content-Length": String(Buffer.byteLength(text)) });
  res.end(text);
}

function readAll(req: IncomingMessage, limit: number): Promise<Buffer | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let over = false;
    req.on("data", (c: Buffer) => {
      size += c.length;
      if (size > limit) over = true;
      else chunks.push(c);
    });
    req.on("end", () => resolve(over ? null : Buffer.concat(chunks)));
    req.on("error", reject);
  });
}
