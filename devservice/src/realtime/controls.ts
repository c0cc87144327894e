import { randomUUID } from "node:crypto";
import type { WorkspaceRow } from "../access.js";
import type { Clock } from "../clock.js";
import { personId, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { createMeeting, endMeeting, meetingRow, meetingView, ring, RING_MS, stopRings } from "../routes/meetings.js";
import type { RealtimeFrame, RealtimeHub } from "./hub.js";
import type { RealtimeSockets } from "./socketServer.js";

export interface RealtimeControlDeps {
  db: () => Db;
  hub: RealtimeHub;
  sockets: RealtimeSockets;
  clock: Clock;
}

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

/** A workspace by id, short id or seed key. */
export function workspaceRow(db: Db, ref: unknown): WorkspaceRow {
  if (typeof ref !== "string" || ref === "") throw badRequest('"workspace" names a workspace by id, short id or seed key.');
  const row = db.prepare("SELECT * FROM workspaces WHERE id = ? OR short_id = ? OR seed_key = ?").get(ref, ref, ref) as WorkspaceRow | undefined;
  if (!row) throw notFound(`There is no workspace ${JSON.stringify(ref)}.`);
  return row;
}

function wholeMs(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) throw badRequest(`${name} is a whole number of milliseconds.`);
  return value;
}

function closeCode(value: unknown): number | undefined {
  if (value === undefined) return undefined;
  // The only codes an endpoint may send.
  if (typeof value !== "number" || !(value === 1000 || (Number.isInteger(value) && value >= 3000 && value <= 4999))) {
    throw badRequest("code is 1000 or 3000 to 4999.");
  }
  return value;
}

const optionalString = (value: unknown, name: string): string | undefined => {
  if (value === undefined) return undefined;
  if (typeof value !== "string" || value === "" || value.length > 200) throw badRequest(`${name} is a string of 1 to 200 characters.`);
  return value;
};

function meeting(db: Db, ref: unknown) {
  const m = typeof ref === "string" ? meetingRow(db, ref) : undefined;
  if (!m) throw notFound('"meeting" names no meeting.');
  return m;
}

export function realtimeControls(deps: RealtimeControlDeps): Record<string, ControlHandler> {
  const { hub, sockets, clock } = deps;
  const someone = (ref: unknown) => (ref === undefined ? null : personId(deps.db(), ref));
  return {
    "GET /realtime/sockets": (_body, query) => ({ sockets: sockets.list(someone(query.get("person") ?? undefined)) }),
    "GET /realtime/handshakes": (_body, query) => ({ handshakes: sockets.handshakes(query.get("clear") === "1") }),
    "POST /realtime/emit": (body) => {
      const b = input(body);
      const frame = b.frame as RealtimeFrame | undefined;
      if (!frame || typeof frame !== "object" || Array.isArray(frame) || typeof frame.type !== "string" || frame.type === "") {
        throw badRequest('"frame" is an object with a string "type".');
      }
      const db = deps.db();
      if (b.person !== undefined) hub.toPeople([personId(db, b.person)], frame);
      else if (b.workspace !== undefined) {
        hub.toWorkspace(workspaceRow(db, b.workspace).id, frame, b.except === undefined ? undefined : personId(db, b.except));
      } else throw badRequest('Name a "person" or a "workspace".');
      return { frame };
    },
    "POST /realtime/close": (body) => {
      const b = input(body);
      const reason = optionalString(b.reason, "reason") ?? "";
      return { closed: sockets.close(someone(b.person), closeCode(b.code), reason) };
    },
    "POST /realtime/silence": (body) => {
      const b = input(body);
      return { silenced: sockets.silence(personId(deps.db(), b.person), wholeMs(b.ms, "ms")) };
    },
    "POST /realtime/refuse": (body) => ({ until: sockets.refuse(wholeMs(input(body).ms, "ms")) }),

    "POST /meetings": (body) => {
      const b = input(body);
      const db = deps.db();
      const workspace = workspaceRow(db, b.workspace);
      const spaceRef = optionalString(b.space, "space");
      const space = spaceRef === undefined ? undefined
        : db.prepare(`SELECT id FROM spaces WHERE workspace_id = ?
            AND (id = ? OR seed_key = ? OR substr(seed_key, instr(seed_key, '/') + 1) = ?)`)
          .get(workspace.id, spaceRef, spaceRef, spaceRef) as { id: string } | undefined;
      if (spaceRef !== undefined && !space) throw notFound(`There is no Space ${JSON.stringify(spaceRef)} in that workspace.`);
      if (b.invite !== undefined && !Array.isArray(b.invite)) throw badRequest('"invite" is a list of people.');
      const m = createMeeting(db, hub, {
        workspace,
        spaceId: space?.id ?? null,
        title: optionalString(b.title, "title") ?? "Quick call",
        creatorId: personId(db, b.creator),
        invite: ((b.invite as unknown[] | undefined) ?? []).map((p) => personId(db, p)),
        live: b.live !== false,
        voice: b.voice === true,
        scheduledFor: optionalString(b.scheduled_for, "scheduled_for") ?? null,
        transcript: b.transcript === true,
        record: b.record === true,
        chat: b.chat === true,
      });
      return { meeting: meetingView(db, m) };
    },
    "POST /meetings/ring": (body) => {
      const b = input(body);
      const db = deps.db();
      const m = meeting(db, b.meeting);
      const attemptId = optionalString(b.attempt_id, "attempt_id") ?? randomUUID();
      let expiresAt = clock.now() + (b.expires_in_ms === undefined ? RING_MS : wholeMs(b.expires_in_ms, "expires_in_ms"));
      if (b.expires_at !== undefined) {
        if (typeof b.expires_at !== "number" || !Number.isFinite(b.expires_at)) throw badRequest("expires_at is in epoch seconds.");
        expiresAt = b.expires_at * 1000;
      }
      const frame = ring(db, hub, {
        meeting: m,
        personId: personId(db, b.person),
        callerId: b.caller === undefined ? m.created_by : personId(db, b.caller),
        attemptId,
        callId: optionalString(b.call_id, "call_id") ?? attemptId,
        expiresAt,
        withoutAttempt: b.without_attempt === true,
        url: optionalString(b.url, "url"),
        chat: optionalString(b.chat, "chat"),
      });
      return { frame };
    },
    "POST /meetings/stop": (body) => {
      const b = input(body);
      const db = deps.db();
      const m = meeting(db, b.meeting);
      return {
        stopped: stopRings(db, hub, m.id, {
          attemptId: optionalString(b.attempt_id, "attempt_id"),
          personId: b.person === undefined ? undefined : personId(db, b.person),
        }),
      };
    },
    "POST /meetings/end": (body) => {
      const db = deps.db();
      const m = meeting(db, input(body).meeting);
      endMeeting(db, hub, m);
      return { meeting: meetingView(db, meetingRow(db, m.id)!) };
    },
    "GET /meetings/rings": (_body, query) => ({
      rings: deps.db().prepare(`SELECT meeting_id, attempt_id, person_id, caller_id, call_id, state, expires_at, updated_at
          FROM rings WHERE ? IS NULL OR meeting_id = ? ORDER BY updated_at`).all(query.get("meeting"), query.get("meeting")),
    }),
  };
}
