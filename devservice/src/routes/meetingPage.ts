// What a meeting's page changes besides the call: who is still to come, new
// invitations and guest links, the agenda, the notes and their action items,
// and the meeting as a calendar file.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { MailOutbox } from "../mail.js";
import type { Sealer } from "../keys.js";
import type { MediaRooms } from "../media/server.js";
import {
  guestEmails, invitablePeople, MAX_ASKED, mayWork, meetingFor, requireNotEnded, requireWork, TOO_MANY_ASKED, type MeetingAccess,
} from "../meetings/access.js";
import { addGuest, guestList, guestUrl, openLink } from "../meetings/guests.js";
import { calendarFile, calendarName } from "../meetings/ics.js";
import { REMINDER_BEFORE_MS, sendInvitations } from "../meetings/invites.js";
import type { NoteWriter } from "../meetings/notes.js";
import { fromLocal, isZone } from "../meetings/times.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { stagesOf, spaceRow, canChangeIn, taskRow } from "../tasks/model.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { object } from "./input.js";
import { meetingRow, meetingView, readActions, type MeetingRow } from "./meetings.js";
import { recordActivity } from "./taskDetail.js";
import { positionIn } from "./tasks.js";

export interface PageDeps {
  mail: MailOutbox;
  sealer: Sealer;
  webAppOrigin: string;
  notes: NoteWriter;
  tasks: TaskRuntime;
  rooms: MediaRooms;
}

const changed = (hub: RealtimeHub, m: MeetingRow) => hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });

/** Invited people and guests with a link of their own who have not joined yet. */
function waiting({ db, person, params }: Context) {
  const { meeting: m } = meetingFor(db, person.id, params.meeting!);
  const people = db.prepare(`SELECT p.id, p.name FROM meeting_invitees i JOIN people p ON p.id = i.person_id
      WHERE i.meeting_id = ? AND NOT EXISTS (SELECT 1 FROM meeting_attendance a WHERE a.meeting_id = i.meeting_id AND a.person_id = i.person_id)
      ORDER BY p.name`).all(m.id) as { id: string; name: string }[];
  const guests = guestList(db, m.id).filter((g) => !g.open && !g.joined);
  return {
    body: {
      waiting: [
        ...people.map((p) => ({ id: p.id, kind: "person", name: p.name })),
        // A guest who joined an earlier meeting of the series is named as they typed it.
        ...guests.map((g) => ({ id: g.id, kind: "guest", name: g.name ?? g.email })),
      ],
      history_incomplete: m.join_history === 0,
    },
  };
}

function invites(deps: PageDeps) {
  return ({ db, hub, person, params, body, now }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    requireWork(a);
    requireNotEnded(a.meeting);
    const input = object(body);
    const m = a.meeting;
    if (input.open_link === true) {
      const token = openLink(db, deps.sealer, m.id, person.id);
      changed(hub, m);
      return { body: { open_url: guestUrl(deps.webAppOrigin, token) } };
    }
    const already = new Set((db.prepare("SELECT person_id FROM meeting_invitees WHERE meeting_id = ?").all(m.id) as { person_id: string }[]).map((r) => r.person_id));
    const people = invitablePeople(db, a.workspace, m.space_id, input.user_ids, "user_ids").filter((id) => !already.has(id) && id !== m.created_by);
    const emails = guestEmails(input.emails);
    const asked = already.size + guestList(db, m.id).filter((g) => !g.open).length;
    if (asked + people.length + emails.length > MAX_ASKED) throw badRequest(TOO_MANY_ASKED);
    if (people.length === 0 && emails.length === 0) throw badRequest("Pick someone to invite, or add an email address.");
    const reminder = input.email_reminder === true;
    const at = now();
    if (reminder && (!m.scheduled_for || Date.parse(m.scheduled_for) - at <= REMINDER_BEFORE_MS)) {
      throw new ApiFailure(400, "reminder_too_soon", "Email reminders need a meeting more than ten minutes ahead.");
    }
    const guests = db.transaction(() => {
      for (const id of people) db.prepare("INSERT OR IGNORE INTO meeting_invitees (meeting_id, person_id) VALUES (?, ?)").run(m.id, id);
      if (m.conversation_id) {
        for (const id of people) db.prepare("INSERT OR IGNORE INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(m.conversation_id, id);
      }
      return emails.map((e) => {
        const { row, token } = addGuest(db, m.id, e, person.id);
        return { id: row.id, email: e, token };
      });
    })();
    const counts = sendInvitations(db, deps.mail, deps.webAppOrigin, {
      meetings: [m], inviter: person.name, people, guests, reminder, now: at, shortId: a.workspace.short_id,
    });
    changed(hub, m);
    return { body: { ...counts, guests: guests.map((g) => ({ id: g.id, email: g.email })) } };
  };
}

function cancelGuest(deps: PageDeps) {
  return ({ db, hub, person, params }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    requireWork(a);
    const g = db.prepare("SELECT id FROM meeting_guests WHERE id = ? AND meeting_id = ? AND cancelled_at IS NULL").get(params.guest ?? "", a.meeting.id) as { id: string } | undefined;
    if (!g) throw notFound("That guest link is not there any more.");
    db.prepare("UPDATE meeting_guests SET cancelled_at = ? WHERE id = ?").run(new Date().toISOString(), g.id);
    // Whoever is in the call through the cancelled link leaves it.
    const inCall = db.prepare("SELECT identity FROM guest_sessions WHERE guest_id = ? AND left_at IS NULL").all(g.id) as { identity: string }[];
    for (const s of inCall) deps.rooms.rooms.get(a.meeting.id)?.remove(s.identity);
    changed(hub, a.meeting);
    return {};
  };
}

function agenda({ db, hub, person, params, body }: Context) {
  const a = meetingFor(db, person.id, params.meeting!);
  requireWork(a);
  requireNotEnded(a.meeting);
  const value = object(body).agenda;
  if (typeof value !== "string" || value.length > 4000) throw badRequest("agenda is a text of at most 4,000 characters.");
  db.prepare("UPDATE meetings SET agenda = ? WHERE id = ?").run(value, a.meeting.id);
  changed(hub, a.meeting);
  return { body: { meeting: meetingView(db, meetingRow(db, a.meeting.id)!) } };
}

function writeNotes(deps: PageDeps) {
  return ({ db, person, params }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    requireWork(a);
    const m = a.meeting;
    if (!m.ended_at) throw new ApiFailure(409, "not_ended", "Notes are written once the meeting has ended.");
    if (m.transcript !== 1) throw new ApiFailure(409, "transcript_off", "This meeting kept no transcript to write notes from.");
    if (m.actions_done === 1) throw new ApiFailure(409, "tasks_made", "The action items are tasks now, so the notes stay as they are.");
    deps.notes.start(m.id);
    return { body: { meeting: meetingView(db, meetingRow(db, m.id)!) } };
  };
}

/** The workspace person an action item names: by full name, else by first name when only one fits. */
function ownerId(db: Db, a: MeetingAccess, owner: string | null): string | null {
  if (!owner) return null;
  const people = db.prepare(`SELECT p.id, p.name FROM memberships ms JOIN people p ON p.id = ms.person_id
      WHERE ms.workspace_id = ? AND ms.role != 'viewer'`).all(a.workspace.id) as { id: string; name: string }[];
  const want = owner.trim().toLowerCase();
  const exact = people.filter((p) => p.name.toLowerCase() === want);
  if (exact.length === 1) return exact[0]!.id;
  const first = people.filter((p) => p.name.toLowerCase().split(/\s+/)[0] === want.split(/\s+/)[0]);
  return first.length === 1 ? first[0]!.id : null;
}

function makeTasks(deps: PageDeps) {
  return ({ db, person, params, body }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    requireWork(a);
    const m = a.meeting;
    const actions = readActions(m);
    if (!m.notes || actions.length === 0) throw new ApiFailure(409, "no_actions", "These notes have no action items.");
    if (m.actions_done === 1) throw new ApiFailure(409, "tasks_made", "These are tasks already.");
    const only = object(body).only;
    if (!Array.isArray(only) || only.length === 0 || only.length > actions.length
      || !only.every((i) => Number.isInteger(i) && i >= 0 && i < actions.length) || new Set(only).size !== only.length) {
      throw badRequest("only lists the indexes of the action items to make into tasks.");
    }
    const space = spaceRow(db, m.space_id);
    if (!canChangeIn(a.s, space)) throw forbidden("You can't add tasks there.");
    const stage = stagesOf(db, a.workspace.id)[0];
    if (!stage) throw new ApiFailure(409, "no_stage", "This workspace has no task stage to put them in.");
    const at = new Date().toISOString();
    const made: string[] = [];
    db.transaction(() => {
      for (const i of only as number[]) {
        const item = actions[i]!;
        const assignee = ownerId(db, a, item.owner);
        const zone = (assignee && (db.prepare("SELECT time_zone FROM people WHERE id = ?").get(assignee) as { time_zone: string | null }).time_zone) || "UTC";
        // A due day is due at five in the afternoon where its owner is.
        const due = item.due && /^(\d{4})-(\d{2})-(\d{2})/.exec(item.due);
        const dueAt = due ? new Date(fromLocal(isZone(zone) ? zone : "UTC", Number(due[1]), Number(due[2]), Number(due[3]), 17, 0)).toISOString() : null;
        const id = randomUUID();
        const number = (db.prepare("SELECT COALESCE(MAX(number), 0) + 1 AS n FROM tasks WHERE workspace_id = ?").get(a.workspace.id) as { n: number }).n;
        db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, position, parent_id, created_by,
            created_at, updated_at, completed_at, priority, assignee_id, due_at, notes) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, NULL, 'normal', ?, ?, ?)`)
          .run(id, a.workspace.id, m.space_id, number, item.title.slice(0, 200), stage.id, positionIn(db, stage.id, null, null), person.id,
            at, at, assignee, dueAt, `From the notes of "${m.title}".`);
        recordActivity(db, id, "created", person.id, at);
        made.push(id);
      }
      db.prepare("UPDATE meetings SET actions_done = 1 WHERE id = ?").run(m.id);
    })();
    for (const id of made) deps.tasks.events.changed(taskRow(db, id)!);
    deps.tasks.hub.toWorkspace(m.workspace_id, { type: "meeting.notes", meeting_id: m.id, project_id: m.workspace_id });
    return { body: { made: made.length, task_ids: made } };
  };
}

export function meetingCalendar(db: Db, webAppOrigin: string, m: MeetingRow, shortId: string, url?: string) {
  if (!m.scheduled_for) throw new ApiFailure(409, "not_scheduled", "This meeting has no time to put in a calendar.");
  const start = Date.parse(m.scheduled_for);
  const page = url ?? `${webAppOrigin}/p/${shortId}/meetings/${m.id}`;
  return {
    file: {
      type: "text/calendar; charset=utf-8",
      name: calendarName(m.title),
      data: calendarFile({
        uid: m.id, title: m.title, start, end: start + m.duration_minutes * 60_000, url: page,
        description: `Join the meeting: ${page}`, stamp: Date.now(),
      }),
    },
  };
}

function calendar(deps: PageDeps) {
  return ({ db, person, params }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    return meetingCalendar(db, deps.webAppOrigin, a.meeting, a.workspace.short_id);
  };
}

export function meetingPageRoutes(deps: PageDeps): Route[] {
  return [
    { method: "GET", path: "/meetings/:meeting/waiting", handler: waiting },
    { method: "POST", path: "/meetings/:meeting/invites", handler: invites(deps) },
    { method: "DELETE", path: "/meetings/:meeting/guests/:guest", handler: cancelGuest(deps) },
    { method: "PUT", path: "/meetings/:meeting/agenda", handler: agenda },
    { method: "POST", path: "/meetings/:meeting/notes", handler: writeNotes(deps) },
    { method: "POST", path: "/meetings/:meeting/tasks", handler: makeTasks(deps) },
    { method: "GET", path: "/meetings/:meeting/calendar", handler: calendar(deps) },
  ];
}


