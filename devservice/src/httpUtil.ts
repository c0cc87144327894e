import type { IncomingMessage, ServerResponse } from "node:http";
import { badRequest } from "./errors.js";

export class TooLarge extends Error {}

export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        req.removeAllListeners("data");
        req.resume();
        reject(new TooLarge());
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

const isJsonType = (type: string | undefined) => /^application\/(?:[\w.+-]+\+)?json\b/i.test(type ?? "");

/** The body as the request log keeps it. */
export function loggableBody(raw: Buffer, type: string | undefined): unknown {
  if (raw.length === 0) return null;
  const text = raw.subarray(0, 65_536).toString("utf8");
  if (isJsonType(type)) {
    try {
      return JSON.parse(raw.toString("utf8")) as unknown;
    } catch {
      return text;
    }
  }
  return /^text\//i.test(type ?? "") ? text : { bytes: raw.length, type: type ?? null };
}

/** A JSON request body, or undefined when there is none. */
export function jsonBody(raw: Buffer, type: string | undefined): unknown {
  if (raw.length === 0) return undefined;
  if (!isJsonType(type)) throw badRequest("Send the body as JSON (Content-Type application/json).");
  try {
    return JSON.parse(raw.toString("utf8")) as unknown;
  } catch {
    throw badRequest("The body is not valid JSON.");
  }
}

export function send(res: ServerResponse, status: number, body?: unknown): void {
  if (res.headersSent || res.destroyed) return;
  res.setHeader("Cache-Control", "no-store");
  if (status === 204 || body === undefined) {
    res.writeHead(status === 200 && body === undefined ? 204 : status);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

export function validTimeZone(value: string | undefined): string | null {
  if (!value || value.length > 64) return null;
  try {
    new Intl.DateTimeFormat("en", { timeZone: value });
    return value;
  } catch {
    return null;
  }
}
