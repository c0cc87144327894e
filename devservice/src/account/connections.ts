// A person's outside accounts: calendars signed in through the providers'
// pages, Telegram started from its app, WhatsApp confirmed with a mailed code;
// and the alert test of the browser's push subscription. The providers and the
// messaging apps are played by test controls.
import { randomBytes, randomInt, randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import type { Handoffs } from "../providers/handoffs.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { Context, PublicContext, Route } from "../router.js";
import { object } from "../routes/input.js";

export type ConnectionKind = "google_calendar" | "outlook_calendar" | "telegram" | "whatsapp";
const KINDS: ConnectionKind[] = ["google_calendar", "outlook_calendar", "telegram", "whatsapp"];
const START_LIFETIME_MS = 15 * 60_000;
const CODE_TRIES = 5;

export class ConnectionsRuntime {
  available = { google: true, microsoft: true, telegram: true, whatsapp: true };
  /** What the push test reports next; null answers from the stored subscriptions. */
  pushOutcome: null | "not_configured" | "refused" | "gone" = null;
  /** Messages "Send me a test" sent, newest last. */
  sent: { person_id: string; kind: string; text: string }[] = [];

  constructor(
    readonly webAppOrigin: string,
    readonly microsoftClientId: string,
    /** Whether the calendars' sign-ins are set up (the provider hand-offs' own switches). */
    readonly signIns: () => { google: boolean; microsoft: boolean },
  ) {}

  /** What the service has switched on, the sign-ins included. */
  switchedOn() {
    const signIns = this.signIns();
    return { ...this.available, google: this.available.google && signIns.google, microsoft: this.available.microsoft && signIns.microsoft };
  }

  reset(): void {
    this.available = { google: true, microsoft: true, telegram: true, whatsapp: true };
    this.pushOutcome = null;
    this.sent = [];
  }
}

interface ConnectionRow { kind: ConnectionKind; account: string; verified_at: string | null; last_error: string | null }
interface StartRow {
  id: string; person_id: string; kind: string; state: string; phone: string | null; code: string | null; return_origin: string | null;
  tries: number; expires_at: number;
}

function list({ db, person }: Context, rt: ConnectionsRuntime) {
  const rows = db.prepare("SELECT kind, account, verified_at, last_error FROM connections WHERE person_id = ? ORDER BY kind").all(person.id) as ConnectionRow[];
  return { body: { connections: rows, available: rt.switchedOn() } };
}

function disconnect({ db, person, params }: Context) {
  if (!KINDS.includes(params.kind as ConnectionKind)) throw notFound("There is no such connection.");
  db.prepare("DELETE FROM connections WHERE person_id = ? AND kind = ?").run(person.id, params.kind);
  return {};
}

function startRow(db: Db, personId: string, kind: string, now: number, fields: Partial<StartRow> = {}): StartRow {
  const row: StartRow = {
    id: randomUUID(), person_id: personId, kind, state: randomBytes(18).toString("base64url"), phone: fields.phone ?? null, code: fields.code ?? null,
    return_origin: fields.return_origin ?? null, tries: 0, expires_at: now + START_LIFETIME_MS,
  };
  db.prepare("DELETE FROM connection_starts WHERE person_id = ? AND kind = ?").run(personId, kind);
  db.prepare(`INSERT INTO connection_starts (id, person_id, kind, state, phone, code, return_origin, created_at, expires_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(row.id, personId, kind, row.state, row.phone, row.code, row.return_origin, now, row.expires_at);
  return row;
}

/**
 * Finishing a calendar sign-in, through the provider hand-offs: the account the provider
 * page let through becomes the person's connection, and the app returns to the calendars.
 */
export function registerCalendarHandoffs(handoffs: Handoffs): void {
  handoffs.complete("calendar", (db, h, now) => {
    if (h.provider !== "google" && h.provider !== "microsoft") throw badRequest("That sign-in cannot be finished here.");
    const kind = h.provider === "google" ? "google_calendar" : "outlook_calendar";
    const given = typeof h.result.account === "string" ? h.result.account.trim().slice(0, 254) : "";
    const account = given || (db.prepare("SELECT email FROM people WHERE id = ?").get(h.personId) as { email: string } | undefined)?.email || "";
    db.prepare(`INSERT INTO connections (person_id, kind, account, verified_at, last_error, created_at) VALUES (?, ?, ?, ?, NULL, ?)
        ON CONFLICT (person_id, kind) DO UPDATE SET account = excluded.account, verified_at = excluded.verified_at, last_error = NULL`)
      .run(h.personId, kind, account, new Date(now).toISOString(), new Date(now).toISOString());
    return { return_to: "/account?tab=calendars&connected=" + kind };
  });
}

function telegramStart({ db, person, now }: Context, rt: ConnectionsRuntime) {
  if (!rt.available.telegram) throw new ApiFailure(409, "conflict", "Telegram alerts aren't switched on yet.");
  const row = startRow(db, person.id, "telegram", now());
  return { body: { url: "https://t.me/VorpinAlertsBot?start=" + row.state } };
}

/** The digits of a number with its country code: 8 to 15 of them, as the telephone plan allows. */
function phoneOf(value: unknown): string {
  const digits = typeof value === "string" ? value.replace(/[\s().-]/g, "").replace(/^\+/, "") : "";
  if (!/^[1-9][0-9]{7,14}$/.test(digits)) throw badRequest("Give your number with its country code, for example +27 82 123 4567.");
  return "+" + digits;
}

const masked = (phone: string) => phone.slice(0, 3) + "•".repeat(Math.max(0, phone.length - 7)) + phone.slice(-4);

function whatsappStart({ db, person, body, now }: Context, rt: ConnectionsRuntime) {
  if (!rt.available.whatsapp) throw new ApiFailure(409, "conflict", "WhatsApp alerts aren't switched on yet.");
  const phone = phoneOf(object(body).phone);
  startRow(db, person.id, "whatsapp", now(), { phone, code: String(randomInt(0, 1_000_000)).padStart(6, "0") });
  return { body: { sent_to: masked(phone) } };
}

function whatsappVerify({ db, person, body, now }: Context) {
  const code = object(body).code;
  if (typeof code !== "string" || !/^[0-9]{6}$/.test(code)) throw badRequest("The code has 6 digits.");
  const row = db.prepare("SELECT * FROM connection_starts WHERE person_id = ? AND kind = 'whatsapp'").get(person.id) as StartRow | undefined;
  if (!row || row.expires_at < now() || row.tries >= CODE_TRIES) throw new ApiFailure(409, "conflict", "That code has expired. Send a new one.");
  if (row.code !== code) {
    db.prepare("UPDATE connection_starts SET tries = tries + 1 WHERE id = ?").run(row.id);
    throw badRequest("That code isn't right. Check the message and try again.");
  }
  db.prepare("DELETE FROM connection_starts WHERE id = ?").run(row.id);
  db.prepare(`INSERT INTO connections (person_id, kind, account, verified_at, last_error, created_at) VALUES (?, 'whatsapp', ?, ?, NULL, ?)
      ON CONFLICT (person_id, kind) DO UPDATE SET account = excluded.account, verified_at = excluded.verified_at, last_error = NULL`)
    .run(person.id, row.phone, new Date(now()).toISOString(), new Date(now()).toISOString());
  return {};
}

function test({ db, person }: Context, rt: ConnectionsRuntime) {
  const rows = db.prepare(`SELECT kind FROM connections WHERE person_id = ? AND kind IN ('telegram', 'whatsapp') AND verified_at IS NOT NULL`)
    .all(person.id) as { kind: string }[];
  if (rows.length === 0) throw new ApiFailure(409, "conflict", "Connect Telegram or WhatsApp first.");
  for (const r of rows) rt.sent.push({ person_id: person.id, kind: r.kind, text: "Vorpin test alert: alerts reach you here." });
  return {};
}

function pushTest({ db, person, body }: Context, rt: ConnectionsRuntime) {
  const endpoint = object(body).endpoint;
  const devices = (db.prepare("SELECT COUNT(*) AS n FROM push_subscriptions WHERE person_id = ?").get(person.id) as { n: number }).n;
  const known = typeof endpoint === "string" && !!db.prepare("SELECT 1 FROM push_subscriptions WHERE person_id = ? AND endpoint = ?").get(person.id, endpoint);
  const report = { configured: rt.pushOutcome !== "not_configured", devices, accepted: 0, refused: [] as string[], gone: 0 };
  if (!report.configured) report.devices = 0;
  else if (rt.pushOutcome === "refused") report.refused.push("403 Forbidden");
  else if (rt.pushOutcome === "gone") report.gone = 1;
  else if (known) report.accepted = 1;
  return { body: { report } };
}

function microsoftApp(_ctx: PublicContext, rt: ConnectionsRuntime) {
  if (!rt.switchedOn().microsoft) throw notFound("Microsoft connections are not switched on.");
  return { body: { client_id: rt.microsoftClientId, redirect_uri: rt.webAppOrigin + "/connect/microsoft" } };
}

export function connectionRoutes(rt: ConnectionsRuntime): Route[] {
  return [
    { method: "GET", path: "/me/connections", handler: (ctx) => list(ctx, rt) },
    { method: "DELETE", path: "/me/connections/:kind", handler: disconnect },
    { method: "POST", path: "/me/connections/telegram/start", handler: (ctx) => telegramStart(ctx, rt) },
    { method: "POST", path: "/me/connections/whatsapp/start", handler: (ctx) => whatsappStart(ctx, rt) },
    { method: "POST", path: "/me/connections/whatsapp/verify", secret: ["code"], handler: whatsappVerify },
    { method: "POST", path: "/me/connections/test", handler: (ctx) => test(ctx, rt) },
    { method: "POST", path: "/push/test", handler: (ctx) => pushTest(ctx, rt) },
    { method: "GET", path: "/microsoft-app", public: true, handler: (ctx) => microsoftApp(ctx, rt) },
  ];
}

export function connectionControls(db: () => Db, rt: ConnectionsRuntime, person: (db: Db, ref: unknown) => string, now: () => number) {
  const input = (body: unknown) => (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
  return {
    "POST /connections/available": (body: unknown) => {
      const b = input(body);
      for (const key of ["google", "microsoft", "telegram", "whatsapp"] as const) if (typeof b[key] === "boolean") rt.available[key] = b[key] as boolean;
      return { available: rt.switchedOn() };
    },
    // The person pressed "Start" in Telegram after the service's link opened it.
    "POST /connections/telegram/press-start": (body: unknown) => {
      const b = input(body);
      const id = person(db(), b.person);
      const row = db().prepare("SELECT * FROM connection_starts WHERE person_id = ? AND kind = 'telegram'").get(id) as StartRow | undefined;
      if (!row || row.expires_at < now()) throw notFound("That person has no Telegram connection waiting.");
      db().prepare("DELETE FROM connection_starts WHERE id = ?").run(row.id);
      const handle = typeof b.account === "string" ? b.account : "@vorpin_tester";
      db().prepare(`INSERT INTO connections (person_id, kind, account, verified_at, created_at) VALUES (?, 'telegram', ?, ?, ?)
          ON CONFLICT (person_id, kind) DO UPDATE SET account = excluded.account, verified_at = excluded.verified_at, last_error = NULL`)
        .run(id, handle, new Date(now()).toISOString(), new Date(now()).toISOString());
      return { connected: true };
    },
    "GET /connections/whatsapp/code": (_body: unknown, query: URLSearchParams) => {
      const id = person(db(), query.get("person"));
      const row = db().prepare("SELECT code, phone FROM connection_starts WHERE person_id = ? AND kind = 'whatsapp'").get(id) as { code: string; phone: string } | undefined;
      if (!row) throw notFound("No code was sent to that person.");
      return row;
    },
    "GET /connections/sent": () => ({ sent: rt.sent }),
    "POST /connections/error": (body: unknown) => {
      const b = input(body);
      db().prepare("UPDATE connections SET last_error = ? WHERE person_id = ? AND kind = ?")
        .run(typeof b.error === "string" ? b.error : null, person(db(), b.person), b.kind);
      return {};
    },
    "POST /push/outcome": (body: unknown) => {
      const o = input(body).outcome ?? null;
      if (o !== null && o !== "not_configured" && o !== "refused" && o !== "gone") throw badRequest('outcome is null, "not_configured", "refused" or "gone".');
      rt.pushOutcome = o as ConnectionsRuntime["pushOutcome"];
      return {};
    },
  };
}
