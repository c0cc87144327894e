import { createHash } from "node:crypto";
import { apiPath } from "./faults.js";

export interface LoggedRequest {
  seq: number;
  request_id: string;
  time: string;
  method: string;
  path: string;
  query: Record<string, string | string[]>;
  /** Lower-case names; the bearer token is replaced by a fingerprint. */
  headers: Record<string, string>;
  body: unknown;
  time_zone: string | null;
  person_id: string | null;
  status: number | null;
  fault_id: string | null;
}

/** Enough to tell which token was sent (sha256 of it) without keeping the token. */
export function tokenFingerprint(token: string): string {
  return createHash("sha256").update(token).digest("hex").slice(0, 16);
}

/** A JSON body with the named fields replaced by "sha256:" and their fingerprint. */
export function hideSecrets(body: unknown, fields: string[] | undefined): unknown {
  if (!fields) return body;
  // An unreadable body may still hold the secret.
  if (typeof body === "string") return "(hidden)";
  if (!body || typeof body !== "object" || Array.isArray(body)) return body;
  const out: Record<string, unknown> = { ...(body as Record<string, unknown>) };
  for (const field of fields) {
    const value = out[field];
    if (typeof value === "string" && value !== "") out[field] = `sha256:${tokenFingerprint(value)}`;
  }
  return out;
}

const HIDDEN = new Set(["cookie", "proxy-authorization"]);

export function loggableHeaders(raw: Record<string, string | string[] | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(raw)) {
    if (value === undefined) continue;
    const text = Array.isArray(value) ? value.join(", ") : value;
    if (name === "authorization") {
      const bearer = /^Bearer (.+)$/.exec(text);
      out[name] = bearer ? `Bearer sha256:${tokenFingerprint(bearer[1]!)}` : "(hidden)";
    } else {
      out[name] = HIDDEN.has(name) ? "(hidden)" : text;
    }
  }
  return out;
}

export function queryObject(params: URLSearchParams): Record<string, string | string[]> {
  const out: Record<string, string | string[]> = {};
  for (const key of new Set(params.keys())) {
    const all = params.getAll(key);
    out[key] = all.length === 1 ? all[0]! : all;
  }
  return out;
}

export class RequestLog {
  private entries: LoggedRequest[] = [];
  private next = 1;

  constructor(private readonly limit: number) {}

  add(entry: Omit<LoggedRequest, "seq">): LoggedRequest {
    const full = { seq: this.next++, ...entry };
    this.entries.push(full);
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
    return full;
  }

  /** `path` may leave out the API base, as fault paths do. */
  list(filter: { after?: number; path?: string } = {}): LoggedRequest[] {
    const want = filter.path === undefined ? undefined : apiPath(filter.path);
    return this.entries.filter((e) => {
      if (filter.after !== undefined && e.seq <= filter.after) return false;
      if (want === undefined) return true;
      const path = apiPath(e.path);
      return path === want || (want.endsWith("*") && path.startsWith(want.slice(0, -1)));
    });
  }

  clear(): void {
    this.entries = [];
  }
}
