// The meetings side of the stand-in put together: its routes, who counts as a
// guest, the note writer, attendance from the media room, and test controls.
import type { Clock } from "../clock.js";
import type { ChatRuntime } from "../chat/runtime.js";
import type { ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import type { Sealer } from "../keys.js";
import type { MailOutbox } from "../mail.js";
import type { MediaRooms } from "../media/server.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Route } from "../router.js";
import type { SpeechStandIn } from "../routes/calls.js";
import { guestRoutes } from "../routes/guests.js";
import { meetingPageRoutes } from "../routes/meetingPage.js";
import { meetingRoutes, meetingRow, recordAttendance, whenMeetingEnds } from "../routes/meetings.js";
import { scheduleRoutes } from "../routes/meetingSchedule.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { guestSessionFor, guestUrl, openLink, type RoomSecret } from "./guests.js";
import { NoteWriter, validActions, type NoteScript } from "./notes.js";

export interface MeetingServiceDeps {
  db: () => Db;
  hub: RealtimeHub;
  clock: Clock;
  mail: MailOutbox;
  sealer: Sealer;
  webAppOrigin: string;
  tasks: TaskRuntime;
  chat: ChatRuntime;
  rooms: MediaRooms;
  room: RoomSecret;
  speech: SpeechStandIn;
}

function input(body: unknown): Record<string, unknown> {
  return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

export function meetingService(deps: MeetingServiceDeps) {
  const notes = new NoteWriter(deps.db, deps.hub, deps.chat.events);
  whenMeetingEnds(deps.hub, (_db, m) => notes.start(m.id));
  deps.rooms.on({ joined: (room, identity) => recordAttendance(deps.db(), room, identity, deps.clock.now()) });

  const routes: Route[] = [
    ...meetingRoutes(deps.clock),
    ...scheduleRoutes({ mail: deps.mail, webAppOrigin: deps.webAppOrigin, chat: deps.chat.events }),
    ...meetingPageRoutes({ mail: deps.mail, sealer: deps.sealer, webAppOrigin: deps.webAppOrigin, notes, tasks: deps.tasks, rooms: deps.rooms }),
    ...guestRoutes({ rooms: deps.rooms, room: deps.room, speech: deps.speech, webAppOrigin: deps.webAppOrigin }),
  ];

  const controls: Record<string, ControlHandler> = {
    // What the note taker writes next: for one meeting or the next that ends; held until finished when asked.
    "POST /meetings/notes/script": (body) => {
      const b = input(body);
      const meeting = typeof b.meeting === "string" ? b.meeting : null;
      const delay = b.delay_ms ?? 4000;
      if (typeof delay !== "number" || !Number.isInteger(delay) || delay < 0) throw badRequest("delay_ms is a whole number of milliseconds.");
      const actions = b.actions === undefined ? undefined : validActions(b.actions);
      if (actions === null) throw badRequest("actions lists {title, owner, due}.");
      const script: NoteScript = {
        delayMs: delay, hold: b.hold === true,
        notes: typeof b.notes === "string" ? b.notes : undefined, actions: actions ?? undefined,
        fail: typeof b.fail === "string" ? b.fail : undefined, skip: typeof b.skip === "string" ? b.skip : undefined,
      };
      notes.setScript(meeting, script);
      return { scripted: meeting ?? "next" };
    },
    // A meeting's open link, as its creator would get it.
    "POST /meetings/open-link": (body) => {
      const b = input(body);
      const m = typeof b.meeting === "string" ? meetingRow(deps.db(), b.meeting) : undefined;
      if (!m) throw notFound("There is no such meeting.");
      const token = openLink(deps.db(), deps.sealer, m.id, m.created_by);
      return { token, open_url: guestUrl(deps.webAppOrigin, token) };
    },
    "POST /meetings/notes/finish": (body) => {
      const b = input(body);
      if (typeof b.meeting !== "string") throw badRequest("meeting names the meeting.");
      if (!notes.finish(b.meeting, b.silent === true)) throw notFound("No notes are being written for that meeting.");
      return { finished: true };
    },
  };

  return {
    routes,
    controls,
    isGuest: (authorization: string | undefined) => guestSessionFor(deps.db(), deps.room, authorization) !== null,
    reset: () => notes.stopAll(),
    stop: () => notes.stopAll(),
  };
}
