// Short-lived delivery addresses of shared files. A delivery is opened either with
// its capability in the address (the shell, whose pages cannot hold the API's
// cookies) or with a cookie set on the delivery's own path (browsers). Either way
// only a fingerprint of the secret is stored, and the request log never sees it.
import { randomUUID, timingSafeEqual } from "node:crypto";
import { existsSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import { serveObject } from "./objects.js";
import { iso, newToken, personalObject, tokenHash, UUID, workspaceObject, type FilesRuntime } from "./runtime.js";

export type Transport = "capability" | "cookie";
export type DeliverySource = "workspace" | "personal" | "transfer";
export const DELIVERY_COOKIE = "vorpin_delivery";
const PATH = /^\/api\/v1\/file-delivery\/([0-9a-f-]{36})\/(content|thumbnail)$/;

export interface DeliveryAnswer {
  url: string; expires_at: string; delivery_id: string; name: string; mime: string; bytes: number;
}

export function readTransport(value: unknown): Transport {
  if (value !== "capability" && value !== "cookie") throw badRequest('transport is "capability" or "cookie".');
  return value;
}

export function readRenewal(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || !UUID.test(value)) throw badRequest("renewal_id is the previous delivery's id, or null.");
  return value.toLowerCase();
}

/** Makes a delivery; the cookie to set comes back for the cookie transport. */
export function makeDelivery(
  db: Db, rt: FilesRuntime,
  what: { source: DeliverySource; fileId: string; personId: string | null; linkId: string | null; name: string; mime: string; bytes: number },
  transport: Transport, renewalOf: string | null,
): { body: DeliveryAnswer; cookie: string | null } {
  const id = randomUUID();
  const cap = newToken();
  const now = rt.clock.now();
  const expires = iso(now + rt.deliverySeconds * 1000);
  db.prepare(`INSERT INTO file_deliveries (id, source, file_id, person_id, link_id, cap_hash, transport, renewal_of, expires_at, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, what.source, what.fileId, what.personId, what.linkId, tokenHash(cap), transport, renewalOf, expires, iso(now));
  const base = `${rt.apiOrigin()}/api/v1/file-delivery/${id}/content`;
  const url = transport === "capability" ? `${base}?${new URLSearchParams({ cap })}` : base;
  const secure = rt.apiOrigin().startsWith("https:") ? "; Secure" : "";
  const cookie = transport === "cookie"
    ? `${DELIVERY_COOKIE}=${cap}; Path=/api/v1/file-delivery/${id}/; Max-Age=${rt.deliverySeconds}; HttpOnly; SameSite=Lax${secure}`
    : null;
  return { body: { url, expires_at: expires, delivery_id: id, name: what.name, mime: what.mime, bytes: what.bytes }, cookie };
}

function cookieValue(header: string | undefined, name: string): string | null {
  for (const part of (header ?? "").split(";")) {
    const [k, ...v] = part.trim().split("=");
    if (k === name) return v.join("=");
  }
  return null;
}

function sameHash(a: string, b: string): boolean {
  const x = Buffer.from(a, "hex");
  const y = Buffer.from(b, "hex");
  return x.length === y.length && timingSafeEqual(x, y);
}

interface DeliveryRow {
  id: string; source: DeliverySource; file_id: string; cap_hash: string; transport: Transport; expires_at: string;
}

/** Serves a delivery's content; true when the path was a delivery path. */
export function serveDelivery(db: Db, rt: FilesRuntime, req: IncomingMessage, res: ServerResponse, url: URL, allowed: Set<string>): boolean {
  const m = PATH.exec(url.pathname);
  if (!m) return false;
  const origin = req.headers.origin;
  if (origin && allowed.has(origin)) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Access-Control-Allow-Credentials", "true");
    res.setHeader("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  }
  res.setHeader("Vary", "Origin");
  res.setHeader("Referrer-Policy", "no-referrer");
  const method = (req.method ?? "GET").toUpperCase();
  const refuse = (status: number, message: string) => {
    res.writeHead(status, { "Content-Type": "application/json", "Cache-Control": "no-store" });
    res.end(JSON.stringify({ code: status === 404 ? "not_found" : "forbidden", message }));
    return true;
  };
  if (method !== "GET" && method !== "HEAD") return refuse(405, "Only GET reads a delivery.");
  const caps = url.searchParams.getAll("cap");
  const row = db.prepare("SELECT * FROM file_deliveries WHERE id = ?").get(m[1]) as DeliveryRow | undefined;
  const given = row?.transport === "capability" ? (caps.length === 1 ? caps[0]! : null) : cookieValue(req.headers.cookie, DELIVERY_COOKIE);
  if (!row || given === null || !sameHash(tokenHash(given), row.cap_hash)) return refuse(404, "This file address is not valid.");
  if (Date.parse(row.expires_at) <= rt.clock.now()) return refuse(403, "This file address has expired.");
  const file = fileOf(db, rt, row.source, row.file_id);
  if (!file) return refuse(404, "The file is gone.");
  const object = m[2] === "thumbnail" ? file.object + ".thumb.jpg" : file.object;
  const path = rt.objects.path(rt.bucket, object);
  if (!existsSync(path)) return refuse(404, "The file is gone.");
  serveObject(req, res, path, {
    mime: m[2] === "thumbnail" ? "image/jpeg" : file.mime,
    downloadName: url.searchParams.get("download") === "1" ? file.name : null,
    cacheControl: "private, no-store",
  });
  return true;
}

export function fileOf(db: Db, rt: FilesRuntime, source: DeliverySource, id: string): { object: string; name: string; mime: string; bytes: number } | null {
  if (source === "workspace") {
    const a = db.prepare("SELECT workspace_id, name, mime, bytes FROM attachments WHERE id = ? AND state = 'ready'").get(id) as
      { workspace_id: string; name: string; mime: string; bytes: number } | undefined;
    return a ? { object: workspaceObject(a.workspace_id, id), name: a.name, mime: a.mime, bytes: a.bytes } : null;
  }
  if (source === "personal") {
    const p = db.prepare("SELECT owner_id, name, mime, bytes FROM personal_files WHERE id = ? AND state = 'ready'").get(id) as
      { owner_id: string; name: string; mime: string; bytes: number } | undefined;
    return p ? { object: personalObject(p.owner_id, id), name: p.name, mime: p.mime, bytes: p.bytes } : null;
  }
  const t = db.prepare("SELECT object, name, mime, bytes FROM transfers WHERE id = ?").get(id) as
    { object: string; name: string; mime: string; bytes: number } | undefined;
  return t ?? null;
}

/** The query as the request log keeps it: a delivery's capability only as a fingerprint. */
export function hideCapability(url: URL): URLSearchParams {
  const kept = new URLSearchParams(url.searchParams);
  if (kept.has("cap")) kept.set("cap", `sha256:${tokenHash(kept.get("cap")!).slice(0, 16)}`);
  return kept;
}
