// Calls from a chat: the chat's call is a meeting made for it (one at a time);
// a call from a direct chat rings the other person's devices. An attempt is
// the caller's UUID, valid 15 seconds, repeated by every retry, and can be
// cancelled even before its start request arrives.
import { randomUUID } from "node:crypto";
import { chatFor, chatForWriting, type ChatAccess, type ConversationRow } from "../chat/access.js";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { MediaRooms } from "../media/server.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import type { CallLife } from "./callLife.js";
import { callFor, grantFor, type Caller } from "./calls.js";
import { object } from "./input.js";
import { meetingRow, meetingView, ring, stopRings, type MeetingRow } from "./meetings.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** An attempt is valid 15 seconds; a clock a little ahead of ours is allowed. */
const ATTEMPT_MS = 15_000;
const CLOCK_SLACK_MS = 30_000;
export const TOO_LATE = "The call took too long to start. Try again.";

interface AttemptRow {
  attempt_id: string; person_id: string; conversation_id: string; meeting_id: string | null;
  state: "started" | "cancelled"; created_meeting: number; expires_at: number;
}

function uuid(value: unknown, name: string): string {
  if (typeof value !== "string" || !UUID.test(value)) throw badRequest(`${name} is a UUID.`);
  return value.toLowerCase();
}

function expiry(value: unknown, now: number): number {
  const at = typeof value === "string" ? Date.parse(value) : NaN;
  if (!Number.isFinite(at)) throw badRequest("expires_at is the attempt's expiry as an ISO time.");
  if (at > now + ATTEMPT_MS + CLOCK_SLACK_MS) throw badRequest("An attempt is valid for 15 seconds.");
  return at;
}

interface Member { id: string; name: string; avatar_url: string | null; is_agent: number }

function members(db: Db, conversationId: string): Member[] {
  return db.prepare(`SELECT p.id, p.name, p.avatar_url, EXISTS (SELECT 1 FROM chat_agents a WHERE a.person_id = p.id) AS is_agent
      FROM conversation_members m JOIN people p ON p.id = m.person_id WHERE m.conversation_id = ? ORDER BY p.name`).all(conversationId) as Member[];
}

/** The chat's name as the caller reads it. */
function chatName(db: Db, personId: string, c: ConversationRow): string {
  if (c.kind === "direct") return members(db, c.id).find((m) => m.id !== personId)?.name ?? "A direct call";
  if (c.kind === "space" && c.space_id) {
    return (db.prepare("SELECT name FROM spaces WHERE id = ?").get(c.space_id) as { name: string } | undefined)?.name ?? "Space chat";
  }
  return c.name ?? "Team chat";
}

const liveCall = (db: Db, conversationId: string) =>
  db.prepare("SELECT * FROM meetings WHERE called_from = ? AND ended_at IS NULL ORDER BY created_at DESC LIMIT 1")
    .get(conversationId) as MeetingRow | undefined;

function newCall(db: Db, hub: RealtimeHub, access: ChatAccess, person: Caller, voice: boolean): MeetingRow {
  const c = access.conversation;
  const id = randomUUID();
  const now = new Date().toISOString();
  db.prepare(`INSERT INTO meetings (id, workspace_id, space_id, conversation_id, title, voice, created_by, created_at, called_from, call_id)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, c.workspace_id, c.space_id, c.id, chatName(db, person.id, c), voice ? 1 : 0, person.id, now, c.id, randomUUID());
  hub.toWorkspace(c.workspace_id, { type: "meeting.changed", meeting_id: id, project_id: c.workspace_id });
  return meetingRow(db, id)!;
}

export function chatCallRoutes(rooms: MediaRooms, hub: RealtimeHub, clock: Clock, life: CallLife): Route[] {
  const callerOf = (db: Db, personId: string) =>
    db.prepare("SELECT id, name, avatar_url FROM people WHERE id = ?").get(personId) as Caller;

  function answer(db: Db, person: Caller, access: ChatAccess, m: MeetingRow, device: string, rung: Member[]) {
    const c = callFor(db, person.id, m.id);
    const short = c.workspace.short_id;
    return {
      meeting: meetingView(db, meetingRow(db, m.id)!),
      url: `/p/${short}/meetings/${m.id}`,
      join: grantFor(db, rooms, hub, c, person, device),
      kind: access.conversation.kind,
      ringing: rung.map((p) => ({ id: p.id, name: p.name, avatar_url: p.avatar_url })),
      chat: chatName(db, person.id, access.conversation),
    };
  }

  function deviceOf(body: Record<string, unknown>): string {
    return uuid(body.device_id, "device_id");
  }

  /** POST call/start: start (or join) the chat's call and ring the other person of a direct chat. */
  function start({ db, person, params, body }: Context) {
    const input = object(body);
    const access = chatForWriting(db, person.id, params.conversation!);
    const device = deviceOf(input);
    const attemptId = uuid(input.attempt_id, "attempt_id");
    const now = clock.now();
    const expiresAt = expiry(input.expires_at, now);
    const voice = input.voice === true;
    const caller = callerOf(db, person.id);
    const known = db.prepare("SELECT * FROM call_attempts WHERE attempt_id = ?").get(attemptId) as AttemptRow | undefined;
    if (known && (known.person_id !== person.id || known.conversation_id !== access.conversation.id)) {
      throw new ApiFailure(409, "attempt_taken", "That call attempt belongs to another call. Try again.");
    }
    if (known?.state === "cancelled") throw new ApiFailure(409, "call_cancelled", "That call was cancelled.");
    if (known?.meeting_id) {
      // A retry of a start that went through: the same call, without ringing again.
      const m = meetingRow(db, known.meeting_id);
      if (m && !m.ended_at) return { body: answer(db, caller, access, m, device, rungFor(db, m.id, attemptId)) };
    }
    if (expiresAt <= now) throw new ApiFailure(409, "attempt_expired", TOO_LATE);
    const existing = liveCall(db, access.conversation.id);
    const m = existing ?? newCall(db, hub, access, caller, voice);
    db.prepare(`INSERT INTO call_attempts (attempt_id, person_id, conversation_id, meeting_id, state, created_meeting, expires_at, updated_at)
        VALUES (?, ?, ?, ?, 'started', ?, ?, ?)
        ON CONFLICT (attempt_id) DO UPDATE SET meeting_id = excluded.meeting_id, state = 'started', updated_at = excluded.updated_at`)
      .run(attemptId, person.id, access.conversation.id, m.id, existing ? 0 : 1, expiresAt, new Date(now).toISOString());
    let rung: Member[] = [];
    if (access.conversation.kind === "direct") {
      const inRoom = new Set(rooms.identities(m.id).map((i) => i.split("~")[0]));
      rung = members(db, access.conversation.id).filter((p) => p.id !== person.id && p.is_agent !== 1 && !inRoom.has(p.id));
      const ringsUntil = now + life.ringMs;
      for (const p of rung) {
        ring(db, hub, {
          meeting: m, personId: p.id, callerId: person.id, attemptId, callId: m.call_id ?? m.id, expiresAt: ringsUntil,
          url: `/p/${callFor(db, person.id, m.id).workspace.short_id}/meetings/${m.id}`, chat: "A direct call",
        });
      }
      if (rung.length > 0) life.expireRings(m.id, attemptId, ringsUntil);
    }
    return { body: answer(db, caller, access, m, device, rung) };
  }

  function rungFor(db: Db, meetingId: string, attemptId: string): Member[] {
    return db.prepare(`SELECT p.id, p.name, p.avatar_url, 0 AS is_agent FROM rings r JOIN people p ON p.id = r.person_id
        WHERE r.meeting_id = ? AND r.attempt_id = ? ORDER BY p.name`).all(meetingId, attemptId) as Member[];
  }

  /** POST call: start or join the chat's call without ringing anyone. */
  function join({ db, person, params, body }: Context) {
    const input = object(body);
    const access = chatForWriting(db, person.id, params.conversation!);
    const device = deviceOf(input);
    const caller = callerOf(db, person.id);
    const m = liveCall(db, access.conversation.id) ?? newCall(db, hub, access, caller, input.voice === true);
    return { body: answer(db, caller, access, m, device, []) };
  }

  /** POST call/cancel: the attempt is over; a start that arrives later is refused. */
  function cancel({ db, person, params, body }: Context) {
    const input = object(body);
    const access = chatFor(db, person.id, params.conversation!);
    const attemptId = uuid(input.attempt_id, "attempt_id");
    const now = clock.now();
    const expiresAt = typeof input.expires_at === "string" && Number.isFinite(Date.parse(input.expires_at))
      ? Date.parse(input.expires_at) : now + ATTEMPT_MS;
    const known = db.prepare("SELECT * FROM call_attempts WHERE attempt_id = ?").get(attemptId) as AttemptRow | undefined;
    if (known && (known.person_id !== person.id || known.conversation_id !== access.conversation.id)) throw notFound("There is no such call attempt.");
    if (!known) {
      db.prepare(`INSERT INTO call_attempts (attempt_id, person_id, conversation_id, meeting_id, state, expires_at, updated_at)
          VALUES (?, ?, ?, NULL, 'cancelled', ?, ?)`).run(attemptId, person.id, access.conversation.id, expiresAt, new Date(now).toISOString());
      return {};
    }
    db.prepare("UPDATE call_attempts SET state = 'cancelled', updated_at = ? WHERE attempt_id = ?").run(new Date(now).toISOString(), attemptId);
    if (known.meeting_id) {
      stopRings(db, hub, known.meeting_id, { attemptId });
      // A call this attempt made and nobody is in yet ends with it.
      const m = meetingRow(db, known.meeting_id);
      if (m && !m.ended_at && known.created_meeting === 1 && rooms.identities(m.id).length === 0) {
        db.prepare("UPDATE meetings SET ended_at = ? WHERE id = ?").run(new Date(now).toISOString(), m.id);
        hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
      }
    }
    return {};
  }

  return [
    { method: "POST", path: "/conversations/:conversation/call/start", handler: start },
    { method: "POST", path: "/conversations/:conversation/call/cancel", handler: cancel },
    { method: "POST", path: "/conversations/:conversation/call", handler: join },
  ];
}
