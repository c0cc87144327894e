import { randomUUID } from "node:crypto";
import {
  canSeeSpace, canWork, effectiveRole, liveWorkspace, hasMainAccess, isInside, spaceFor, standing, workspaceFor,
  type SpaceRow, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeFrame, RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { object, text } from "./input.js";

/** People at once in one meeting, by plan. */
export const PEOPLE_AT_ONCE: Record<WorkspaceRow["plan"], number> = { free: 10, basic: 25, pro: 100 };
export const RING_MS = 45_000;

export interface MeetingRow {
  id: string; workspace_id: string; space_id: string | null; conversation_id: string | null; title: string; voice: number;
  created_by: string | null; scheduled_for: string | null; duration_minutes: number; started_at: string | null;
  ended_at: string | null; created_at: string; transcript: number; record: number;
  /** A call from a chat: that chat, and the call's id in its rings. */
  called_from?: string | null; call_id?: string | null;
}

const invitees = (db: Db, meetingId: string) =>
  db.prepare(`SELECT p.id, p.name, p.avatar_url FROM meeting_invitees i JOIN people p ON p.id = i.person_id
      WHERE i.meeting_id = ? ORDER BY p.name`).all(meetingId) as { id: string; name: string; avatar_url: string | null }[];

export function meetingView(db: Db, m: MeetingRow) {
  const creator = m.created_by
    ? (db.prepare("SELECT name FROM people WHERE id = ?").get(m.created_by) as { name: string } | undefined)?.name ?? null
    : null;
  return {
    id: m.id, project_id: m.workspace_id, sub_project_id: m.space_id, title: m.title, voice: m.voice === 1,
    scheduled_for: m.scheduled_for, duration_minutes: m.duration_minutes, started_at: m.started_at, ended_at: m.ended_at,
    created_at: m.created_at, creator_name: creator, attendees: invitees(db, m.id).length, notes: null,
    conversation_id: m.conversation_id, transcript: m.transcript === 1, called_from: m.called_from ?? null,
  };
}

export function meetingRow(db: Db, id: string): MeetingRow | undefined {
  return db.prepare("SELECT * FROM meetings WHERE id = ?").get(id) as MeetingRow | undefined;
}

/** Whether a person may see a meeting: it is in the Main area they enter or a Space they see. */
export function maySee(db: Db, s: Standing, m: MeetingRow): boolean {
  if (m.space_id === null) return hasMainAccess(s);
  const space = db.prepare("SELECT * FROM spaces WHERE id = ?").get(m.space_id) as SpaceRow | undefined;
  return space !== undefined && canSeeSpace(s, space);
}

/** A meeting is ongoing or still to come until it ends or its scheduled time is over. */
function coming(m: MeetingRow, now: number): boolean {
  if (m.ended_at !== null) return false;
  if (m.started_at !== null || m.scheduled_for === null) return true;
  return Date.parse(m.scheduled_for) + m.duration_minutes * 60_000 > now;
}

function list({ db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const view = query.get("view") ?? "mine";
  if (view !== "mine") throw badRequest('Only view "mine" is listed here.');
  const scope = query.get("scope") ?? "all";
  let spaceId: string | null | undefined;
  if (scope === "main") {
    if (!hasMainAccess(s)) throw notFound("We couldn't find that.");
    spaceId = null;
  } else if (scope !== "all") {
    spaceId = spaceFor(db, person.id, scope).space.id;
  }
  const rows = (db.prepare(`SELECT DISTINCT m.* FROM meetings m LEFT JOIN meeting_invitees i ON i.meeting_id = m.id
      WHERE m.workspace_id = ? AND (m.created_by = ? OR i.person_id = ?)
      ORDER BY COALESCE(m.started_at, m.scheduled_for, m.created_at)`).all(s.workspace.id, person.id, person.id) as MeetingRow[])
    .filter((m) => maySee(db, s, m) && (spaceId === undefined || m.space_id === spaceId));
  const now = Date.now();
  const upcoming = rows.filter((m) => coming(m, now));
  const past = rows.filter((m) => m.ended_at !== null).reverse().slice(0, 50);
  const people: Record<string, unknown> = {};
  for (const m of [...upcoming, ...past]) people[m.id] = invitees(db, m.id);
  return {
    body: {
      coming: upcoming.map((m) => meetingView(db, m)),
      past: past.map((m) => meetingView(db, m)),
      live_meeting_ids: upcoming.filter((m) => m.started_at !== null).map((m) => m.id),
      on: true,
      can_start: canWork(effectiveRole(s)) && !s.workspace.read_only,
      limit: PEOPLE_AT_ONCE[s.workspace.plan],
      recording_available: s.workspace.plan === "pro",
      people,
    },
  };
}

interface RingRow {
  meeting_id: string; attempt_id: string; person_id: string; caller_id: string | null; call_id: string;
  state: "sent" | "ringing" | "declined" | "cancelled"; expires_at: number;
}

export interface RingInput {
  meeting: MeetingRow;
  personId: string;
  callerId: string | null;
  attemptId: string;
  callId: string;
  /** Epoch ms; the frame carries it in seconds. */
  expiresAt: number;
  /** Leave the attempt out of the frame, as a ring from a chat without an attempt does. */
  withoutAttempt?: boolean;
  url?: string;
  chat?: string | null;
}

/** Rings one person's devices and remembers the attempt so that its confirmations can be checked. */
export function ring(db: Db, hub: RealtimeHub, r: RingInput): RealtimeFrame {
  const m = r.meeting;
  const caller = r.callerId
    ? db.prepare("SELECT id, name, avatar_url FROM people WHERE id = ?").get(r.callerId) as { id: string; name: string; avatar_url: string | null } | undefined
    : undefined;
  const shortId = (db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(m.workspace_id) as { short_id: string }).short_id;
  db.prepare(`INSERT INTO rings (meeting_id, attempt_id, person_id, caller_id, call_id, state, expires_at, updated_at)
      VALUES (?, ?, ?, ?, ?, 'sent', ?, ?)
      ON CONFLICT (meeting_id, attempt_id, person_id) DO UPDATE SET state = 'sent', expires_at = excluded.expires_at`)
    .run(m.id, r.attemptId, r.personId, r.callerId, r.callId, r.expiresAt, new Date().toISOString());
  const frame: RealtimeFrame = {
    type: "call.ringing",
    meeting_id: m.id,
    call_id: r.callId,
    ...(r.withoutAttempt ? {} : { attempt_id: r.attemptId }),
    caller: caller ?? { id: null, name: "Someone", avatar_url: null },
    chat: r.chat ?? "A direct call",
    voice: m.voice === 1,
    expires_at: Math.floor(r.expiresAt / 1000),
    url: r.url ?? `/p/${shortId}/meetings/${m.id}`,
  };
  hub.toPeople([r.personId], frame);
  return frame;
}

/** Ends the rings of one meeting (one attempt, one person) and tells the rung devices; the number stopped. */
export function stopRings(db: Db, hub: RealtimeHub, meetingId: string, filter: { attemptId?: string; personId?: string; callerId?: string } = {}): number {
  const rows = (db.prepare("SELECT * FROM rings WHERE meeting_id = ? AND state IN ('sent', 'ringing')").all(meetingId) as RingRow[])
    .filter((r) => (filter.attemptId === undefined || r.attempt_id === filter.attemptId)
      && (filter.personId === undefined || r.person_id === filter.personId)
      && (filter.callerId === undefined || r.caller_id === filter.callerId));
  const cancel = db.prepare("UPDATE rings SET state = 'cancelled', updated_at = ? WHERE meeting_id = ? AND attempt_id = ? AND person_id = ?");
  for (const r of rows) {
    cancel.run(new Date().toISOString(), r.meeting_id, r.attempt_id, r.person_id);
    hub.toPeople([r.person_id], { type: "call.stop", meeting_id: r.meeting_id, call_id: r.call_id, attempt_id: r.attempt_id });
  }
  return rows.length;
}

const RING_STATES = ["ringing", "declined", "cancelled"];

function ringState(clock: Clock) {
  return ({ db, hub, person, params, body }: Context) => {
    const input = object(body);
    const m = meetingRow(db, params.meeting!);
    const workspace = m && liveWorkspace(db, m.workspace_id);
    if (!m || !workspace || !isInside(standing(db, person.id, workspace))) throw notFound("We couldn't find that meeting.");
    const state = input.state;
    if (typeof state !== "string" || !RING_STATES.includes(state)) throw badRequest('state is "ringing", "declined" or "cancelled".');
    const attemptId = text(input, "attempt_id", 100);
    // A ring is the meeting's attempt; a call id, when sent, must be that ring's call (a caller has none to send).
    const callId = input.call_id === undefined || input.call_id === null ? null : text(input, "call_id", 100);
    if (state === "cancelled") {
      const calls = (db.prepare("SELECT DISTINCT call_id FROM rings WHERE meeting_id = ? AND attempt_id = ? AND caller_id = ?")
        .all(m.id, attemptId, person.id) as { call_id: string }[]).map((r) => r.call_id);
      if (calls.length === 0 || (callId !== null && !calls.includes(callId))) throw notFound("There is no such ring.");
      // A ring that already ran out or was answered stays over: cancelling it again is no error.
      stopRings(db, hub, m.id, { attemptId, callerId: person.id });
      return {};
    }
    const r = db.prepare("SELECT * FROM rings WHERE meeting_id = ? AND attempt_id = ? AND person_id = ?")
      .get(m.id, attemptId, person.id) as RingRow | undefined;
    if (!r || (callId !== null && callId !== r.call_id)) throw notFound("There is no such ring.");
    if (r.state === "cancelled" || r.expires_at <= clock.now()) throw new ApiFailure(410, "gone", "That call is no longer ringing.");
    // A decline stands; a late "ringing" does not undo it.
    if (r.state !== "declined") {
      db.prepare("UPDATE rings SET state = ?, updated_at = ? WHERE meeting_id = ? AND attempt_id = ? AND person_id = ?")
        .run(state, new Date().toISOString(), m.id, attemptId, person.id);
    }
    if (r.caller_id) {
      hub.toPeople([r.caller_id], { type: "call.state", meeting_id: m.id, user_id: person.id, state: r.state === "declined" ? "declined" : state, attempt_id: attemptId });
    }
    // Declined on one device: the person's other devices and accounts stop ringing.
    if (state === "declined") hub.toPeople([person.id], { type: "call.stop", meeting_id: m.id, call_id: r.call_id, attempt_id: attemptId });
    return {};
  };
}

export interface MeetingInput {
  workspace: WorkspaceRow;
  spaceId: string | null;
  title: string;
  creatorId: string;
  invite: string[];
  live: boolean;
  voice?: boolean;
  scheduledFor?: string | null;
  transcript?: boolean;
  record?: boolean;
  /** Give the meeting a chat of its own: the creator and the invited people. */
  chat?: boolean;
}

/** Makes a meeting as its creator would; refuses creators who may not start one there. */
export function createMeeting(db: Db, hub: RealtimeHub, input: MeetingInput) {
  const s = standing(db, input.creatorId, input.workspace);
  if (!canWork(effectiveRole(s))) throw forbidden("Viewers can't start meetings.");
  const now = new Date().toISOString();
  const id = randomUUID();
  db.transaction(() => {
    let chat: string | null = null;
    if (input.chat) {
      chat = randomUUID();
      db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, ?, 'group', ?, ?)")
        .run(chat, input.workspace.id, input.spaceId, input.title, now);
      for (const p of new Set([input.creatorId, ...input.invite])) {
        db.prepare("INSERT INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(chat, p);
      }
    }
    db.prepare(`INSERT INTO meetings (id, workspace_id, space_id, conversation_id, title, voice, created_by, scheduled_for, started_at,
        created_at, transcript, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, input.workspace.id, input.spaceId, chat, input.title, input.voice ? 1 : 0, input.creatorId,
        input.scheduledFor ?? null, input.live ? now : null, now, input.transcript || input.record ? 1 : 0, input.record ? 1 : 0);
    for (const p of new Set(input.invite)) {
      db.prepare("INSERT INTO meeting_invitees (meeting_id, person_id) VALUES (?, ?)").run(id, p);
    }
  })();
  hub.toWorkspace(input.workspace.id, { type: "meeting.changed", meeting_id: id, project_id: input.workspace.id });
  return meetingRow(db, id)!;
}

export function endMeeting(db: Db, hub: RealtimeHub, m: MeetingRow): void {
  db.prepare("UPDATE meetings SET ended_at = COALESCE(ended_at, ?) WHERE id = ?").run(new Date().toISOString(), m.id);
  stopRings(db, hub, m.id);
  hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
}

export function meetingRoutes(clock: Clock): Route[] {
  return [
    { method: "GET", path: "/projects/:project/meetings", handler: list },
    { method: "POST", path: "/meetings/:meeting/ring", handler: ringState(clock) },
  ];
}
