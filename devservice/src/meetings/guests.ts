// Guest links of meetings: a personal link per invited e-mail address and one
// open link per meeting, each a random token kept only as its hash (the open
// link also sealed, so that it can be shown again); and the guests in a call,
// each a person without a sign-in whose call credential is the room's grant.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import type { Sealer } from "../keys.js";
import { RoomTokenError, verifyRoomToken } from "../media/token.js";

export const GUEST_TOKEN = /^[A-Za-z0-9_-]{43,128}$/;
export const MAX_GUEST_NAME = 40;

export interface GuestRow {
  id: string;
  meeting_id: string;
  series_id: string | null;
  email: string | null;
  name: string | null;
  token_hash: string;
  token_sealed: string | null;
  open: number;
  created_at: string;
  joined_at: string | null;
  cancelled_at: string | null;
}

export interface GuestSession {
  identity: string;
  guest_id: string;
  meeting_id: string;
  person_id: string;
  joined_at: string;
  left_at: string | null;
}

export const tokenHash = (token: string) => createHash("sha256").update(token).digest("hex");
const newToken = () => randomBytes(32).toString("base64url");

export const guestUrl = (webAppOrigin: string, token: string) => `${webAppOrigin}/meet/${token}`;

/** The live link of a token; cancelled and unknown links are the same to the asker. */
export function guestByToken(db: Db, token: string): GuestRow | undefined {
  if (!GUEST_TOKEN.test(token)) return undefined;
  const row = db.prepare("SELECT * FROM meeting_guests WHERE token_hash = ?").get(tokenHash(token)) as GuestRow | undefined;
  return row && row.cancelled_at === null ? row : undefined;
}

/** The meeting a link opens: for a series, its first occurrence that has not ended (else the last one). */
export function linkedMeetingId(db: Db, g: GuestRow): string {
  if (!g.series_id) return g.meeting_id;
  const rows = db.prepare(`SELECT id, ended_at FROM meetings WHERE series_id = ?
      ORDER BY COALESCE(scheduled_for, created_at)`).all(g.series_id) as { id: string; ended_at: string | null }[];
  return (rows.find((r) => r.ended_at === null) ?? rows[rows.length - 1])?.id ?? g.meeting_id;
}

export function addGuest(db: Db, meetingId: string, email: string, by: string, seriesId: string | null = null): { row: GuestRow; token: string } {
  const existing = db.prepare("SELECT id FROM meeting_guests WHERE meeting_id = ? AND email = ? AND cancelled_at IS NULL")
    .get(meetingId, email) as { id: string } | undefined;
  // A second invitation of the same address gives a fresh link; the old one stops working.
  if (existing) db.prepare("UPDATE meeting_guests SET cancelled_at = ? WHERE id = ?").run(new Date().toISOString(), existing.id);
  const token = newToken();
  const id = randomUUID();
  db.prepare(`INSERT INTO meeting_guests (id, meeting_id, series_id, email, token_hash, open, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, 0, ?, ?)`).run(id, meetingId, seriesId, email, tokenHash(token), by, new Date().toISOString());
  return { row: db.prepare("SELECT * FROM meeting_guests WHERE id = ?").get(id) as GuestRow, token };
}

/** The meeting's open link, made on first ask and shown again after. */
export function openLink(db: Db, sealer: Sealer, meetingId: string, by: string | null): string {
  const row = db.prepare("SELECT token_sealed FROM meeting_guests WHERE meeting_id = ? AND open = 1 AND cancelled_at IS NULL")
    .get(meetingId) as { token_sealed: string | null } | undefined;
  if (row?.token_sealed) return sealer.open(row.token_sealed);
  const token = newToken();
  db.prepare(`INSERT INTO meeting_guests (id, meeting_id, token_hash, token_sealed, open, created_by, created_at)
      VALUES (?, ?, ?, ?, 1, ?, ?)`).run(randomUUID(), meetingId, tokenHash(token), sealer.seal(token), by, new Date().toISOString());
  return token;
}

/** The guests of a meeting, for its page: invited addresses and the open link. */
export function guestList(db: Db, meetingId: string) {
  const series = (db.prepare("SELECT series_id FROM meetings WHERE id = ?").get(meetingId) as { series_id: string | null } | undefined)?.series_id ?? null;
  const rows = db.prepare(`SELECT * FROM meeting_guests WHERE cancelled_at IS NULL AND (meeting_id = ? OR (series_id IS NOT NULL AND series_id = ?))
      ORDER BY open, created_at`).all(meetingId, series) as GuestRow[];
  const joined = new Set((db.prepare("SELECT DISTINCT guest_id FROM guest_sessions WHERE meeting_id = ?").all(meetingId) as { guest_id: string }[]).map((r) => r.guest_id));
  return rows.map((g) => ({ id: g.id, email: g.email, open: g.open === 1, joined: joined.has(g.id), name: g.open === 1 ? null : g.name }));
}

/** A typed name as the room and every page may show it: no control or direction characters, one line. */
export function cleanGuestName(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const name = value
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  if (name === "" || [...name].length > MAX_GUEST_NAME) return null;
  return name;
}

export interface RoomSecret {
  key: string;
  secret: string;
}

/** The guest in a call whose credential (the room grant, as a bearer token) this header carries. */
export function guestSessionFor(db: Db, room: RoomSecret, authorization: string | undefined): GuestSession | null {
  const m = /^Bearer (\S+)$/.exec(authorization ?? "");
  if (!m) return null;
  let sub: string;
  let roomName: string;
  try {
    const claims = verifyRoomToken(room.key, room.secret, m[1]!);
    sub = claims.sub;
    roomName = claims.video.room;
  } catch (e) {
    if (e instanceof RoomTokenError) return null;
    throw e;
  }
  const session = db.prepare("SELECT * FROM guest_sessions WHERE identity = ?").get(sub) as GuestSession | undefined;
  return session && session.meeting_id === roomName ? session : null;
}
