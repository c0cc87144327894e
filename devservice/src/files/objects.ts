// Stored objects of the upload bucket as files under the stand-in's data folder,
// and time-limited links to them signed like the storage service's own (their
// signing parameters begin "X-Goog-"), served with ranges by the API server.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { closeSync, copyFileSync, createReadStream, existsSync, mkdirSync, openSync, renameSync, rmSync, statSync, writeSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import { dirname, join, relative, resolve, sep } from "node:path";

export const OBJECT_LINK_SECONDS = 900;
const NAME = /^[A-Za-z0-9][A-Za-z0-9._/-]{0,400}$/;

export class ObjectStore {
  constructor(readonly root: string) {
    mkdirSync(root, { recursive: true });
  }

  /** The file of an object; names are the service's own, never a path out of the folder. */
  path(bucket: string, name: string): string {
    if (!NAME.test(bucket) || !NAME.test(name) || name.split("/").some((p) => p === ".." || p === "." || p === "")) {
      throw new Error(`not an object name: ${bucket}/${name}`);
    }
    const full = resolve(this.root, bucket, name);
    const inside = relative(this.root, full);
    if (inside.startsWith("..") || inside.startsWith(sep)) throw new Error(`not an object name: ${bucket}/${name}`);
    return full;
  }

  /** A writer that appends an upload's bytes as they arrive and moves them in place once whole. */
  writer(bucket: string, name: string): { write(bytes: Buffer): void; seal(): void } {
    const final = this.path(bucket, name);
    const part = final + ".part";
    mkdirSync(dirname(final), { recursive: true });
    closeSync(openSync(part, "w"));
    return {
      write(bytes) {
        if (bytes.length === 0) return;
        const fd = openSync(part, "a");
        try {
          writeSync(fd, bytes);
        } finally {
          closeSync(fd);
        }
      },
      seal() {
        renameSync(part, final);
      },
    };
  }

  put(bucket: string, name: string, bytes: Buffer): void {
    const w = this.writer(bucket, name);
    w.write(bytes);
    w.seal();
  }

  copy(bucket: string, from: string, to: string): void {
    const target = this.path(bucket, to);
    mkdirSync(dirname(target), { recursive: true });
    copyFileSync(this.path(bucket, from), target);
  }

  size(bucket: string, name: string): number | null {
    const p = this.path(bucket, name);
    return existsSync(p) ? statSync(p).size : null;
  }

  remove(bucket: string, name: string): void {
    rmSync(this.path(bucket, name), { force: true });
  }

  clear(): void {
    rmSync(this.root, { recursive: true, force: true });
    mkdirSync(this.root, { recursive: true });
  }
}

export interface ServeOptions {
  mime: string;
  /** Saved under this name instead of shown. */
  downloadName?: string | null;
  cacheControl?: string;
}

const SHOWN_AS_IS = /^(image\/(png|jpeg|gif|webp|avif|bmp)|video\/|audio\/|application\/pdf$|text\/plain)/;

/** Answers GET or HEAD of one stored file with ranges; the answer can never run as a page of the API's origin. */
export function serveObject(req: IncomingMessage, res: ServerResponse, file: string, options: ServeOptions): void {
  const size = statSync(file).size;
  const method = (req.method ?? "GET").toUpperCase();
  const range = /^bytes=(\d*)-(\d*)$/.exec(String(req.headers.range ?? ""));
  let start = 0;
  let end = size - 1;
  let status = 200;
  if (range && (range[1] !== "" || range[2] !== "")) {
    if (range[1] === "") start = Math.max(0, size - Number(range[2]));
    else {
      start = Number(range[1]);
      if (range[2] !== "") end = Math.min(end, Number(range[2]));
    }
    if (start > end || start >= size) {
      res.writeHead(416, { "Content-Range": `bytes */${size}` }).end();
      return;
    }
    status = 206;
  }
  const type = SHOWN_AS_IS.test(options.mime) ? options.mime : options.mime.startsWith("text/") ? "text/plain; charset=utf-8" : "application/octet-stream";
  const headers: Record<string, string | number> = {
    "Content-Type": type,
    "Content-Length": size === 0 ? 0 : end - start + 1,
    "Accept-Ranges": "bytes",
    "Cache-Control": options.cacheControl ?? "private, max-age=0",
    "X-Content-Type-Options": "nosniff",
    "Content-Security-Policy": "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'",
    "Cross-Origin-Resource-Policy": "cross-origin",
  };
  if (options.downloadName) headers["Content-Disposition"] = `attachment; filename*=UTF-8''${encodeURIComponent(options.downloadName)}`;
  if (status === 206) headers["Content-Range"] = `bytes ${start}-${end}/${size}`;
  res.writeHead(status, headers);
  if (method === "HEAD" || size === 0) {
    res.end();
    return;
  }
  createReadStream(file, { start, end }).on("error", () => res.destroy()).pipe(res);
}

/** Signed, expiring links to stored objects on the API server, under "/storage/". */
export class ObjectLinks {
  origin = "";
  private readonly key = randomBytes(32);

  constructor(
    private readonly store: ObjectStore,
    readonly bucket: string,
    private readonly now: () => number,
  ) {}

  private signature(path: string, date: string, expires: number): string {
    return createHmac("sha256", this.key).update(`${path}\n${date}\n${expires}`).digest("hex");
  }

  link(name: string, seconds = OBJECT_LINK_SECONDS): string {
    const path = `/storage/${this.bucket}/${name}`;
    const date = new Date(this.now()).toISOString().replace(/[-:]/g, "").replace(/\.\d{3}Z$/, "Z");
    const query = new URLSearchParams({
      "X-Goog-Algorithm": "GOOG4-HMAC-SHA256",
      "X-Goog-Credential": "devservice/files",
      "X-Goog-Date": date,
      "X-Goog-Expires": String(seconds),
      "X-Goog-SignedHeaders": "host",
    });
    query.set("X-Goog-Signature", this.signature(path, date, seconds));
    return `${this.origin}${path}?${query}`;
  }

  /** Serves a signed object link; true when the path was one of this bucket's. */
  serve(req: IncomingMessage, res: ServerResponse, url: URL, allowed: Set<string>, describe: (name: string) => { mime: string; fileName: string } | null): boolean {
    const prefix = `/storage/${this.bucket}/`;
    if (!url.pathname.startsWith(prefix)) return false;
    const origin = req.headers.origin;
    if (origin && allowed.has(origin)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
      res.setHeader("Vary", "Origin");
    }
    const method = (req.method ?? "GET").toUpperCase();
    if (method !== "GET" && method !== "HEAD") {
      res.writeHead(405).end();
      return true;
    }
    const refuse = (status: number, code: string) => {
      res.writeHead(status, { "Content-Type": "application/xml" });
      res.end(`<?xml version='1.0' encoding='UTF-8'?><Error><Code>${code}</Code></Error>`);
      return true;
    };
    const q = url.searchParams;
    const date = q.get("X-Goog-Date") ?? "";
    const expires = Number(q.get("X-Goog-Expires"));
    const given = Buffer.from(q.get("X-Goog-Signature") ?? "", "hex");
    const wanted = Buffer.from(this.signature(url.pathname, date, expires), "hex");
    if (given.length !== wanted.length || !timingSafeEqual(given, wanted)) return refuse(403, "SignatureDoesNotMatch");
    const d = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(date);
    const signedAt = d ? Date.UTC(+d[1]!, +d[2]! - 1, +d[3]!, +d[4]!, +d[5]!, +d[6]!) : NaN;
    if (!Number.isFinite(signedAt) || this.now() > signedAt + expires * 1000) return refuse(400, "ExpiredToken");
    const name = decodeURIComponent(url.pathname.slice(prefix.length));
    const found = describe(name);
    let file: string;
    try {
      file = this.store.path(this.bucket, name);
    } catch {
      return refuse(404, "NoSuchKey");
    }
    if (found === null || !existsSync(file)) return refuse(404, "NoSuchKey");
    serveObject(req, res, file, { mime: found.mime, downloadName: q.get("download") === "1" ? found.fileName : null });
    return true;
  }
}

export function objectsFolder(dataDir: string): string {
  return join(dataDir, "objects");
}
