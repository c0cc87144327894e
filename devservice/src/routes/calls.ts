// A meeting's call: its detail, join grants for the media room (one identity
// per device: person id, "~", device id), leaving, ending, muting, the room's
// recording and the transcript that participants' devices write.
import { randomUUID } from "node:crypto";
import { canManage, canWork, effectiveRole, standing, type Standing, type WorkspaceRow } from "../access.js";
import { chatFor } from "../chat/access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RecordingFiles } from "../media/recordings.js";
import type { MediaRooms } from "../media/server.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { object, text } from "./input.js";
import { guestList } from "../meetings/guests.js";
import { endMeeting, maySee, meetingRow, meetingView, PEOPLE_AT_ONCE, stopRings, type MeetingRow } from "./meetings.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** How long a join token lets its holder into the room. */
const TOKEN_SECONDS = 6 * 3600;

export interface Call {
  meeting: MeetingRow;
  workspace: WorkspaceRow;
  s: Standing;
}

export function callFor(db: Db, personId: string, meetingId: string): Call {
  const meeting = meetingRow(db, meetingId);
  const workspace = meeting && (db.prepare("SELECT * FROM workspaces WHERE id = ?").get(meeting.workspace_id) as WorkspaceRow | undefined);
  if (!meeting || !workspace) throw notFound("We couldn't find that meeting.");
  const s = standing(db, personId, workspace);
  if (!maySee(db, s, meeting) && !readsCallChat(db, personId, meeting)) throw notFound("We couldn't find that meeting.");
  return { meeting, workspace, s };
}

/** A call from a chat belongs to that chat's readers. */
function readsCallChat(db: Db, personId: string, m: MeetingRow): boolean {
  if (!m.called_from) return false;
  try {
    chatFor(db, personId, m.called_from);
    return true;
  } catch {
    return false;
  }
}

const canSpeak = (c: Call) => canWork(effectiveRole(c.s)) && !c.workspace.read_only;
const canEnd = (c: Call, personId: string) => c.meeting.created_by === personId || canManage(effectiveRole(c.s));
const recordingAvailable = (c: Call) => c.workspace.plan === "pro";

function deviceId(body: unknown): string {
  const id = object(body).device_id;
  if (typeof id !== "string" || !UUID.test(id)) throw badRequest("device_id is this page's device UUID.");
  return id.toLowerCase();
}

interface RecordingRow { state: string; problem: string | null }

export function recordingView(db: Db, c: Call, personId: string) {
  const row = db.prepare("SELECT state, problem FROM room_recordings WHERE meeting_id = ?").get(c.meeting.id) as RecordingRow | undefined;
  const segments = db.prepare("SELECT id, idx AS \"index\", started_at, ended_at FROM recording_segments WHERE meeting_id = ? ORDER BY started_at, idx")
    .all(c.meeting.id);
  return {
    state: row?.state ?? "idle", scheduled: c.meeting.record === 1, can_manage: canEnd(c, personId), available: recordingAvailable(c),
    problem: row?.problem ?? null, segments,
  };
}

function inChat(db: Db, personId: string, m: MeetingRow): boolean {
  if (!m.conversation_id) return false;
  try {
    chatFor(db, personId, m.conversation_id);
    return true;
  } catch {
    return false;
  }
}

export function meetingDetail(db: Db, c: Call, personId: string) {
  const invitees = db.prepare(`SELECT p.id AS user_id, p.name FROM meeting_invitees i JOIN people p ON p.id = i.person_id
      WHERE i.meeting_id = ? ORDER BY p.name`).all(c.meeting.id);
  return {
    meeting: meetingView(db, c.meeting),
    project: { short_id: c.workspace.short_id },
    on: true, can_speak: canSpeak(c), can_end: canEnd(c, personId), limit: PEOPLE_AT_ONCE[c.workspace.plan],
    invitees, guests: guestList(db, c.meeting.id), in_chat: inChat(db, personId, c.meeting), recording: recordingView(db, c, personId),
  };
}

interface LineRow { id: string; person_id: string; name: string; body: string; spoken_at: string; captured_at: string | null; seq: number }

export interface Caller { id: string; name: string; avatar_url: string | null }

/** A join grant for one device of a person; the meeting starts with its first join, and the person's rings stop. */
export function grantFor(db: Db, rooms: MediaRooms, hub: RealtimeHub, c: Call, person: Caller, device: string) {
  if (c.meeting.ended_at) throw new ApiFailure(410, "gone", "This meeting has ended.");
  const speak = canSpeak(c);
  const identity = `${person.id}~${device}`;
  if (!c.meeting.started_at) {
    db.prepare("UPDATE meetings SET started_at = ? WHERE id = ?").run(new Date().toISOString(), c.meeting.id);
    hub.toWorkspace(c.meeting.workspace_id, { type: "meeting.changed", meeting_id: c.meeting.id, project_id: c.meeting.workspace_id });
  }
  // Taken on one device: the person's other devices and accounts stop ringing for this meeting.
  stopRings(db, hub, c.meeting.id, { personId: person.id });
  const token = rooms.token({
    identity, name: person.name, metadata: JSON.stringify({ avatar: person.avatar_url ?? null }),
    grant: { room: c.meeting.id, roomJoin: true, canPublish: speak, canSubscribe: true, canPublishData: true },
    ttlSeconds: TOKEN_SECONDS,
  });
  return { url: rooms.url, token, can_speak: speak, conversation_id: inChat(db, person.id, c.meeting) ? c.meeting.conversation_id : null, identity };
}

/** The stand-in has no speech model: what it hears in a clip is what a test queued (nothing otherwise). */
export class SpeechStandIn {
  readonly queue: { text: string; status: number | null }[] = [];
}

export function callRoutes(rooms: MediaRooms, hub: RealtimeHub, speech: SpeechStandIn, files: RecordingFiles): Route[] {
  const changed = (m: MeetingRow) => hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
  const mine = (meetingId: string, personId: string) => rooms.identities(meetingId).filter((i) => i.startsWith(personId + "~"));

  function connect({ db, person, params, body }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    const device = deviceId(body);
    const companion = object(body).companion === true;
    return { body: { ...grantFor(db, rooms, hub, c, person, device), companion } };
  }

  function devices({ db, person, params }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    return { body: { devices: mine(c.meeting.id, person.id).map((identity) => ({ identity })) } };
  }

  function transfer({ db, person, params, body }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    const keep = `${person.id}~${deviceId(body)}`;
    for (const identity of mine(c.meeting.id, person.id)) if (identity !== keep) rooms.rooms.get(c.meeting.id)?.remove(identity);
    return {};
  }

  function disconnect({ db, person, params, body }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    rooms.rooms.get(c.meeting.id)?.remove(`${person.id}~${deviceId(body)}`);
    return {};
  }

  function leave({ db, person, params }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    for (const identity of mine(c.meeting.id, person.id)) rooms.rooms.get(c.meeting.id)?.remove(identity);
    return {};
  }

  function end({ db, person, params }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    if (!canEnd(c, person.id)) throw forbidden("Only the meeting's managers can end it for everyone.");
    endMeeting(db, hub, c.meeting);
    rooms.rooms.get(c.meeting.id)?.close();
    return {};
  }

  function mute({ db, person, params, body }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    if (!canEnd(c, person.id)) throw forbidden("Only the meeting's managers can turn others' microphones off.");
    const identity = text(object(body), "identity", 200);
    if (!rooms.rooms.get(c.meeting.id)?.muteMicrophone(identity)) throw notFound("That person's microphone is not in the call.");
    return {};
  }

  function recording({ db, person, params }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    return { body: recordingView(db, c, person.id) };
  }

  const setState = (db: Db, meetingId: string, state: string) =>
    db.prepare(`INSERT INTO room_recordings (meeting_id, state, updated_at) VALUES (?, ?, ?)
        ON CONFLICT (meeting_id) DO UPDATE SET state = excluded.state, problem = NULL, updated_at = excluded.updated_at`)
      .run(meetingId, state, new Date().toISOString());

  function changeRecording(start: boolean) {
    return async ({ db, person, params }: Context) => {
      const c = callFor(db, person.id, params.meeting!);
      if (!canEnd(c, person.id)) throw forbidden("Only the meeting's managers can change its recording.");
      if (!recordingAvailable(c)) throw new ApiFailure(409, "unavailable", "Meeting recording is not available on this plan.");
      const now = new Date().toISOString();
      const current = recordingView(db, c, person.id).state;
      if (start) {
        if (current === "recording") return { body: recordingView(db, c, person.id) };
        const count = (db.prepare("SELECT COUNT(*) AS n FROM recording_segments WHERE meeting_id = ?").get(c.meeting.id) as { n: number }).n;
        const segment = randomUUID();
        db.prepare("INSERT INTO recording_segments (id, meeting_id, idx, started_at) VALUES (?, ?, ?, ?)").run(segment, c.meeting.id, count, now);
        setState(db, c.meeting.id, "recording");
        const room = rooms.room(c.meeting.id);
        room.setRecording(true);
        room.startRecorder(files.file(segment));
      } else {
        await rooms.rooms.get(c.meeting.id)?.stopRecorder();
        db.prepare("UPDATE recording_segments SET ended_at = ? WHERE meeting_id = ? AND ended_at IS NULL").run(new Date().toISOString(), c.meeting.id);
        setState(db, c.meeting.id, "idle");
        rooms.rooms.get(c.meeting.id)?.setRecording(false);
      }
      changed(c.meeting);
      return { body: recordingView(db, c, person.id) };
    };
  }

  function age(value: unknown, name: string): number | null {
    if (value === undefined || value === null) return null;
    const n = typeof value === "string" ? Number(value) : value;
    if (typeof n !== "number" || !Number.isInteger(n) || n < 0 || n > 86_400_000) throw badRequest(`${name} is a whole number of milliseconds.`);
    return n;
  }

  function storeLine(db: Db, c: Call, personId: string, body: string, captureId: string | null, captureAge: number | null) {
    const seq = ((db.prepare("SELECT MAX(seq) AS s FROM transcript_lines WHERE meeting_id = ?").get(c.meeting.id) as { s: number | null }).s ?? 0) + 1;
    const now = Date.now();
    db.prepare(`INSERT INTO transcript_lines (id, meeting_id, person_id, body, capture_id, spoken_at, captured_at, seq)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(randomUUID(), c.meeting.id, personId, body, captureId, new Date(now).toISOString(),
        captureAge === null ? null : new Date(now - captureAge).toISOString(), seq);
  }

  function transcriptCall(db: Db, personId: string, meetingId: string): Call {
    const c = callFor(db, personId, meetingId);
    if (c.meeting.transcript !== 1) throw new ApiFailure(409, "transcript_off", "This meeting's transcript is not switched on.");
    if (!canSpeak(c)) throw forbidden("Listeners are not transcribed.");
    return c;
  }

  function saveLine({ db, person, params, body }: Context) {
    const c = transcriptCall(db, person.id, params.meeting!);
    const input = object(body);
    const line = text(input, "text", 4000).trim();
    if (line === "") throw badRequest("text is the line that was said.");
    const capture = typeof input.capture_id === "string" ? input.capture_id.slice(0, 100) : null;
    storeLine(db, c, person.id, line, capture, age(input.capture_age_ms, "capture_age_ms"));
    return { status: 201, body: {} };
  }

  function coverage({ db, person, params, body }: Context) {
    const c = transcriptCall(db, person.id, params.meeting!);
    const input = object(body);
    const reason = input.reason;
    if (reason !== "paused" && reason !== "unavailable") throw badRequest('reason is "paused" or "unavailable".');
    const id = text(input, "id", 100);
    db.prepare("INSERT OR IGNORE INTO transcript_coverage (meeting_id, person_id, reason, clip_id, at) VALUES (?, ?, ?, ?, ?)")
      .run(c.meeting.id, person.id, reason, id, new Date().toISOString());
    return {};
  }

  function hear({ db, person, params, body, headers }: Context) {
    const c = transcriptCall(db, person.id, params.meeting!);
    const clip = body as Buffer;
    const type = String(headers["content-type"] ?? "");
    if (!/^audio\/(webm|mp4|ogg)$/.test(type)) throw badRequest("The clip is audio/webm, audio/mp4 or audio/ogg.");
    if (clip.length === 0) throw badRequest("The clip is empty.");
    const seconds = Number(headers["x-seconds"]);
    if (!/^\d+(\.\d)?$/.test(String(headers["x-seconds"] ?? "")) || seconds > 30.5) throw badRequest("X-Seconds is the clip's length with one decimal, at most 30.");
    const clipId = String(headers["x-clip-id"] ?? "");
    if (!UUID.test(clipId)) throw badRequest("X-Clip-Id is the clip's UUID.");
    const answer = speech.queue.shift() ?? { text: "", status: null };
    if (answer.status !== null) throw new ApiFailure(answer.status, "unavailable", answer.text || "Vorpin's speech model isn't answering.");
    if (answer.text.trim() !== "") storeLine(db, c, person.id, answer.text.trim(), clipId, age(headers["x-capture-age-ms"], "X-Capture-Age-Ms"));
    return { body: { text: answer.text } };
  }

  function playback({ db, person, params }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    const segment = db.prepare("SELECT id, ended_at FROM recording_segments WHERE id = ? AND meeting_id = ?")
      .get(params.segment ?? "", c.meeting.id) as { id: string; ended_at: string | null } | undefined;
    if (!segment) throw notFound("We couldn't find that part of the recording.");
    if (segment.ended_at === null) throw new ApiFailure(409, "recording", "This part is still being recorded.");
    return { body: { url: files.playback(segment.id) } };
  }

  function transcript({ db, person, params, query }: Context) {
    const c = callFor(db, person.id, params.meeting!);
    const limit = Math.min(500, Math.max(1, Number(query.get("limit") ?? 500) || 500));
    const after = Number(query.get("cursor") ?? 0) || 0;
    const rows = db.prepare(`SELECT l.*, p.name FROM transcript_lines l JOIN people p ON p.id = l.person_id
        WHERE l.meeting_id = ? AND l.seq > ? ORDER BY l.seq LIMIT ?`).all(c.meeting.id, after, limit + 1) as LineRow[];
    const more = rows.length > limit;
    const page = rows.slice(0, limit);
    const counts = (reason: string) => (db.prepare("SELECT COUNT(*) AS n FROM transcript_coverage WHERE meeting_id = ? AND reason = ?")
      .get(c.meeting.id, reason) as { n: number }).n;
    const paused = counts("paused");
    const unavailable = counts("unavailable");
    // A line said while the room was recorded has its place in the recording (from the first part's start).
    const parts = (db.prepare("SELECT started_at, ended_at FROM recording_segments WHERE meeting_id = ? ORDER BY started_at")
      .all(c.meeting.id) as { started_at: string; ended_at: string | null }[]).map((p) => [Date.parse(p.started_at), p.ended_at ? Date.parse(p.ended_at) : Infinity] as const);
    const place = (l: LineRow) => {
      const t = Date.parse(l.captured_at ?? l.spoken_at);
      return parts.some(([a, b]) => a <= t && t < b) ? t - parts[0]![0] : null;
    };
    return {
      body: {
        on: c.meeting.transcript === 1,
        coverage: { state: paused + unavailable > 0 ? "partial" : "complete", paused, failed_clips: 0, unavailable },
        lines: page.map((l) => ({
          id: l.id, user_id: l.person_id, speaker: l.name, body: l.body, spoken_at: l.spoken_at, captured_at: l.captured_at,
          recording_start_ms: place(l), recording_end_ms: null,
        })),
        next_cursor: more ? String(page[page.length - 1]!.seq) : null,
      },
    };
  }

  return [
    { method: "GET", path: "/meetings/:meeting", handler: ({ db, person, params }) => ({ body: meetingDetail(db, callFor(db, person.id, params.meeting!), person.id) }) },
    { method: "GET", path: "/meetings/:meeting/devices", handler: devices },
    { method: "POST", path: "/meetings/:meeting/connect", handler: connect },
    { method: "POST", path: "/meetings/:meeting/transfer", handler: transfer },
    { method: "POST", path: "/meetings/:meeting/disconnect", handler: disconnect },
    { method: "POST", path: "/meetings/:meeting/leave", handler: leave },
    { method: "POST", path: "/meetings/:meeting/end", handler: end },
    { method: "POST", path: "/meetings/:meeting/mute", handler: mute },
    { method: "GET", path: "/meetings/:meeting/recording", handler: recording },
    { method: "POST", path: "/meetings/:meeting/recording/start", handler: changeRecording(true) },
    { method: "POST", path: "/meetings/:meeting/recording/stop", handler: changeRecording(false) },
    { method: "POST", path: "/meetings/:meeting/recording/segments/:segment/playback", handler: playback },
    { method: "GET", path: "/meetings/:meeting/transcript", handler: transcript },
    { method: "POST", path: "/meetings/:meeting/transcript", handler: saveLine },
    { method: "POST", path: "/meetings/:meeting/transcript/coverage", handler: coverage },
    { method: "POST", path: "/meetings/:meeting/hear", handler: hear, raw: true },
  ];
}
