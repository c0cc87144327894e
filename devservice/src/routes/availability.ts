import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

export type Status = "available" | "away" | "out_of_office";
export const STATUSES: Status[] = ["available", "away", "out_of_office"];

interface AvailabilityRow {
  person_id: string; status: Status; since: string; ends_at: string | null; in_call_until: string | null; auto: number;
}

const view = (r: AvailabilityRow) => ({ status: r.status, since: r.since, ends_at: r.ends_at, in_call_until: r.in_call_until });

/** An out-of-office whose end has passed counts as available again. */
function current(r: AvailabilityRow, now: number): AvailabilityRow {
  if (r.status === "out_of_office" && r.ends_at !== null && Date.parse(r.ends_at) <= now) {
    return { ...r, status: "available", since: r.ends_at, ends_at: null };
  }
  return r;
}

function row(db: Db, personId: string): AvailabilityRow | undefined {
  return db.prepare("SELECT * FROM availability WHERE person_id = ?").get(personId) as AvailabilityRow | undefined;
}

/** The rows of the people who have one worth showing: anything but plain available. */
export function availabilityRows(db: Db, personIds: string[]) {
  const now = Date.now();
  return personIds.flatMap((id) => {
    const r = row(db, id);
    if (!r) return [];
    const c = current(r, now);
    const inCall = c.in_call_until !== null && Date.parse(c.in_call_until) > now;
    return c.status === "available" && !inCall ? [] : [{ user_id: id, ...view(c) }];
  });
}

export interface AvailabilityChange { status: Status; ends_at?: string | null; in_call_until?: string | null; auto?: boolean }

export function setAvailability(db: Db, personId: string, change: AvailabilityChange) {
  const before = row(db, personId);
  const since = before && before.status === change.status ? before.since : new Date().toISOString();
  db.prepare(`INSERT INTO availability (person_id, status, since, ends_at, in_call_until, auto) VALUES (?, ?, ?, ?, ?, ?)
      ON CONFLICT (person_id) DO UPDATE SET status = excluded.status, since = excluded.since, ends_at = excluded.ends_at,
        in_call_until = excluded.in_call_until, auto = excluded.auto`)
    .run(personId, change.status, since, change.status === "out_of_office" ? change.ends_at ?? null : null,
      change.in_call_until ?? before?.in_call_until ?? null, change.auto ? 1 : 0);
  return view(row(db, personId)!);
}

/** An ISO time or null; anything else is refused. */
export function isoOrNull(input: Record<string, unknown>, name: string): string | null {
  const value = input[name];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || Number.isNaN(Date.parse(value))) throw badRequest(`${name} is an ISO time or null.`);
  return new Date(value).toISOString();
}

function mine({ db, person }: Context) {
  const r = row(db, person.id);
  const availability = r
    ? view(current(r, Date.now()))
    : { status: "available", since: person.created_at, ends_at: null, in_call_until: null };
  return { body: { availability } };
}

function change({ db, person, body }: Context) {
  const input = object(body);
  const status = input.status as Status;
  if (!STATUSES.includes(status)) throw badRequest(`status is one of ${STATUSES.join(", ")}.`);
  const endsAt = isoOrNull(input, "ends_at");
  if (endsAt !== null && Date.parse(endsAt) <= Date.now()) throw badRequest("ends_at lies in the past.");
  return { body: { availability: setAvailability(db, person.id, { status, ends_at: endsAt }) } };
}

/** The client says the person is active; an automatic away ends, and only then is there news to tell. */
function active({ db, person, body }: Context) {
  const input = object(body);
  if (input.account !== person.id) throw badRequest("account names the signed-in person.");
  db.prepare(`INSERT INTO availability (person_id, status, since, last_active_at) VALUES (?, 'available', ?, ?)
      ON CONFLICT (person_id) DO UPDATE SET last_active_at = excluded.last_active_at`)
    .run(person.id, new Date().toISOString(), new Date().toISOString());
  const r = row(db, person.id)!;
  if (r.status === "away" && r.auto === 1) return { body: { availability: setAvailability(db, person.id, { status: "available" }) } };
  return { body: {} };
}

export const availabilityRoutes: Route[] = [
  { method: "GET", path: "/me/availability", handler: mine },
  { method: "PUT", path: "/me/availability", handler: change },
  { method: "POST", path: "/me/availability/active", handler: active },
];
