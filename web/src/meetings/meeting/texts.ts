// The meeting page's sentences that depend on data: what the meeting is, who
// was asked, what the invitations did, what the notes' buttons say, and the
// follow-up's agenda.
import type { Meeting, MeetingGuest, NoteAction } from "../types.js";
import { people, shortDateTime } from "../list/times.js";

export function descriptionLine(m: Meeting): string {
  const by = m.creator_name ?? "someone";
  if (m.ended_at) {
    if (!m.started_at) return "This meeting ended before anyone joined.";
    const minutes = Math.max(1, Math.round((Date.parse(m.ended_at) - Date.parse(m.started_at)) / 60_000));
    return `Ended after ${minutes} minutes. ${people(m.attendees)} came.`;
  }
  if (m.started_at) return `Live now. Started by ${by}.`;
  if (m.scheduled_for) return `Scheduled for ${shortDateTime(m.scheduled_for)} by ${by}.`;
  return `Set up by ${by}.`;
}

/** "Asked: Mina Sol, sam@example.com, a link anyone can use." or null when nobody was asked. */
export function askedLine(invitees: readonly { name: string }[], guests: readonly MeetingGuest[]): string | null {
  const names = [
    ...invitees.map((p) => p.name),
    ...guests.filter((g) => !g.open && g.email).map((g) => g.email!),
    ...(guests.some((g) => g.open) ? ["a link anyone can use"] : []),
  ];
  return names.length ? "Asked: " + names.join(", ") + "." : null;
}

export interface InviteAnswer {
  emailed: number;
  email_queued: number;
  email_failed: number;
  reminders_queued: number;
  reminders_failed: number;
}

/** What "Send invites" reports, and what went wrong. */
export function inviteReport(r: InviteAnswer): { done: string; problems: string[] } {
  const done: string[] = [];
  if (r.emailed > 0) done.push(r.emailed === 1 ? "1 invitation email sent." : `${r.emailed} invitation emails sent.`);
  if (r.email_queued > 0) done.push(`${r.email_queued} invitation ${r.email_queued === 1 ? "email queued" : "emails queued"} for delivery.`);
  if (done.length === 0) done.push("Meeting invitations saved.");
  if (r.reminders_queued > 0) done.push(`${r.reminders_queued} reminder ${r.reminders_queued === 1 ? "email is" : "emails are"} scheduled.`);
  const problems: string[] = [];
  if (r.reminders_failed > 0) problems.push("The invitation was saved, but its reminder could not be scheduled.");
  if (r.email_failed > 0) {
    problems.push(`${r.email_failed} invitation ${r.email_failed === 1 ? "email could" : "emails could"} not be sent. The meeting invitations were saved. Share the meeting link while email delivery is unavailable.`);
  }
  return { done: done.join(" "), problems };
}

export const actionsHeading = (n: number) => `${n} ${n === 1 ? "action item" : "action items"}`;

export function actionLine(a: NoteAction): string {
  const due = a.due ? new Date(a.due + (a.due.length === 10 ? "T12:00:00" : "")) : null;
  return a.title + (a.owner ? " · " + a.owner : "") + (due && !Number.isNaN(due.getTime()) ? " · by " + due.toLocaleDateString(undefined, { day: "numeric", month: "short" }) : "");
}

/** "Make it a task", "Make these 3 tasks" (all ticked) or "Make the 2 tasks" (some). */
export function makeTasksLabel(ticked: number, all: number): string {
  if (ticked === 1) return "Make it a task";
  return `Make ${ticked === all ? "these" : "the"} ${ticked} tasks`;
}

export const madeText = (n: number) => `Made ${n} ${n === 1 ? "task" : "tasks"}.`;

const HEADING = /^\s{0,3}#{1,6}\s+(.*)$/;
const BULLET = /^\s*[-*•]\s+(.*)$/;

/** The points under the notes' heading that names open questions, up to the next heading. */
export function openQuestions(notes: string): string[] {
  const out: string[] = [];
  let inside = false;
  for (const line of notes.split(/\r?\n/)) {
    const heading = HEADING.exec(line);
    if (heading) {
      if (inside) break;
      inside = /open questions/i.test(heading[1]!);
      continue;
    }
    if (!inside) continue;
    const bullet = BULLET.exec(line);
    if (bullet) {
      const text = bullet[1]!.replace(/\*\*|__/g, "").trim();
      if (text) out.push(text);
    }
  }
  return out;
}

/** The follow-up's agenda: the open questions first, then the action items with their owners. */
export function followUpAgenda(notes: string, actions: readonly NoteAction[]): string {
  return [...openQuestions(notes), ...actions.map((a) => a.title + (a.owner ? ` (${a.owner})` : ""))].join("\n").slice(0, 4000);
}

export const followUpTitle = (title: string) => ("Follow-up: " + title).slice(0, 120);

export const YEAR_MS = 31_536_000_000;

/** Why a new time cannot be chosen, or null when it can. */
export function rescheduleProblem(next: number, current: number, now: number): string | null {
  if (!Number.isFinite(next)) return "Choose a date and time.";
  if (next <= now + 60_000) return "Choose a time more than a minute from now.";
  if (next > now + YEAR_MS) return "Choose a time up to a year ahead.";
  if (Math.floor(next / 60_000) === Math.floor(current / 60_000)) return "Choose a time that differs from the current one.";
  return null;
}
