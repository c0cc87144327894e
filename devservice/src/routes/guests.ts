// Guests join meetings by link, without an account: the link's meeting, joining
// the call with a typed name and guest rights only, leaving, the member check of
// signed-in visitors, the calendar file and the guest's own transcript lines.
import { randomUUID } from "node:crypto";
import { liveWorkspace, standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { MediaRooms } from "../media/server.js";
import {
  cleanGuestName, guestByToken, guestSessionFor, linkedMeetingId, MAX_GUEST_NAME, type GuestRow, type GuestSession, type RoomSecret,
} from "../meetings/guests.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { PublicContext, Route } from "../router.js";
import type { SpeechStandIn } from "./calls.js";
import { object } from "./input.js";
import { meetingCalendar } from "./meetingPage.js";
import { maySee, meetingRow, OPENS_BEFORE_MS, PEOPLE_AT_ONCE, type MeetingRow } from "./meetings.js";

export interface GuestDeps {
  rooms: MediaRooms;
  room: RoomSecret;
  speech: SpeechStandIn;
  webAppOrigin: string;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TOKEN_SECONDS = 6 * 3600;
export const NOT_VALID = "This link is not valid any more.";

interface Link {
  guest: GuestRow;
  meeting: MeetingRow;
}

function linkFor(db: Db, token: string): Link {
  const guest = guestByToken(db, token);
  const meeting = guest && meetingRow(db, linkedMeetingId(db, guest));
  if (!guest || !meeting || !liveWorkspace(db, meeting.workspace_id)) throw notFound(NOT_VALID);
  return { guest, meeting };
}

/** The guest's call credential, for the meeting this link opens. */
function sessionFor(db: Db, deps: GuestDeps, ctx: PublicContext, link: Link): GuestSession {
  const s = guestSessionFor(db, deps.room, ctx.headers.authorization);
  if (!s || s.meeting_id !== link.meeting.id) throw new ApiFailure(401, "guest_credential", "Join the meeting first.");
  return s;
}

function recordingOf(db: Db, m: MeetingRow) {
  const row = db.prepare("SELECT state, problem FROM room_recordings WHERE meeting_id = ?").get(m.id) as { state: string; problem: string | null } | undefined;
  return { state: row?.state ?? "idle", scheduled: m.record === 1, can_manage: false, available: m.record === 1 || row !== undefined, problem: null, segments: [] };
}

function read(db: Db, token: string) {
  const { guest, meeting: m } = linkFor(db, token);
  const host = m.created_by ? (db.prepare("SELECT name FROM people WHERE id = ?").get(m.created_by) as { name: string } | undefined)?.name ?? null : null;
  return {
    title: m.title, agenda: m.agenda, host, scheduled_for: m.scheduled_for, started: m.started_at !== null, ended: m.ended_at !== null,
    recording: recordingOf(db, m), transcript: m.transcript === 1, on: true, open: guest.open === 1, name: guest.open === 1 ? null : guest.name,
  };
}

function changed(hub: RealtimeHub, m: MeetingRow) {
  hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
}

function join(deps: GuestDeps) {
  return ({ db, hub, params, body, now }: PublicContext) => {
    const link = linkFor(db, params.token!);
    const m = link.meeting;
    if (m.ended_at) throw new ApiFailure(410, "ended", "This meeting has ended.");
    if (!m.started_at && m.scheduled_for && now() < Date.parse(m.scheduled_for) - OPENS_BEFORE_MS) {
      throw new ApiFailure(409, "not_open", "This meeting opens a minute before it starts. Come back then.");
    }
    const name = cleanGuestName(object(body).name);
    if (!name) throw badRequest(`Type your name to join, so people know who you are. Up to ${MAX_GUEST_NAME} characters.`);
    const workspace = liveWorkspace(db, m.workspace_id)!;
    if (deps.rooms.identities(m.id).length >= PEOPLE_AT_ONCE[workspace.plan]) {
      throw new ApiFailure(409, "full", "This meeting is full. Try again when someone leaves.");
    }
    const personId = randomUUID();
    const identity = `${personId}~${randomUUID()}`;
    const at = new Date(now()).toISOString();
    db.transaction(() => {
      db.prepare("INSERT INTO people (id, email, name, created_at) VALUES (?, ?, ?, ?)").run(personId, `guest-${personId}@guests.vorpin.invalid`, name, at);
      db.prepare("INSERT INTO guest_sessions (identity, guest_id, meeting_id, person_id, joined_at) VALUES (?, ?, ?, ?, ?)")
        .run(identity, link.guest.id, m.id, personId, at);
      db.prepare("UPDATE meeting_guests SET joined_at = COALESCE(joined_at, ?), name = CASE WHEN open = 1 THEN name ELSE ? END WHERE id = ?")
        .run(at, name, link.guest.id);
      if (!m.started_at) db.prepare("UPDATE meetings SET started_at = ? WHERE id = ? AND started_at IS NULL").run(at, m.id);
    })();
    // Guests talk, listen and share their camera; running, recording or renaming belongs to members.
    const token = deps.rooms.token({
      identity, name, metadata: JSON.stringify({ avatar: null, guest: true }),
      grant: {
        room: m.id, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true,
        roomAdmin: false, roomRecord: false, canUpdateOwnMetadata: false,
      },
      ttlSeconds: TOKEN_SECONDS,
    });
    changed(hub, m);
    return { body: { url: deps.rooms.url, token, identity } };
  };
}

function leave(deps: GuestDeps) {
  return (ctx: PublicContext) => {
    const { db, hub, params, body } = ctx;
    const link = linkFor(db, params.token!);
    const s = sessionFor(db, deps, ctx, link);
    const identity = object(body).identity;
    if (identity !== s.identity) throw badRequest("identity is the one you joined with.");
    db.prepare("UPDATE guest_sessions SET left_at = COALESCE(left_at, ?) WHERE identity = ?").run(new Date().toISOString(), s.identity);
    deps.rooms.rooms.get(link.meeting.id)?.remove(s.identity);
    changed(hub, link.meeting);
    return {};
  };
}

/** A signed-in visitor who may see the meeting goes to the member page instead. */
function member({ db, params, viewer }: PublicContext) {
  const { meeting: m } = linkFor(db, params.token!);
  const workspace = liveWorkspace(db, m.workspace_id)!;
  if (!viewer || !maySee(db, standing(db, viewer.id, workspace), m)) return { body: { member: false, path: null } };
  return { body: { member: true, path: `/p/${workspace.short_id}/meetings/${m.id}` } };
}

function calendar(deps: GuestDeps) {
  return ({ db, params }: PublicContext) => {
    const { meeting: m } = linkFor(db, params.token!);
    const workspace = liveWorkspace(db, m.workspace_id)!;
    return meetingCalendar(db, deps.webAppOrigin, m, workspace.short_id, `${deps.webAppOrigin}/meet/${params.token}`);
  };
}

function transcriptSession(db: Db, deps: GuestDeps, ctx: PublicContext): { link: Link; s: GuestSession } {
  const link = linkFor(db, ctx.params.token!);
  const s = sessionFor(db, deps, ctx, link);
  if (link.meeting.transcript !== 1) throw new ApiFailure(409, "transcript_off", "This meeting's transcript is not switched on.");
  return { link, s };
}

function age(value: unknown, name: string): number | null {
  if (value === undefined || value === null) return null;
  const n = typeof value === "string" ? Number(value) : value;
  if (typeof n !== "number" || !Number.isInteger(n) || n < 0 || n > 86_400_000) throw badRequest(`${name} is a whole number of milliseconds.`);
  return n;
}

function storeLine(db: Db, meetingId: string, personId: string, body: string, captureId: string | null, captureAge: number | null): void {
  const seq = ((db.prepare("SELECT MAX(seq) AS s FROM transcript_lines WHERE meeting_id = ?").get(meetingId) as { s: number | null }).s ?? 0) + 1;
  const now = Date.now();
  db.prepare(`INSERT INTO transcript_lines (id, meeting_id, person_id, body, capture_id, spoken_at, captured_at, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(randomUUID(), meetingId, personId, body, captureId, new Date(now).toISOString(), captureAge === null ? null : new Date(now - captureAge).toISOString(), seq);
}

function saveLine(deps: GuestDeps) {
  return (ctx: PublicContext) => {
    const { link, s } = transcriptSession(ctx.db, deps, ctx);
    const input = object(ctx.body);
    const line = typeof input.text === "string" && input.text.length <= 4000 ? input.text.trim() : "";
    if (line === "") throw badRequest("text is the line that was said.");
    const capture = typeof input.capture_id === "string" ? input.capture_id.slice(0, 100) : null;
    storeLine(ctx.db, link.meeting.id, s.person_id, line, capture, age(input.capture_age_ms, "capture_age_ms"));
    return { status: 201, body: {} };
  };
}

function coverage(deps: GuestDeps) {
  return (ctx: PublicContext) => {
    const { link, s } = transcriptSession(ctx.db, deps, ctx);
    const input = object(ctx.body);
    if (input.reason !== "paused" && input.reason !== "unavailable") throw badRequest('reason is "paused" or "unavailable".');
    const id = typeof input.id === "string" && input.id !== "" ? input.id.slice(0, 100) : null;
    if (!id) throw badRequest("id names the clip.");
    ctx.db.prepare("INSERT OR IGNORE INTO transcript_coverage (meeting_id, person_id, reason, clip_id, at) VALUES (?, ?, ?, ?, ?)")
      .run(link.meeting.id, s.person_id, input.reason, id, new Date().toISOString());
    return {};
  };
}

function hear(deps: GuestDeps) {
  return (ctx: PublicContext) => {
    const { link, s } = transcriptSession(ctx.db, deps, ctx);
    const clip = ctx.body as Buffer;
    const headers = ctx.headers;
    if (!/^audio\/(webm|mp4|ogg)$/.test(String(headers["content-type"] ?? ""))) throw badRequest("The clip is audio/webm, audio/mp4 or audio/ogg.");
    if (clip.length === 0) throw badRequest("The clip is empty.");
    const seconds = String(headers["x-seconds"] ?? "");
    if (!/^\d+(\.\d)?$/.test(seconds) || Number(seconds) > 30.5) throw badRequest("X-Seconds is the clip's length with one decimal, at most 30.");
    const clipId = String(headers["x-clip-id"] ?? "");
    if (!UUID.test(clipId)) throw badRequest("X-Clip-Id is the clip's UUID.");
    const answer = deps.speech.queue.shift() ?? { text: "", status: null };
    if (answer.status !== null) throw new ApiFailure(answer.status, "unavailable", answer.text || "Vorpin's speech model isn't answering.");
    if (answer.text.trim() !== "") storeLine(ctx.db, link.meeting.id, s.person_id, answer.text.trim(), clipId, age(headers["x-capture-age-ms"], "X-Capture-Age-Ms"));
    return { body: { text: answer.text } };
  };
}

export function guestRoutes(deps: GuestDeps): Route[] {
  return [
    { method: "GET", path: "/guest/:token", public: true, handler: ({ db, params }) => ({ body: read(db, params.token!) }) },
    { method: "POST", path: "/guest/:token/join", public: true, handler: join(deps) },
    { method: "POST", path: "/guest/:token/leave", public: true, handler: leave(deps) },
    { method: "GET", path: "/guest/:token/member", public: true, viewer: true, handler: member },
    { method: "GET", path: "/guest/:token/calendar", public: true, handler: calendar(deps) },
    { method: "POST", path: "/guest/:token/transcript", public: true, handler: saveLine(deps) },
    { method: "POST", path: "/guest/:token/transcript/coverage", public: true, handler: coverage(deps) },
    { method: "POST", path: "/guest/:token/hear", public: true, raw: true, handler: hear(deps) },
  ];
}

