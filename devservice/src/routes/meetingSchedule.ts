// Making meetings (now, scheduled, repeated; with people, guests, recording and
// transcript), suggesting a time that suits everyone, and moving one occurrence.
import { randomUUID } from "node:crypto";
import { canSeeSpace, canWork, effectiveRole, hasMainAccess, spaceFor, workspaceFor } from "../access.js";
import { findConversation } from "../chat/access.js";
import type { ChatEvents } from "../chat/events.js";
import { insertMessage, messageById } from "../chat/messages.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden } from "../errors.js";
import type { MailOutbox } from "../mail.js";
import { guestEmails, invitablePeople, MAX_ASKED, mayManage, meetingFor, requireNotEnded, TOO_MANY_ASKED } from "../meetings/access.js";
import { addGuest } from "../meetings/guests.js";
import { moveReminders, REMINDER_BEFORE_MS, sendInvitations } from "../meetings/invites.js";
import { FREQUENCIES, isZone, localIn, occurrences, type Frequency } from "../meetings/times.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";
import { createMeeting, meetingRow, meetingView, recordingAvailable, type MeetingRow } from "./meetings.js";

export interface ScheduleDeps {
  mail: MailOutbox;
  webAppOrigin: string;
  chat: ChatEvents;
}

const YEAR_MS = 31_536_000_000;
const MINUTE = 60_000;

function bool(input: Record<string, unknown>, name: string, fallback: boolean): boolean {
  const v = input[name];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== "boolean") throw badRequest(`${name} is true or false.`);
  return v;
}

function duration(value: unknown): number {
  if (value === undefined || value === null) return 60;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 15 || value > 1440 || value % 15 !== 0) {
    throw badRequest("duration_minutes is a whole number of minutes from 15 to 1,440, in steps of 15.");
  }
  return value;
}

function isoTime(value: unknown, name: string): number {
  const at = typeof value === "string" && value.length <= 40 ? Date.parse(value) : NaN;
  if (!Number.isFinite(at)) throw badRequest(`${name} is an ISO time.`);
  return at;
}

interface Recurrence {
  frequency: Frequency;
  count: number;
  zone: string;
}

function recurrence(value: unknown): Recurrence | null {
  if (value === undefined || value === null) return null;
  const r = object(value);
  if (!FREQUENCIES.includes(r.frequency as Frequency)) throw badRequest('recurrence.frequency is "daily", "weekly", "weekdays" or "monthly".');
  const count = r.count ?? 4;
  if (typeof count !== "number" || !Number.isInteger(count) || count < 2 || count > 52) throw badRequest("recurrence.count is a whole number from 2 to 52.");
  if (!isZone(r.time_zone)) throw badRequest("recurrence.time_zone is an IANA time zone.");
  return { frequency: r.frequency as Frequency, count, zone: r.time_zone };
}

/** The chat a join link is posted to: the Space's chat, or the workspace's team chat. */
function placeChat(db: Db, workspaceId: string, spaceId: string | null): string | null {
  const row = spaceId
    ? db.prepare("SELECT id FROM conversations WHERE workspace_id = ? AND kind = 'space' AND space_id = ?").get(workspaceId, spaceId)
    : db.prepare("SELECT id FROM conversations WHERE workspace_id = ? AND kind = 'project'").get(workspaceId);
  return (row as { id: string } | undefined)?.id ?? null;
}

function create(deps: ScheduleDeps) {
  return ({ db, hub, person, params, body, now }: Context) => {
    const s = workspaceFor(db, person.id, params.project!);
    if (!canWork(effectiveRole(s)) || s.workspace.read_only) {
      throw forbidden(s.workspace.read_only ? "This workspace is read-only." : "Viewers can't start meetings.");
    }
    const input = object(body);
    const title = typeof input.title === "string" ? input.title.trim() : "";
    if (title === "" || title.length > 120) throw badRequest("title is the meeting's name, up to 120 characters.");
    const minutes = duration(input.duration_minutes);
    let spaceId: string | null = null;
    if (input.sub_project_id !== undefined && input.sub_project_id !== null) {
      if (typeof input.sub_project_id !== "string") throw badRequest("sub_project_id is a Space id.");
      const { space, standing: inSpace } = spaceFor(db, person.id, input.sub_project_id);
      if (space.workspace_id !== s.workspace.id || space.archived_at || !canSeeSpace(inSpace, space)) throw badRequest("That Space is not open for meetings.");
      const grant = inSpace.grants.get(space.id);
      if (grant === "viewer" || (!grant && !canWork(s.role))) throw forbidden("Viewers can't start meetings.");
      spaceId = space.id;
    } else if (!hasMainAccess(s)) {
      throw forbidden("Start the meeting inside your Space.");
    }
    const invite = invitablePeople(db, s.workspace, spaceId, input.invite_user_ids).filter((id) => id !== person.id);
    const emails = guestEmails(input.guest_emails);
    if (invite.length + emails.length > MAX_ASKED) throw badRequest(TOO_MANY_ASKED);
    const announce = bool(input, "announce_to_chat", bool(input, "announce", false));
    if (announce && (invite.length > 0 || emails.length > 0)) {
      throw badRequest("A chat announcement is only for meetings without selected people or email guests.");
    }
    const scheduled = input.scheduled_for === undefined || input.scheduled_for === null ? null : isoTime(input.scheduled_for, "scheduled_for");
    const at = now();
    if (scheduled !== null && (scheduled < at - 5 * MINUTE || scheduled > at + YEAR_MS)) throw badRequest("Choose a time from now to a year ahead.");
    const repeat = recurrence(input.recurrence);
    if (repeat && scheduled === null) throw badRequest("Only a scheduled meeting repeats.");
    const reminder = bool(input, "email_reminder", false);
    if (reminder && (scheduled === null || scheduled - at <= REMINDER_BEFORE_MS)) {
      throw new ApiFailure(400, "reminder_too_soon", "Email reminders need a meeting more than ten minutes ahead.");
    }
    const record = bool(input, "record_with_transcript", false);
    if (record && !recordingAvailable(s.workspace)) throw new ApiFailure(409, "unavailable", "Meeting recording is not available on this plan.");
    const transcript = record || bool(input, "transcript", true);
    const starts = scheduled === null ? [null] : repeat ? occurrences(scheduled, repeat.frequency, repeat.count, repeat.zone) : [scheduled];
    const last = starts[starts.length - 1];
    if (scheduled !== null && last !== null && last !== undefined && last > scheduled + YEAR_MS) {
      throw badRequest("A series reaches at most a year ahead. Choose fewer meetings.");
    }
    const seriesId = starts.length > 1 ? randomUUID() : null;
    const made: MeetingRow[] = [];
    db.transaction(() => {
      for (const start of starts) {
        made.push(createMeeting(db, hub, {
          workspace: s.workspace, spaceId, title: title.slice(0, 120), creatorId: person.id, invite, live: false,
          scheduledFor: start === null ? null : new Date(start).toISOString(), transcript, record, chat: true,
          conversationId: made[0]?.conversation_id ?? null, durationMinutes: minutes, seriesId, quiet: true,
        }));
      }
    })();
    const guests = emails.map((e) => ({ email: e, token: addGuest(db, made[0]!.id, e, person.id, seriesId).token }));
    const counts = sendInvitations(db, deps.mail, deps.webAppOrigin, {
      meetings: made, inviter: person.name, people: invite, guests, reminder, now: at, shortId: s.workspace.short_id,
    });
    if (announce) postJoinLink(db, deps, made[0]!, person.id, s.workspace.short_id);
    hub.toWorkspace(s.workspace.id, { type: "meeting.changed", meeting_id: made[0]!.id, project_id: s.workspace.id });
    return { status: 201, body: { meeting: meetingView(db, made[0]!), meetings: made.map((m) => meetingView(db, m)), ...counts } };
  };
}

function postJoinLink(db: Db, deps: ScheduleDeps, m: MeetingRow, by: string, shortId: string): void {
  const cid = placeChat(db, m.workspace_id, m.space_id);
  const c = cid ? findConversation(db, cid) : undefined;
  if (!c) return;
  const id = randomUUID();
  const url = `${deps.webAppOrigin}/p/${shortId}/meetings/${m.id}`;
  const when = m.scheduled_for ? ` on ${new Date(m.scheduled_for).toUTCString().replace("GMT", "UTC")}` : " now";
  insertMessage(db, { id, conversationId: c.id, authorId: by, body: `Join "${m.title}"${when}: ${url}`, replyTo: null, createdAt: new Date().toISOString() });
  const message = messageById(db, id);
  if (message) deps.chat.created(c, message);
}

interface Busy {
  start: number;
  end: number;
}

/** Working hours are 09:00 to 17:00 on weekdays, in each person's own zone. */
function working(zone: string, start: number, end: number): boolean {
  const a = localIn(zone, start);
  const b = localIn(zone, end - 1);
  const inDay = (l: typeof a) => l.weekday >= 1 && l.weekday <= 5 && l.hour >= 9 && l.hour < 17;
  return inDay(a) && inDay(b) && a.day === b.day;
}

/** The next half-hours in the coming week that fall in everyone's working day and clash with none of their meetings. */
export function suggestSlots(people: { zone: string; busy: Busy[] }[], minutes: number, now: number, max = 5): number[] {
  const step = 30 * MINUTE;
  const out: number[] = [];
  const perDay = new Map<string, number>();
  let t = Math.ceil((now + 15 * MINUTE) / step) * step;
  const until = now + 7 * 24 * 60 * MINUTE;
  for (; t + minutes * MINUTE <= until && out.length < max; t += step) {
    const end = t + minutes * MINUTE;
    if (!people.every((p) => working(p.zone, t, end) && !p.busy.some((b) => b.start < end && t < b.end))) continue;
    const day = new Date(t).toISOString().slice(0, 10);
    if ((perDay.get(day) ?? 0) >= 2) continue;
    perDay.set(day, (perDay.get(day) ?? 0) + 1);
    out.push(t);
  }
  return out;
}

function suggest({ db, person, params, body, now, timeZone }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const input = object(body);
  const minutes = input.minutes ?? 30;
  if (typeof minutes !== "number" || !Number.isInteger(minutes) || minutes < 15 || minutes > 480) throw badRequest("minutes is a whole number from 15 to 480.");
  const ids = [person.id, ...invitablePeople(db, s.workspace, null, input.user_ids, "user_ids").filter((id) => id !== person.id)];
  const people = ids.map((id) => {
    const p = db.prepare("SELECT name, time_zone FROM people WHERE id = ?").get(id) as { name: string; time_zone: string | null };
    const busy = (db.prepare(`SELECT DISTINCT m.scheduled_for, m.duration_minutes FROM meetings m
        LEFT JOIN meeting_invitees i ON i.meeting_id = m.id
        WHERE (m.created_by = ? OR i.person_id = ?) AND m.ended_at IS NULL AND m.scheduled_for IS NOT NULL`).all(id, id) as
      { scheduled_for: string; duration_minutes: number }[]).map((b) => ({ start: Date.parse(b.scheduled_for), end: Date.parse(b.scheduled_for) + b.duration_minutes * MINUTE }));
    const zone = isZone(p.time_zone) ? p.time_zone : id === person.id && timeZone ? timeZone : "UTC";
    return { name: p.name, zone, busy };
  });
  const slots = suggestSlots(people, minutes, now());
  // The stand-in has no connected calendars: every suggestion rests on working hours and Vorpin meetings.
  return { body: { slots: slots.map((t) => new Date(t).toISOString()), calendars: [], no_calendar: people.map((p) => p.name) } };
}

function reschedule(deps: ScheduleDeps) {
  return ({ db, hub, person, params, body, now }: Context) => {
    const a = meetingFor(db, person.id, params.meeting!);
    const m = a.meeting;
    if (!mayManage(a, person.id)) throw forbidden("Only whoever set the meeting up and the workspace's managers can move it.");
    requireNotEnded(m);
    if (m.started_at) throw new ApiFailure(409, "started", "This meeting has already started.");
    if (!m.scheduled_for) throw new ApiFailure(409, "not_scheduled", "This meeting has no time to move.");
    const input = object(body);
    const previous = isoTime(input.previous_scheduled_for, "previous_scheduled_for");
    const next = isoTime(input.scheduled_for, "scheduled_for");
    if (previous !== Date.parse(m.scheduled_for)) {
      throw new ApiFailure(409, "conflict", "Someone else moved this meeting meanwhile. Close and refresh to see its time.");
    }
    const at = now();
    if (next <= at + MINUTE) throw badRequest("Choose a time more than a minute ahead.");
    if (next > at + YEAR_MS) throw badRequest("Choose a time up to a year ahead.");
    if (next === previous) throw badRequest("Choose a time that differs from the current one.");
    db.prepare("UPDATE meetings SET scheduled_for = ? WHERE id = ? AND scheduled_for = ?").run(new Date(next).toISOString(), m.id, m.scheduled_for);
    moveReminders(db, m, next, at);
    const moved = meetingRow(db, m.id)!;
    // Guests invited by e-mail get the new time; their links stay the same.
    const guests = db.prepare("SELECT email FROM meeting_guests WHERE meeting_id = ? AND email IS NOT NULL AND cancelled_at IS NULL").all(m.id) as { email: string }[];
    for (const g of guests) {
      deps.mail.trySend({
        to: g.email, subject: `New time: ${m.title}`, link: null,
        text: `"${m.title}" moved to ${new Date(next).toUTCString().replace("GMT", "UTC")}. The link you have still works.\n`,
      }, at);
    }
    hub.toWorkspace(m.workspace_id, { type: "meeting.changed", meeting_id: m.id, project_id: m.workspace_id });
    return { body: { meeting: meetingView(db, moved) } };
  };
}

export function scheduleRoutes(deps: ScheduleDeps): Route[] {
  return [
    { method: "POST", path: "/projects/:project/meetings", handler: create(deps) },
    { method: "POST", path: "/projects/:project/meetings/suggest", handler: suggest },
    { method: "PUT", path: "/meetings/:meeting/schedule", handler: reschedule(deps) },
  ];
}

