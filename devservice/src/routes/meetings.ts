import { randomUUID } from "node:crypto";
import {
  canManage, canSeeSpace, canWork, effectiveRole, liveWorkspace, hasMainAccess, isInside, spaceFor, standing, workspaceFor,
  type SpaceRow, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeFrame, RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import type { NoteAction } from "../meetings/notes.js";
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
  agenda: string; series_id: string | null; notes: string | null; notes_state: string | null; notes_problem: string | null;
  actions: string; actions_done: number; note_agent_id: string | null; join_history: number;
}

/** A scheduled meeting opens a minute before its start. */
export const OPENS_BEFORE_MS = 60_000;

export function readActions(m: Pick<MeetingRow, "actions">): NoteAction[] {
  try {
    const a = JSON.parse(m.actions) as unknown;
    return Array.isArray(a) ? (a as NoteAction[]) : [];
  } catch {
    return [];
  }
}

/** Who came: people (and guests) who joined its call at least once. */
export function attendeeCount(db: Db, meetingId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM meeting_attendance WHERE meeting_id = ?").get(meetingId) as { n: number }).n;
}

/** The first time someone joins a meeting's call counts them as having come. */
export function recordAttendance(db: Db, meetingId: string, identity: string, at: number): void {
  const personId = identity.split("~", 1)[0]!;
  const known = db.prepare("SELECT 1 FROM meetings WHERE id = ?").get(meetingId) && db.prepare("SELECT 1 FROM people WHERE id = ?").get(personId);
  if (!known) return;
  db.prepare("INSERT OR IGNORE INTO meeting_attendance (meeting_id, person_id, first_joined_at) VALUES (?, ?, ?)")
    .run(meetingId, personId, new Date(at).toISOString());
}

const invitees = (db: Db, meetingId: string) =>
  db.prepare(`SELECT p.id, p.name, p.avatar_url FROM meeting_invitees i JOIN people p ON p.id = i.person_id
      WHERE i.meeting_id = ? ORDER BY p.name`).all(meetingId) as { id: string; name: string; avatar_url: string | null }[];

const nameOf = (db: Db, id: string | null) => id
  ? (db.prepare("SELECT name FROM people WHERE id = ?").get(id) as { name: string } | undefined)?.name ?? null
  : null;

export function meetingView(db: Db, m: MeetingRow) {
  return {
    id: m.id, project_id: m.workspace_id, sub_project_id: m.space_id, title: m.title, voice: m.voice === 1,
    scheduled_for: m.scheduled_for, duration_minutes: m.duration_minutes, started_at: m.started_at, ended_at: m.ended_at,
    created_at: m.created_at, creator_name: nameOf(db, m.created_by), attendees: attendeeCount(db, m.id),
    conversation_id: m.conversation_id, transcript: m.transcript === 1, called_from: m.called_from ?? null,
    agenda: m.agenda, series_id: m.series_id, notes: m.notes, notes_state: m.notes_state, notes_problem: m.notes_problem,
    actions: readActions(m), actions_done: m.actions_done === 1, note_agent_name: m.transcript === 1 ? nameOf(db, m.note_agent_id) : null,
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

/** The faces of a meeting: whoever set it up, then the people asked. */
function faces(db: Db, m: MeetingRow) {
  const asked = invitees(db, m.id);
  const creator = m.created_by ? db.prepare("SELECT id, name, avatar_url FROM people WHERE id = ?").get(m.created_by) as typeof asked[number] | undefined : undefined;
  return creator ? [creator, ...asked.filter((p) => p.id !== creator.id)] : asked;
}

/** The Space id a scope names (undefined for the whole workspace, null for the Main area). */
export function scopeSpace(db: Db, s: Standing, personId: string, scope: string): string | null | undefined {
  if (scope === "all") return undefined;
  if (scope === "main") {
    if (!hasMainAccess(s)) throw notFound("We couldn't find that.");
    return null;
  }
  const { space } = spaceFor(db, personId, scope);
  if (space.workspace_id !== s.workspace.id) throw notFound("We couldn't find that Space.");
  return space.id;
}

function list(clock: Clock) {
  return ({ db, person, params, query }: Context) => {
    const s = workspaceFor(db, person.id, params.project!);
    const view = query.get("view") ?? "mine";
    if (view !== "mine") throw badRequest('Only view "mine" is listed here.');
    const spaceId = scopeSpace(db, s, person.id, query.get("scope") ?? "all");
    const rows = (db.prepare(`SELECT DISTINCT m.* FROM meetings m LEFT JOIN meeting_invitees i ON i.meeting_id = m.id
        LEFT JOIN meeting_attendance a ON a.meeting_id = m.id AND a.person_id = ?
        WHERE m.workspace_id = ? AND (m.created_by = ? OR i.person_id = ? OR a.person_id IS NOT NULL)
        ORDER BY COALESCE(m.started_at, m.scheduled_for, m.created_at)`).all(person.id, s.workspace.id, person.id, person.id) as MeetingRow[])
      .filter((m) => maySee(db, s, m) && (spaceId === undefined || m.space_id === spaceId));
    const now = clock.now();
    const upcoming = rows.filter((m) => coming(m, now));
    // Past: ended, or scheduled and over without anyone starting it.
    const past = rows.filter((m) => !coming(m, now)).reverse().slice(0, 50);
    const people: Record<string, unknown> = {};
    for (const m of [...upcoming, ...past]) people[m.id] = faces(db, m);
    return {
      body: {
        coming: upcoming.map((m) => meetingView(db, m)),
        past: past.map((m) => meetingView(db, m)),
        live_meeting_ids: upcoming.filter((m) => m.started_at !== null).map((m) => m.id),
        on: true,
        can_start: canWork(effectiveRole(s)) && !s.workspace.read_only,
        limit: PEOPLE_AT_ONCE[s.workspace.plan],
        recording_available: recordingAvailable(s.workspace),
        people,
      },
    };
  };
}

export const recordingAvailable = (w: WorkspaceRow) => w.plan === "pro";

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
  /** The chat of an earlier meeting of the same series, shared instead of a new one. */
  conversationId?: string | null;
  durationMinutes?: number;
  seriesId?: string | null;
  agenda?: string;
  /** Leave out the realtime frame (the caller sends one for a whole series). */
  quiet?: boolean;
}

/** The agent that sits in to take notes: the workspace's first agent, if it has one. */
function noteTaker(db: Db, workspaceId: string): string | null {
  return (db.prepare("SELECT person_id FROM chat_agents WHERE workspace_id = ? ORDER BY rowid LIMIT 1").get(workspaceId) as
    { person_id: string } | undefined)?.person_id ?? null;
}

/** Makes a meeting as its creator would; refuses creators who may not start one there. */
export function createMeeting(db: Db, hub: RealtimeHub, input: MeetingInput) {
  const s = standing(db, input.creatorId, input.workspace);
  if (!canWork(effectiveRole(s))) throw forbidden("Viewers can't start meetings.");
  const now = new Date().toISOString();
  const id = randomUUID();
  const transcript = input.transcript || input.record ? 1 : 0;
  db.transaction(() => {
    let chat: string | null = input.conversationId ?? null;
    if (input.chat && !chat) {
      chat = randomUUID();
      db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, ?, 'group', ?, ?)")
        .run(chat, input.workspace.id, input.spaceId, input.title, now);
      for (const p of new Set([input.creatorId, ...input.invite])) {
        db.prepare("INSERT INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(chat, p);
      }
    }
    db.prepare(`INSERT INTO meetings (id, workspace_id, space_id, conversation_id, title, voice, created_by, scheduled_for, started_at,
        created_at, transcript, record, duration_minutes, series_id, agenda, note_agent_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, input.workspace.id, input.spaceId, chat, input.title, input.voice ? 1 : 0, input.creatorId,
        input.scheduledFor ?? null, input.live ? now : null, now, transcript, input.record ? 1 : 0,
        input.durationMinutes ?? 60, input.seriesId ?? null, input.agenda ?? "", transcript ? noteTaker(db, input.workspace.id) : null);
    for (const p of new Set(input.invite)) {
      db.prepare("INSERT INTO meeting_invitees (meeting_id, person_id) VALUES (?, ?)").run(id, p);
    }
  })();
  if (!input.quiet) hub.toWorkspace(input.workspace.id, { type: "meeting.changed", meeting_id: id, project_id: input.workspace.id });
  return meetingRow(db, id)!;
}

// What runs when a meeting ends (its notes), per stand-in: each has one hub.
const endHooks = new WeakMap<RealtimeHub, ((db: Db, m: MeetingRow) => void)[]>();

export function whenMeetingEnds(hub: RealtimeHub, run: (db: Db, m: MeetingRow) => void): void {
  endHooks.set(hub, [...(endHooks.get(hub) ?? []), run]);
}

export function endMeeting(db: Db, hub: RealtimeHub, m: MeetingRow): void {
  const ended = db.prepare("UPDATE meetings SET ended_at = ? WHERE id = ? AND ended_at IS NULL").run(new Date().toISOString(), m.id).changes > 0;
  stopRings(db, hub, m.id);
  hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
  if (ended) for (const run of endHooks.get(hub) ?? []) run(db, meetingRow(db, m.id)!);
}

export function meetingRoutes(clock: Clock): Route[] {
  return [
    { method: "GET", path: "/projects/:project/meetings", handler: list(clock) },
    { method: "POST", path: "/meetings/:meeting/ring", handler: ringState(clock) },
  ];
}
