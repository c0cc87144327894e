// The start and schedule dialog's form: when it may be sent, and what it sends.

export type Repeat = "none" | "daily" | "weekdays" | "weekly" | "monthly";

export interface MeetingForm {
  title: string;
  duration: string;
  /** Local date and time, as a datetime-local field holds it. */
  when: string;
  repeat: Repeat;
  count: string;
  record: boolean;
  transcript: boolean;
  announce: boolean;
  reminder: boolean;
  picked: string[];
  emails: string[];
}

export const REMINDER_LEAD_MS = 600_000;
export const REMINDER_TOO_SOON = "Email reminders need a meeting more than ten minutes ahead.";

export function emptyForm(): MeetingForm {
  return { title: "", duration: "60", when: "", repeat: "none", count: "4", record: false, transcript: true, announce: false, reminder: false, picked: [], emails: [] };
}

const whole = (text: string) => (/^\d+$/.test(text.trim()) ? Number(text.trim()) : NaN);

export function durationOk(text: string): boolean {
  const n = whole(text);
  return Number.isInteger(n) && n >= 15 && n <= 1440;
}

export function countOk(text: string): boolean {
  const n = whole(text);
  return Number.isInteger(n) && n >= 2 && n <= 52;
}

/** The moment a datetime-local value names on this device, or NaN. */
export function localTime(value: string): number {
  return value ? new Date(value).getTime() : NaN;
}

export function canSubmit(f: MeetingForm, scheduled: boolean): boolean {
  if (f.title.trim() === "" || !durationOk(f.duration)) return false;
  if (!scheduled) return true;
  if (!Number.isFinite(localTime(f.when))) return false;
  return f.repeat === "none" || countOk(f.count);
}

/** Whether chat announcement is possible: only without selected people and guests. */
export const canAnnounce = (f: MeetingForm) => f.picked.length === 0 && f.emails.length === 0;

export function timeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "UTC";
  } catch {
    return "UTC";
  }
}

/** The create request, or the sentence that keeps it from being sent. */
export function createBody(f: MeetingForm, scheduled: boolean, space: string | null, recordingAvailable: boolean, now: number):
  { body: Record<string, unknown> } | { problem: string } {
  const start = scheduled ? localTime(f.when) : null;
  if (scheduled && f.reminder && start !== null && start - now <= REMINDER_LEAD_MS) return { problem: REMINDER_TOO_SOON };
  const record = recordingAvailable && f.record;
  return {
    body: {
      title: f.title.trim(),
      duration_minutes: whole(f.duration),
      announce_to_chat: canAnnounce(f) && f.announce,
      email_reminder: scheduled && f.reminder,
      ...(space ? { sub_project_id: space } : {}),
      scheduled_for: start === null ? null : new Date(start).toISOString(),
      invite_user_ids: f.picked,
      guest_emails: f.emails,
      record_with_transcript: record,
      transcript: record || f.transcript,
      recurrence: scheduled && f.repeat !== "none" ? { frequency: f.repeat, count: whole(f.count), time_zone: timeZone() } : null,
    },
  };
}

/** A datetime-local value for a moment, on this device's clock. */
export function toLocalValue(at: number): string {
  const d = new Date(at);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
