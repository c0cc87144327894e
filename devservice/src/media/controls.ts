// Test controls of the media room: who is in which room with what, sending a
// token signed with another secret, removing a participant, what clips "say".
import type { ControlHandler } from "../control.js";
import { badRequest, notFound } from "../errors.js";
import type { CallLife } from "../routes/callLife.js";
import type { SpeechStandIn } from "../routes/calls.js";
import { signRoomToken } from "./token.js";
import type { MediaRooms } from "./server.js";

function input(body: unknown): Record<string, unknown> {
  return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function name(value: unknown, what: string): string {
  if (typeof value !== "string" || value === "") throw badRequest(`${what} is a text.`);
  return value;
}

function ms(value: unknown, what: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 600_000) throw badRequest(`${what} is a whole number of milliseconds up to 600000.`);
  return value;
}

export function mediaControls(rooms: MediaRooms, speech: SpeechStandIn, life?: CallLife): Record<string, ControlHandler> {
  return {
    // How long a call from a chat rings (until the next reset), and how long an empty room waits before its call ends.
    "PUT /calls/timing": (body) => {
      if (!life) throw notFound("Calls are not kept here.");
      const b = input(body);
      if (b.ring_ms !== undefined) life.ringMs = ms(b.ring_ms, "ring_ms");
      if (b.empty_grace_ms !== undefined) life.emptyGraceMs = ms(b.empty_grace_ms, "empty_grace_ms");
      return { ring_ms: life.ringMs, empty_grace_ms: life.emptyGraceMs };
    },
    "GET /calls/waiting": () => ({ meetings: life?.waiting() ?? [] }),
    // A grant for a stand-in participant with a name of its own (a crowded room for screens and benchmarks).
    "POST /media/grant": (body) => {
      const b = input(body);
      const display = name(b.name, "name");
      if (display.length > 80) throw badRequest("name is at most 80 characters.");
      const identity = `stand-in-${crypto.randomUUID()}~${crypto.randomUUID()}`;
      const token = rooms.token({
        identity, name: display, metadata: JSON.stringify({ avatar: null }),
        grant: { room: name(b.room, "room"), roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true },
        ttlSeconds: 3600,
      });
      return { url: rooms.url, token, identity };
    },
    "GET /media/rooms": () => ({
      url: rooms.url,
      rooms: [...rooms.rooms.values()].map((r) => ({
        name: r.name, recording: r.recording, recorded_bytes: r.recordedBytes(),
        participants: [...r.participants.values()].map((p) => ({
          identity: p.identity, name: p.name, sid: p.sid,
          tracks: [...p.tracks.values()].map((t) => ({ sid: t.info.sid, source: t.info.source, muted: t.info.muted })),
        })),
      })),
    }),
    "POST /media/remove": (body) => {
      const b = input(body);
      if (!rooms.rooms.get(name(b.room, "room"))?.remove(name(b.identity, "identity"))) throw notFound("Nobody of that identity is in that room.");
      return { removed: true };
    },
    // A token the room must refuse: well formed, signed with a secret that is not the room's.
    "POST /media/foreign-token": (body) => {
      const b = input(body);
      const token = signRoomToken(rooms.key, "not-the-room-secret-" + "x".repeat(20), {
        identity: name(b.identity, "identity"), name: "Stranger",
        grant: { room: name(b.room, "room"), roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true },
        ttlSeconds: 600,
      });
      return { url: rooms.url, token };
    },
    "POST /media/hear": (body) => {
      const b = input(body);
      const texts = b.texts;
      if (!Array.isArray(texts) || !texts.every((t) => typeof t === "string")) throw badRequest("texts lists what the next clips say.");
      const status = b.status === undefined ? null : Number(b.status);
      for (const text of texts) speech.queue.push({ text: text as string, status });
      return { queued: speech.queue.length };
    },
  };
}
