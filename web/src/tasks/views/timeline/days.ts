// Day arithmetic of the dated views. Days are local calendar days; a shift
// keeps the local time of day, so it stays right across daylight-saving changes.

const DAY_MS = 86_400_000;

export type When = Date | string | number;

export function localMidnight(t: When): Date {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d;
}

/** Whole local days from the day of `range` to the day of `t` (negative before it). */
export function dayOffset(t: When, range: When): number {
  return Math.round((localMidnight(t).getTime() - localMidnight(range).getTime()) / DAY_MS);
}

/** The same local time of day, n calendar days later, as ISO text. */
export function shiftDays(iso: string, n: number): string {
  const d = new Date(iso);
  d.setDate(d.getDate() + n);
  return d.toISOString();
}

/** Local midnight n days after the day of `t`. */
export function addDays(t: When, n: number): Date {
  const d = localMidnight(t);
  d.setDate(d.getDate() + n);
  return d;
}

/** Local midnight of the Monday of the week that holds `t`. */
export function mondayOf(t: When): Date {
  const d = localMidnight(t);
  return addDays(d, -((d.getDay() + 6) % 7));
}

/** The time of day of `like` on the day `offset` days after `range`, as ISO text. */
export function onDay(range: When, offset: number, like: string): string {
  const time = new Date(like);
  const d = addDays(range, offset);
  d.setHours(time.getHours(), time.getMinutes(), time.getSeconds(), time.getMilliseconds());
  return d.toISOString();
}

// One formatter each: making them per call is slow in long lists.
const formats = new Map<string, Intl.DateTimeFormat>();
function format(key: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  let f = formats.get(key);
  if (!f) formats.set(key, (f = new Intl.DateTimeFormat(undefined, options)));
  return f;
}

export const shortMonth = (t: When) => format("sm", { month: "short" }).format(new Date(t));
export const longMonth = (t: When) => format("lm", { month: "long" }).format(new Date(t));
export const shortWeekday = (t: When) => format("sw", { weekday: "short" }).format(new Date(t));
export const monthYear = (t: When) => format("my", { month: "long", year: "numeric" }).format(new Date(t));
export const longDate = (t: When) => format("ld", { weekday: "long", day: "numeric", month: "long", year: "numeric" }).format(new Date(t));
/** Day and short month, in the reader's order. */
export const shortDate = (t: When) => format("sd", { day: "numeric", month: "short" }).format(new Date(t));

/** "3 to 16 March", or "30 Mar to 12 Apr" when the range crosses a month. */
export function rangeLabel(start: When, days: number): string {
  const first = localMidnight(start);
  const last = addDays(first, days - 1);
  if (first.getMonth() === last.getMonth() && first.getFullYear() === last.getFullYear()) {
    return first.getDate() + " to " + last.getDate() + " " + longMonth(first);
  }
  return first.getDate() + " " + shortMonth(first) + " to " + last.getDate() + " " + shortMonth(last);
}

/** "1 day" or n + " days". */
export function daysText(n: number): string {
  return n === 1 ? "1 day" : n + " days";
}

/** count + " " + one or many. */
export function counted(count: number, one: string, many: string): string {
  return count + " " + (count === 1 ? one : many);
}

export function timeOf(iso: string | null | undefined): number | null {
  if (!iso) return null;
  const t = Date.parse(iso);
  return Number.isNaN(t) ? null : t;
}
