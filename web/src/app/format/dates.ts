// Date formatters for the browser's locale and time zone.

export type DateInput = Date | string | number;

function toDate(value: DateInput | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Same local year, month and day. */
export function sameDay(a: DateInput, b: DateInput): boolean {
  const x = toDate(a);
  const y = toDate(b);
  if (!x || !y) return false;
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

// Built from the calendar rather than by subtracting a day of milliseconds,
// which lands on the wrong day across a daylight-saving change.
function yesterdayOf(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
}

function relativeDay(date: Date, now: Date): string {
  if (sameDay(date, now)) return "Today, ";
  if (sameDay(date, yesterdayOf(now))) return "Yesterday, ";
  return "";
}

// One formatter per shape, made on first use: toLocale*String makes a new one on
// every call, which costs most of a long list's rendering. Formatting the same
// options with the same default locale and zone gives the same text.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = JSON.stringify(options);
  let made = formatters.get(key);
  if (!made) formatters.set(key, (made = new Intl.DateTimeFormat(undefined, options)));
  return made;
}

/** Hours and minutes, two digits each, 24-hour. */
export function formatTime(value: DateInput): string {
  const date = toDate(value);
  if (!date) return "";
  return formatter({ hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(date);
}

/** Short weekday, day and short month. */
export function formatShortDay(value: DateInput): string {
  const date = toDate(value);
  return date ? formatter({ weekday: "short", day: "numeric", month: "short" }).format(date) : "";
}

/** Short weekday, day and short month, after "Today, " or "Yesterday, " when it is that day. */
export function dayLabel(value: DateInput, now: DateInput = new Date()): string {
  const date = toDate(value);
  const today = toDate(now) ?? new Date();
  if (!date) return "";
  const day = formatter({ weekday: "short", day: "numeric", month: "short" }).format(date);
  return relativeDay(date, today) + day;
}

/** The compact time of a list row: the time today and yesterday, the day this year, the date before. */
export function formatShortDateTime(value: DateInput | null | undefined, now: DateInput = new Date()): string {
  const date = toDate(value);
  const today = toDate(now) ?? new Date();
  if (!date) return "";
  const relative = relativeDay(date, today);
  if (relative) return relative + formatTime(date);
  if (date.getFullYear() === today.getFullYear()) {
    return formatter({ day: "numeric", month: "short" }).format(date) + ", " + formatTime(date);
  }
  return formatter({ day: "numeric", month: "short", year: "numeric" }).format(date);
}

let fullDateTime: Intl.DateTimeFormat | null = null;

/** Full date and short time. One formatter for all: making one per call is slow in long lists. */
export function formatFullDateTime(value: DateInput | null | undefined): string {
  const date = toDate(value);
  if (!date) return "";
  fullDateTime ??= new Intl.DateTimeFormat(undefined, { dateStyle: "full", timeStyle: "short" });
  return fullDateTime.format(date);
}
