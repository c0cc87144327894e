// Chat files and their time-limited links. A link is signed like the storage
// service's (its signing parameters begin "X-Goog-"), expires by the stand-in's
// clock, and is served with ranges by the API server under "/storage/".
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Db } from "../db.js";

export const FILE_LINK_SECONDS = 900;
const BUCKET = "vorpin-dev-chat";

export type FileKind = "photo" | "video" | "voice" | "document" | "file";

export interface ChatFileRow {
  id: string; conversation_id: string; uploader_id: string; kind: FileKind; name: string; mime: string; bytes: number;
  width: number | null; height: number | null; duration_ms: number | null; peaks: string | null; created_at: string;
  has_thumb: number;
  /** 0 while its upload has not finished. */
  ready: number;
}

const COLUMNS = `id, conversation_id, uploader_id, kind, name, mime, bytes, width, height, duration_ms, peaks, created_at,
  thumb IS NOT NULL AS has_thumb, ready`;

export function fileRows(db: Db, ids: readonly string[]): Map<string, ChatFileRow> {
  if (ids.length === 0) return new Map();
  const rows = db.prepare(`SELECT ${COLUMNS} FROM chat_files WHERE id IN (SELECT value FROM json_each(?))`)
    .all(JSON.stringify(ids)) as ChatFileRow[];
  return new Map(rows.map((r) => [r.id, r]));
}

/** Open downloads, so that a test can cut them as a dropped connection would. */
const open = new Set<ServerResponse>();

export class FileLinks {
  /** Set once the API server listens: links name its address. */
  origin = "";
  /** Bytes per second for downloads; 0 sends at once. */
  throttle = 0;
  private readonly key = randomBytes(32);

  constructor(private readonly now: () => number) {}

  private signature(path: string, date: string, expires: number): string {
    return createHmac("sha256", this.key).update(`${path}\n${date}\n${expires}`).digest("hex");
  }

  link(fileId: string, part: "file" | "thumb"): string {
    const path = `/storage/${BUCKET}/chat/${fileId}${part === "thumb" ? ".thumb.jpg" : ""}`;
    const date = new Date(this.now()).toISOString().replace(/[-:]/g, "").replace(/\.\d{3}Z$/, "Z");
    const query = new URLSearchParams({
      "X-Goog-Algorithm": "GOOG4-HMAC-SHA256",
      "X-Goog-Credential": "devservice/chat",
      "X-Goog-Date": date,
      "X-Goog-Expires": String(FILE_LINK_SECONDS),
      "X-Goog-SignedHeaders": "host",
    });
    query.set("X-Goog-Signature", this.signature(path, date, FILE_LINK_SECONDS));
    return `${this.origin}${path}?${query}`;
  }

  /** The attachments of a message as its reader gets them, with fresh links. */
  views(db: Db, stored: unknown): unknown[] {
    const ids = Array.isArray(stored) ? stored.filter((id): id is string => typeof id === "string") : [];
    const rows = fileRows(db, ids);
    return ids.flatMap((id) => {
      const f = rows.get(id);
      if (!f || !f.ready) return [];
      return [{
        id: f.id, kind: f.kind, name: f.name, mime: f.mime, bytes: f.bytes, width: f.width, height: f.height,
        duration_ms: f.duration_ms, peaks: f.peaks ? (JSON.parse(f.peaks) as number[]) : null,
        url: this.link(f.id, "file"), thumb_url: f.has_thumb ? this.link(f.id, "thumb") : null, restricted: false,
      }];
    });
  }

  /** Why a signed path is refused, or the file it names. */
  check(url: URL): { id: string; part: "file" | "thumb" } | { refused: number; code: string } {
    const m = /^\/storage\/([^/]+)\/chat\/([0-9a-f-]{36})(\.thumb\.jpg)?$/.exec(url.pathname);
    if (!m || m[1] !== BUCKET) return { refused: 404, code: "NoSuchKey" };
    const q = url.searchParams;
    const date = q.get("X-Goog-Date") ?? "";
    const expires = Number(q.get("X-Goog-Expires"));
    const given = Buffer.from(q.get("X-Goog-Signature") ?? "", "hex");
    const wanted = Buffer.from(this.signature(url.pathname, date, expires), "hex");
    if (given.length !== wanted.length || !timingSafeEqual(given, wanted)) return { refused: 403, code: "SignatureDoesNotMatch" };
    const d = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(date);
    const signedAt = d ? Date.UTC(+d[1]!, +d[2]! - 1, +d[3]!, +d[4]!, +d[5]!, +d[6]!) : NaN;
    if (!Number.isFinite(signedAt) || this.now() > signedAt + expires * 1000) return { refused: 400, code: "ExpiredToken" };
    return { id: m[2]!, part: m[3] ? "thumb" : "file" };
  }

  /** Serves a signed download with ranges; true when the path was a storage path. */
  serve(db: Db, req: IncomingMessage, res: ServerResponse, url: URL, allowed: Set<string>): boolean {
    if (!url.pathname.startsWith("/storage/")) return false;
    const origin = req.headers.origin;
    if (origin && allowed.has(origin)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
    }
    const method = (req.method ?? "GET").toUpperCase();
    if (method !== "GET" && method !== "HEAD") {
      res.writeHead(405).end();
      return true;
    }
    const checked = this.check(url);
    if ("refused" in checked) {
      res.writeHead(checked.refused, { "Content-Type": "application/xml" });
      res.end(`<?xml version='1.0' encoding='UTF-8'?><Error><Code>${checked.code}</Code></Error>`);
      return true;
    }
    const row = db.prepare(`SELECT mime, ${checked.part === "thumb" ? "thumb" : "content"} AS data FROM chat_files WHERE id = ?`)
      .get(checked.id) as { mime: string; data: Buffer | null } | undefined;
    if (!row?.data) {
      res.writeHead(404, { "Content-Type": "application/xml" }).end("<Error><Code>NoSuchKey</Code></Error>");
      return true;
    }
    const data = row.data;
    const type = checked.part === "thumb" ? "image/jpeg" : row.mime;
    const range = /^bytes=(\d*)-(\d*)$/.exec(String(req.headers.range ?? ""));
    let start = 0;
    let end = data.length - 1;
    let status = 200;
    if (range && (range[1] !== "" || range[2] !== "")) {
      if (range[1] === "") start = Math.max(0, data.length - Number(range[2]));
      else {
        start = Number(range[1]);
        if (range[2] !== "") end = Math.min(end, Number(range[2]));
      }
      if (start > end || start >= data.length) {
        res.writeHead(416, { "Content-Range": `bytes */${data.length}` }).end();
        return true;
      }
      status = 206;
    }
    const headers: Record<string, string | number> = {
      "Content-Type": type, "Content-Length": end - start + 1, "Accept-Ranges": "bytes", "Cache-Control": "private, max-age=0",
    };
    if (status === 206) headers["Content-Range"] = `bytes ${start}-${end}/${data.length}`;
    res.writeHead(status, headers);
    if (method === "HEAD") {
      res.end();
      return true;
    }
    this.stream(res, data.subarray(start, end + 1));
    return true;
  }

  private stream(res: ServerResponse, body: Buffer): void {
    if (this.throttle <= 0) {
      res.end(body);
      return;
    }
    open.add(res);
    const chunk = Math.max(1024, Math.floor(this.throttle / 10));
    let at = 0;
    const next = () => {
      if (res.destroyed) return open.delete(res);
      if (at >= body.length) {
        open.delete(res);
        return res.end();
      }
      res.write(body.subarray(at, at + chunk));
      at += chunk;
      setTimeout(next, 100);
    };
    res.on("close", () => open.delete(res));
    next();
  }

  /** Drops every download still being sent. */
  cut(): number {
    const n = open.size;
    for (const res of open) res.socket?.destroy();
    open.clear();
    return n;
  }
}
