import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, forbidden } from "../errors.js";
import type { Person } from "../identity.js";
import type { MailOutbox } from "../mail.js";
import type { Sealer } from "../keys.js";
import type { Answer, Context, PersonRoute } from "../router.js";

export interface StaffDeps {
  /** Seed keys of the people who are staff. */
  staff: Set<string>;
  sealer: Sealer;
  mail: MailOutbox;
  webAppOrigin: string;
  /** The provider pages' origin (the GitHub app's creation page). */
  providersOrigin: () => string;
  startedAt: string;
  /** Web origins the GitHub app may return to; the calling one is used when it is among them. */
  appOrigins: Set<string>;
  reviewerEmail: string;
  databaseBytes: () => number;
}

export const REASON_MAX = 500;

export function isStaff(db: Db, deps: StaffDeps, person: Person): boolean {
  const row = db.prepare("SELECT seed_key, closed_at, suspended_at FROM people WHERE id = ?").get(person.id) as
    { seed_key: string | null; closed_at: string | null; suspended_at: string | null } | undefined;
  return !!row && row.seed_key !== null && deps.staff.has(row.seed_key) && row.closed_at === null && row.suspended_at === null;
}

/** The reason a change carries: required, trimmed, at most 500 characters. */
export function reasonOf(body: unknown): string {
  const value = body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>).reason : undefined;
  const reason = typeof value === "string" ? value.trim() : "";
  if (reason === "") throw new ApiFailure(400, "reason_required", "Say why: every staff change needs a reason for the staff log.");
  if (reason.length > REASON_MAX) throw new ApiFailure(400, "bad_request", `Keep the reason to ${REASON_MAX} characters.`);
  return reason;
}

export interface LogTarget {
  project?: string | null;
  type?: "user" | "project" | "report" | "plugin" | "provider" | "model" | "app" | "github" | "price";
  id?: string | null;
}

export function writeLog(db: Db, staff: Person, now: number, action: string, note: string | null, target: LogTarget = {}): void {
  db.prepare(`INSERT INTO staff_log (id, staff_id, staff_name, action, note, project_short_id, target_type, target_id, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(randomUUID(), staff.id, staff.name, action, note, target.project ?? null, target.type ?? null, target.id ?? null, new Date(now).toISOString());
}

export interface StaffCall extends Context {
  /** The change's reason, on routes that need one. */
  reason: string;
  log(action: string, note: string | null, target?: LogTarget): void;
}

export interface StaffRouteSpec {
  method: string;
  path: string;
  /** The change needs a reason (refused without one before anything changes). */
  reason?: boolean;
  secret?: string[];
  handler: (call: StaffCall) => Answer;
}

/** Every staff route checks the staff list first: nobody else learns anything, not even whether a record exists. */
export function staffRoutes(deps: StaffDeps, specs: StaffRouteSpec[]): PersonRoute[] {
  return specs.map((spec) => ({
    method: spec.method,
    path: "/admin" + spec.path,
    secret: spec.secret,
    handler: (ctx: Context) => {
      if (!isStaff(ctx.db, deps, ctx.person)) throw forbidden("The staff tools are for Vorpin staff.");
      const reason = spec.reason ? reasonOf(ctx.body) : "";
      const call: StaffCall = {
        ...ctx,
        reason,
        log: (action, note, target) => writeLog(ctx.db, ctx.person, ctx.now(), action, note, target),
      };
      return ctx.db.transaction(() => spec.handler(call))();
    },
  }));
}

// Pages of staff lists.
export const PAGE = 50;

export function offsetOf(query: URLSearchParams): number {
  const n = Number(query.get("offset") ?? "0");
  return Number.isInteger(n) && n >= 0 && n <= 1_000_000 ? n : 0;
}

/** The ORDER BY for a sort mode of the client's list; unknown modes keep the list's own order. */
export function orderFor(sort: string | null, name: string, created: string, modified: string, original: string): string {
  switch (sort) {
    case "name-asc": return `${name} COLLATE NOCASE ASC`;
    case "name-desc": return `${name} COLLATE NOCASE DESC`;
    case "created-desc": return `${created} DESC`;
    case "created-asc": return `${created} ASC`;
    case "modified-desc": return `COALESCE(${modified}, ${created}) DESC`;
    case "modified-asc": return `COALESCE(${modified}, ${created}) ASC`;
    default: return original;
  }
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

/**
 * One page of rows. A name order is collated here (accents and case folded, numbers by
 * value), which SQLite's NOCASE cannot do, so those rows are read whole and cut after.
 */
export function pageOf<T extends { name: string }>(sort: string | null, offset: number, all: () => T[], page: () => T[]): T[] {
  if (sort !== "name-asc" && sort !== "name-desc") return page();
  const rows = all().sort((a, b) => collator.compare(a.name, b.name));
  if (sort === "name-desc") rows.reverse();
  return rows.slice(offset, offset + PAGE);
}

export function likeText(q: string): string {
  return "%" + q.replace(/[\\%_]/g, (c) => "\\" + c) + "%";
}

export const iso = (ms: number) => new Date(ms).toISOString();
