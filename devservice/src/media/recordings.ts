// Room recordings as files: the room writes one WebM per segment; a playback
// address is signed and expires, and serves the file with ranges (players seek).
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import { join } from "node:path";

export const PLAYBACK_SECONDS = 600;

export class RecordingFiles {
  private readonly key = randomBytes(32);

  constructor(readonly dir: string, private readonly now: () => number) {
    mkdirSync(dir, { recursive: true });
  }

  file(segment: string): string {
    if (!/^[0-9a-f-]{36}$/.test(segment)) throw new Error("not a segment id");
    return join(this.dir, `${segment}.webm`);
  }

  private signature(segment: string, expires: number): string {
    return createHmac("sha256", this.key).update(`${segment}\n${expires}`).digest("hex");
  }

  /** The playback address of a segment, relative to the API origin. */
  playback(segment: string): string {
    const expires = this.now() + PLAYBACK_SECONDS * 1000;
    return `/recordings/${segment}.webm?expires=${expires}&signature=${this.signature(segment, expires)}`;
  }

  /** Serves a signed playback address; true when the path was one. */
  serve(req: IncomingMessage, res: ServerResponse, url: URL, allowed: Set<string>): boolean {
    const m = /^\/recordings\/([0-9a-f-]{36})\.webm$/.exec(url.pathname);
    if (!m) return false;
    const origin = req.headers.origin;
    if (origin && allowed.has(origin)) res.setHeader("Access-Control-Allow-Origin", origin);
    const segment = m[1]!;
    const expires = Number(url.searchParams.get("expires"));
    const given = Buffer.from(url.searchParams.get("signature") ?? "", "hex");
    const wanted = Buffer.from(this.signature(segment, expires), "hex");
    if (given.length !== wanted.length || !timingSafeEqual(given, wanted)) return void res.writeHead(403).end(), true;
    if (!Number.isFinite(expires) || this.now() > expires) return void res.writeHead(410).end("expired"), true;
    const file = this.file(segment);
    if (!existsSync(file)) return void res.writeHead(404).end(), true;
    const data = readFileSync(file);
    const range = /^bytes=(\d+)-(\d*)$/.exec(String(req.headers.range ?? ""));
    let start = 0;
    let end = data.length - 1;
    if (range) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(end, Number(range[2]));
      if (start > end) return void res.writeHead(416, { "Content-Range": `bytes */${data.length}` }).end(), true;
    }
    res.writeHead(range ? 206 : 200, {
      "Content-Type": "video/webm", "Content-Length": end - start + 1, "Accept-Ranges": "bytes",
      ...(range ? { "Content-Range": `bytes ${start}-${end}/${data.length}` } : {}),
    });
    res.end(req.method === "HEAD" ? undefined : data.subarray(start, end + 1));
    return true;
  }
}
