// Invitations of a meeting (or of every meeting of a series): the e-mails to
// invited people and guests, and the reminders ten minutes before each start.
import type { Db } from "../db.js";
import type { MailOutbox } from "../mail.js";
import type { MeetingRow } from "../routes/meetings.js";
import { guestUrl } from "./guests.js";

export const REMINDER_BEFORE_MS = 600_000;

export interface InviteCounts {
  emailed: number;
  email_queued: number;
  email_failed: number;
  reminders_queued: number;
  reminders_failed: number;
}

export interface Invitation {
  meetings: MeetingRow[];
  inviter: string;
  people: string[];
  guests: { email: string; token: string }[];
  reminder: boolean;
  now: number;
  shortId: string;
}

function when(m: MeetingRow, count: number): string {
  if (!m.scheduled_for) return "Now";
  const at = new Date(m.scheduled_for).toUTCString().replace("GMT", "UTC");
  return count > 1 ? `${at}, the first of ${count} meetings` : at;
}

/** Queues one reminder per recipient and meeting; a start ten minutes away or less gets none. */
export function queueReminders(db: Db, meetings: MeetingRow[], recipients: string[], now: number): { queued: number; failed: number } {
  let queued = 0;
  let failed = 0;
  const put = db.prepare(`INSERT INTO meeting_reminders (meeting_id, recipient, due_at) VALUES (?, ?, ?)
      ON CONFLICT (meeting_id, recipient) DO UPDATE SET due_at = excluded.due_at`);
  for (const m of meetings) {
    if (!m.scheduled_for) continue;
    const due = Date.parse(m.scheduled_for) - REMINDER_BEFORE_MS;
    for (const r of recipients) {
      if (due <= now) {
        failed++;
        continue;
      }
      put.run(m.id, r, new Date(due).toISOString());
      queued++;
    }
  }
  return { queued, failed };
}

/** Reminders follow a moved meeting; those that would now be due within ten minutes are dropped. */
export function moveReminders(db: Db, m: MeetingRow, start: number, now: number): void {
  const due = start - REMINDER_BEFORE_MS;
  if (due <= now) db.prepare("DELETE FROM meeting_reminders WHERE meeting_id = ?").run(m.id);
  else db.prepare("UPDATE meeting_reminders SET due_at = ? WHERE meeting_id = ?").run(new Date(due).toISOString(), m.id);
}

export function sendInvitations(db: Db, mail: MailOutbox, webAppOrigin: string, inv: Invitation): InviteCounts {
  const first = inv.meetings[0]!;
  const counts: InviteCounts = { emailed: 0, email_queued: 0, email_failed: 0, reminders_queued: 0, reminders_failed: 0 };
  const sent = (ok: unknown) => (ok ? counts.emailed++ : counts.email_failed++);
  const page = `${webAppOrigin}/p/${inv.shortId}/meetings/${first.id}`;
  const emails: string[] = [];
  for (const id of inv.people) {
    const p = db.prepare("SELECT email, name FROM people WHERE id = ?").get(id) as { email: string; name: string } | undefined;
    if (!p) continue;
    emails.push(p.email);
    sent(mail.trySend({
      to: p.email.toLowerCase(), subject: `${inv.inviter} asked you to ${first.title}`, link: page,
      text: `${inv.inviter} asked you to the meeting "${first.title}".\nWhen: ${when(first, inv.meetings.length)}\nOpen it in Vorpin: ${page}\n`,
    }, inv.now));
  }
  for (const g of inv.guests) {
    emails.push(g.email);
    const url = guestUrl(webAppOrigin, g.token);
    sent(mail.trySend({
      to: g.email, subject: `${inv.inviter} invited you to ${first.title}`, link: url,
      text: `${inv.inviter} invited you to the Vorpin meeting "${first.title}".\nWhen: ${when(first, inv.meetings.length)}\n`
        + `Join with this link of your own. You need no account: ${url}\n`,
    }, inv.now));
  }
  if (inv.reminder) {
    const r = queueReminders(db, inv.meetings, emails, inv.now);
    counts.reminders_queued = r.queued;
    counts.reminders_failed = r.failed;
  }
  return counts;
}
