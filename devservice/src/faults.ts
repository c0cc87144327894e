import { randomUUID } from "node:crypto";
import { badRequest } from "./errors.js";

export interface Fault {
  id: string;
  method: string | null;
  /** Path under the API base; a trailing "*" matches every path that begins so. */
  path: string;
  status: number | null;
  body: unknown;
  /** Sent byte for byte instead of a JSON body, with its own content type. */
  raw_body: string | null;
  content_type: string;
  delay_ms: number;
  hang: boolean;
  drop: boolean;
  /** Matching requests it still takes. */
  remaining: number;
}

const API_BASE = "/api/v1";

export function apiPath(pathname: string): string {
  return pathname === API_BASE || pathname.startsWith(API_BASE + "/") ? pathname.slice(API_BASE.length) || "/" : pathname;
}

function wholeNumber(value: unknown, name: string, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} must be a whole number from ${min} to ${max}.`);
  }
  return value;
}

function text(value: unknown, name: string): string {
  if (typeof value !== "string") throw badRequest(`${name} must be a string.`);
  return value;
}

function headerText(value: unknown, name: string): string {
  const v = text(value, name);
  if (!/^[\x20-\x7e]{1,200}$/.test(v)) throw badRequest(`${name} must be a printable header value.`);
  return v;
}

export function parseFault(input: unknown): Fault {
  if (!input || typeof input !== "object" || Array.isArray(input)) throw badRequest("A fault is a JSON object.");
  const f = input as Record<string, unknown>;
  if (typeof f.path !== "string" || !f.path.startsWith("/")) throw badRequest('A fault needs a "path" that begins with "/".');
  if (f.method !== undefined && (typeof f.method !== "string" || !/^[A-Za-z]+$/.test(f.method))) {
    throw badRequest("method must be an HTTP method.");
  }
  for (const flag of ["hang", "drop"] as const) {
    if (f[flag] !== undefined && typeof f[flag] !== "boolean") throw badRequest(`${flag} must be true or false.`);
  }
  const fault: Fault = {
    id: randomUUID(),
    method: typeof f.method === "string" ? f.method.toUpperCase() : null,
    path: apiPath(f.path),
    status: f.status === undefined ? null : wholeNumber(f.status, "status", 200, 599),
    body: f.body ?? null,
    raw_body: f.raw_body === undefined ? null : text(f.raw_body, "raw_body"),
    content_type: f.content_type === undefined ? "text/plain; charset=utf-8" : headerText(f.content_type, "content_type"),
    delay_ms: f.delay_ms === undefined ? 0 : wholeNumber(f.delay_ms, "delay_ms", 0, 600_000),
    hang: f.hang === true,
    drop: f.drop === true,
    remaining: f.count === undefined ? 1 : wholeNumber(f.count, "count", 1, 1_000_000),
  };
  if ([fault.status !== null, fault.hang, fault.drop].filter(Boolean).length > 1) {
    throw badRequest("A fault answers with a status, hangs or drops: choose one.");
  }
  if ((fault.body !== null || fault.raw_body !== null) && fault.status === null) throw badRequest("A fault body needs a status.");
  if (fault.body !== null && fault.raw_body !== null) throw badRequest("A fault has a body or a raw_body, not both.");
  return fault;
}

export class Faults {
  private faults: Fault[] = [];

  add(fault: Fault): void {
    this.faults.push(fault);
  }

  list(): Fault[] {
    return this.faults.map((f) => ({ ...f }));
  }

  clear(): void {
    this.faults = [];
  }

  /** The first fault that matches, used up by one; preflights only match faults that name OPTIONS. */
  take(method: string, pathname: string): Fault | undefined {
    const path = apiPath(pathname);
    const index = this.faults.findIndex((f) =>
      (f.method === null ? method !== "OPTIONS" : f.method === method) &&
      (f.path.endsWith("*") ? path.startsWith(f.path.slice(0, -1)) : f.path === path));
    if (index < 0) return undefined;
    const fault = this.faults[index]!;
    fault.remaining -= 1;
    if (fault.remaining === 0) this.faults.splice(index, 1);
    return { ...fault };
  }
}
